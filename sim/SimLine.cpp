#include "SimLine.h"

#include "Crc16.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::size_t MaxFrame = 256; // Modbus RTU frames are at most 256 bytes

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw std::runtime_error("unsupported baud rate " + std::to_string(baud));
    }
}

int baudOf(speed_t speed)
{
    for (const int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (speedFor(baud) == speed)
            return baud;
    return -1; // a speed the board can never run at
}

void makeRaw(int fd, int baud)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw systemError("tcgetattr");
    cfmakeraw(&tio); // no echo: otherwise the terminal side would send our replies straight back to us
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
    cfsetispeed(&tio, speedFor(baud));
    cfsetospeed(&tio, speedFor(baud));
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        throw systemError("tcsetattr");
}

// Sleeps until an absolute moment on the monotonic clock, so that small oversleeps do not add up
// over the bytes of a paced reply.
void sleepUntil(SimLine::Clock::time_point when, const volatile std::sig_atomic_t& stop)
{
    while (!stop && SimLine::Clock::now() < when)
        std::this_thread::sleep_until(when);
}

} // namespace

SimLine::SimLine(int baud, bool pacing) : m_pacing(pacing) { setBaud(baud); }

void SimLine::setBaud(int baud)
{
    speedFor(baud); // refuse unsupported rates up front
    m_baud = baud;
    m_character = std::chrono::nanoseconds(10'000'000'000LL / baud);
    m_silence = baud > 19200 ? std::chrono::nanoseconds(1'750'000) : std::chrono::nanoseconds(35'000'000'000LL / baud);
}

SimLine::~SimLine()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_keepOpen >= 0)
        close(m_keepOpen);
    if (m_listen >= 0)
        close(m_listen);
}

std::string SimLine::openPseudoTerminal()
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
        throw systemError("cannot create a pseudo-terminal");
    const char* name = ptsname(m_fd);
    if (!name)
        throw systemError("ptsname");
    std::string path = name;
    // Holding the terminal side open keeps the master readable while no client is connected
    // (otherwise it reports a hang-up between the tool closing and reopening the port).
    m_keepOpen = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (m_keepOpen < 0)
        throw systemError("cannot open " + path);
    makeRaw(m_keepOpen, m_baud);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_pseudoTerminal = true;
    return path;
}

void SimLine::openDevice(const std::string& path)
{
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        throw systemError("cannot open " + path);
    makeRaw(m_fd, m_baud);
    tcflush(m_fd, TCIOFLUSH);
}

bool SimLine::receive(Frame& frame, const volatile std::sig_atomic_t& stop, Clock::duration idleTick)
{
    if (m_listen >= 0)
        return receiveTcp(frame, stop, idleTick);
    frame.bytes.clear();
    Clock::time_point first{}, last{};
    while (!stop) {
        const Clock::duration wait =
            frame.bytes.empty() ? idleTick : std::max(Clock::duration::zero(), last + m_silence - Clock::now());
        pollfd p{m_fd, POLLIN, 0};
        const int timeoutMs =
            int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()); // round up: never cut a frame short
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("poll");
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            std::uint8_t buffer[512];
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                const auto now = Clock::now();
                if (frame.bytes.empty())
                    first = now;
                last = now;
                frame.bytes.insert(frame.bytes.end(), buffer, buffer + got);
                if (frame.bytes.size() > MaxFrame)
                    frame.bytes.clear(); // not a Modbus frame: drop it and wait for the line to fall silent
                continue;
            }
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                throw systemError("read");
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a device going away; try again
            continue;
        }
        if (frame.bytes.empty()) {
            if (ready == 0)
                return true; // idle tick: lets the caller move the measurements on
            continue;
        }
        if (Clock::now() - last >= m_silence) {
            // On a pseudo-terminal the whole request arrives at once; on a real line it takes its time.
            frame.wireEnd = m_pacing ? std::max(last, first + m_character * int(frame.bytes.size())) : last;
            return true;
        }
    }
    return false;
}

void SimLine::transmit(const std::vector<std::uint8_t>& reply, Clock::time_point requestEnd, const Shape& shape,
                       const volatile std::sig_atomic_t& stop)
{
    if (reply.empty() || m_fd < 0)
        return;
    const Sent right{reply, m_transaction, m_unit};
    // A slave knows the request is complete only after 3.5 quiet character times.
    Clock::time_point at =
        (m_pacing ? std::max(Clock::now(), requestEnd + m_silence) : Clock::now()) + shape.turnaround + shape.hold;
    const Clock::duration betweenFrames = m_pacing ? Clock::duration(m_silence) : Clock::duration::zero();
    if (shape.previousFirst && !m_previous.rtu.empty() && !stop)
        at = sendFrame(m_previous, at, shape, {}, stop) + betweenFrames;
    at = sendFrame(right, at, shape, shape.trailer, stop);
    if (shape.twice && !stop)
        sendFrame(right, at + betweenFrames + shape.twiceGap, shape, {}, stop);
    m_previous = right;
}

SimLine::Clock::time_point SimLine::sendFrame(const Sent& frame, Clock::time_point at, const Shape& shape,
                                              const std::vector<std::uint8_t>& trailer,
                                              const volatile std::sig_atomic_t& stop)
{
    if (m_mbap)
        return sendMbap(frame, at, trailer, stop);
    // `at` runs on the serial side's clock; the master sees each byte the converter's latency later.
    const std::vector<std::uint8_t>& bytes = frame.rtu;
    const std::size_t piece = shape.pieceBytes > 0 ? std::size_t(shape.pieceBytes) : bytes.size();
    std::vector<std::uint8_t> out;
    for (std::size_t begin = 0; begin < bytes.size() && !stop; begin += piece) {
        if (begin > 0)
            at = std::max(at, Clock::now() - m_latency) + shape.pieceGap;
        const std::size_t end = std::min(bytes.size(), begin + piece);
        // Each byte is handed over when its stop bit would have left the wire; unpaced, the piece at once.
        const std::size_t step = m_pacing ? 1 : end - begin;
        for (std::size_t i = begin; i < end && !stop; i += step) {
            if (m_pacing)
                at += m_character;
            sleepUntil(at + m_latency, stop);
            out.assign(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + step));
            if (i + step == bytes.size())
                out.insert(out.end(), trailer.begin(), trailer.end()); // junk in the same write as the end
            // A master that has moved its line to another speed meanwhile reads the reply with the wrong
            // bit time: its UART makes garbage of it, never a frame.
            if (const int heard = clientBaud(); heard != 0 && heard != m_baud)
                std::fill(out.begin(), out.end(), std::uint8_t(0));
            if (!writeAll(out.data(), out.size()))
                return at;
        }
    }
    return at;
}

int SimLine::clientBaud() const
{
    if (!m_pseudoTerminal)
        return 0;
    termios tio{};
    if (tcgetattr(m_keepOpen, &tio) != 0)
        return 0;
    return baudOf(cfgetispeed(&tio));
}

void SimLine::echo(const std::vector<std::uint8_t>& request, const volatile std::sig_atomic_t& stop)
{
    if (m_mbap || request.empty())
        return;
    // Behind a converter the echo, too, crosses the network back.
    if (m_latency.count() > 0)
        sleepUntil(Clock::now() + m_latency, stop);
    writeAll(request.data(), request.size());
}

bool SimLine::writeAll(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t put = write(m_fd, bytes, count);
        if (put > 0) {
            bytes += put;
            count -= std::size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            // Nobody is reading the line; give it a moment, then drop the rest as a real line would.
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        return false;
    }
    return true;
}

int SimLine::listenTcp(int port, bool mbap)
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw systemError("socket");
    const int yes = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw systemError("cannot listen on 127.0.0.1:" + std::to_string(port));
    if (listen(m_listen, 4) != 0)
        throw systemError("listen");
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_mbap = mbap;
    return ntohs(address.sin_port);
}

void SimLine::dropClient()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_mbapBytes.clear();
}

bool SimLine::receiveTcp(Frame& frame, const volatile std::sig_atomic_t& stop, Clock::duration idleTick)
{
    frame.bytes.clear();
    // A master that sent its next request in the same segment as the last one has it served now.
    if (m_mbap && m_fd >= 0 && takeMbapRequest(frame)) {
        frame.wireEnd = m_pacing ? Clock::now() + m_character * int(frame.bytes.size()) : Clock::now();
        return true;
    }
    Clock::time_point first{}, last{};
    while (!stop) {
        const Clock::duration wait =
            frame.bytes.empty() ? idleTick : std::max(Clock::duration::zero(), last + m_silence - Clock::now());
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int ready = poll(p, m_fd >= 0 ? 2 : 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("poll");
        }
        if (p[0].revents & POLLIN) {
            // A new master takes the converter over, as when the tool reconnects after losing its line.
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                dropClient();
                m_fd = client;
                const int yes = 1;
                setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                frame.bytes.clear();
            }
            continue;
        }
        if (m_fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::uint8_t buffer[512];
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                dropClient(); // the master hung up: wait for the next
                frame.bytes.clear();
                continue;
            }
            const auto now = Clock::now();
            if (m_mbap) {
                m_mbapBytes.insert(m_mbapBytes.end(), buffer, buffer + got);
                if (takeMbapRequest(frame)) {
                    // The gateway puts the request on its serial side once it has it whole.
                    frame.wireEnd = m_pacing ? now + m_character * int(frame.bytes.size()) : now;
                    return true;
                }
                continue;
            }
            if (frame.bytes.empty())
                first = now;
            last = now;
            frame.bytes.insert(frame.bytes.end(), buffer, buffer + got);
            if (frame.bytes.size() > MaxFrame)
                frame.bytes.clear();
            continue;
        }
        if (frame.bytes.empty()) {
            if (ready == 0)
                return true;
            continue;
        }
        if (Clock::now() - last >= m_silence) {
            // The converter sends the request on at the serial side's speed.
            frame.wireEnd = m_pacing ? std::max(last, first + m_character * int(frame.bytes.size())) : last;
            return true;
        }
    }
    return false;
}

bool SimLine::takeMbapRequest(Frame& frame)
{
    // MBAP header: transaction id, protocol id 0, length of unit id and PDU, unit id.
    if (m_mbapBytes.size() < 7)
        return false;
    const int protocol = m_mbapBytes[2] << 8 | m_mbapBytes[3];
    const std::size_t length = std::size_t(m_mbapBytes[4] << 8 | m_mbapBytes[5]);
    if (protocol != 0 || length < 2 || length > 254) {
        m_mbapBytes.clear(); // not Modbus TCP: a gateway drops it
        return false;
    }
    if (m_mbapBytes.size() < 6 + length)
        return false;
    m_transaction = std::uint16_t(m_mbapBytes[0] << 8 | m_mbapBytes[1]);
    m_unit = m_mbapBytes[6];
    // The RTU frame the gateway sends on its serial side: unit id as station, the PDU, the CRC.
    frame.bytes.assign(m_mbapBytes.begin() + 6, m_mbapBytes.begin() + 6 + std::ptrdiff_t(length));
    frame.bytes.resize(frame.bytes.size() + 2);
    resealCrc(frame.bytes);
    m_mbapBytes.erase(m_mbapBytes.begin(), m_mbapBytes.begin() + 6 + std::ptrdiff_t(length));
    return true;
}

SimLine::Clock::time_point SimLine::sendMbap(const Sent& frame, Clock::time_point at,
                                             const std::vector<std::uint8_t>& trailer,
                                             const volatile std::sig_atomic_t& stop)
{
    // The gateway has the RTU reply once its last byte is off its serial side; a reply it cannot read
    // (a bad CRC, a collision) it drops, as gateways do, and the master's deadline passes.
    const std::vector<std::uint8_t>& reply = frame.rtu;
    const Clock::time_point end = m_pacing ? at + m_character * int(reply.size()) : at;
    sleepUntil(end + m_latency, stop);
    if (reply.size() < 4 || !hasValidCrc(reply))
        return end;
    const std::size_t length = reply.size() - 2; // unit id and PDU
    std::vector<std::uint8_t> adu = {std::uint8_t(frame.transaction >> 8), std::uint8_t(frame.transaction), 0, 0,
                                     std::uint8_t(length >> 8), std::uint8_t(length)};
    adu.insert(adu.end(), reply.begin(), reply.end() - 2);
    if (m_askedUnit)
        adu[6] = frame.unit;
    // Junk behind the answer goes in the same write, so in the same TCP segment (TCP_NODELAY is set).
    adu.insert(adu.end(), trailer.begin(), trailer.end());
    writeAll(adu.data(), adu.size());
    return end;
}
