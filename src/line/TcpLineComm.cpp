#include "line/TcpLineComm.h"

#include "protocol/RequestFrame.h"

#include <QDeadlineTimer>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <cerrno>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// MBAP header: transaction id, protocol id (0 for Modbus), length of what follows (unit id and PDU),
// unit id; all two-byte fields high byte first.
constexpr int kMbapHeader = 7;
constexpr int kCrcBytes = 2;
constexpr int kLongestLength = 254; // unit id and a PDU of at most 253 bytes

quint16 Word(const QByteArray& bytes, int at)
{
    return quint16(std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]));
}

void AppendWord(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

QString Hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

struct FreeAddresses {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

AddressList Lookup(const QByteArray& host, const QByteArray& service, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
        return nullptr;
    return AddressList(found);
}

// A host name's lookup, shared by the opener and the thread that asks the name server: whichever lets go
// last frees it, so an open that gave up never waits for the thread, and the thread never touches the
// component.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    AddressList found;
};

// The converter's addresses: at once for a numeric address, from the name server for a host name, by the
// deadline or none.
AddressList Addresses(const QString& host, quint16 port, const QDeadlineTimer& deadline)
{
    const QByteArray service = QByteArray::number(port);
    if (AddressList numeric = Lookup(host.toLatin1(), service, AI_NUMERICHOST))
        return numeric;
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return nullptr;
    const auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, name, service] {
            AddressList found = Lookup(name, service, 0);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            pending->found = std::move(found);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->done.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                [&] { return pending->finished; }))
        return nullptr;
    return std::move(pending->found);
}

// A non-blocking connect in progress: whether it was taken by the deadline.
bool Connected(int fd, const QDeadlineTimer& deadline)
{
    pollfd watched{fd, POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&watched, 1, int(deadline.remainingTime()));
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    return ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

} // namespace

TcpLineComm::TcpLineComm(Framing framing, const QString& host, quint16 port, QObject* parent)
    : SerialComponent(parent), m_framing(framing), m_host(host), m_port(port)
{
    connect(&m_readable, &QSocketNotifier::activated, this, &TcpLineComm::onReadable);
    connect(&m_writable, &QSocketNotifier::activated, this, &TcpLineComm::onWritable);
}

TcpLineComm::~TcpLineComm() { closeSocket(); }

bool TcpLineComm::setPortOpen(bool open)
{
    if (!open) {
        closeSocket();
        return true;
    }
    if (m_open)
        return false;
    qint32 baud = 0;
    if (!ParseSettings(Settings(), baud))
        return false;

    // A refused or unanswered connection is a port that cannot be opened; the errors on the way are no
    // communication events.
    const int fd = connectSocket();
    if (fd < 0) {
        closeSocket();
        return false;
    }
    // Requests are small and each waits for its answer: send them at once, not after Nagle's delay.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    ++m_connection;
    m_readable.setSocket(fd);
    m_writable.setSocket(fd);
    m_readable.setEnabled(true);
    m_open = true;
    m_buffer.clear();
    m_raw.clear();
    m_expected.reset();
    return true;
}

int TcpLineComm::connectSocket()
{
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    const AddressList addresses = Addresses(m_host, m_port, deadline);
    for (const addrinfo* address = addresses.get(); address && !deadline.hasExpired(); address = address->ai_next) {
        const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && Connected(fd, deadline)))
            return fd;
        ::close(fd);
    }
    return -1;
}

void TcpLineComm::closeSocket()
{
    m_open = false;
    if (m_fd >= 0) {
        // The notifiers let go of the descriptor before it is closed and its number can be reused.
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }
    m_ended = false;
    m_unsent.clear();
    m_buffer.clear();
    m_raw.clear();
    m_expected.reset();
}

void TcpLineComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    readArrived();
    m_buffer.clear();
    // A Modbus TCP reply in part is kept: its length field frames the stream, and once whole its
    // transaction id tells it is no answer to a later request.
}

int TcpLineComm::InBufferCount() const
{
    // RTU bytes the socket holds count as received; a Modbus TCP reply counts once it is whole and judged
    // to be the answer.
    int waiting = 0;
    if (m_open && m_framing == Framing::Rtu && ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    return int(m_buffer.size()) + waiting;
}

void TcpLineComm::setOutBufferCount(int) {}

void TcpLineComm::setOutput(const QByteArray& bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    if (m_framing == Framing::Rtu || bytes.size() != int(km::RequestFrame().size())) {
        m_unsent += bytes;
    } else {
        km::RequestFrame frame{};
        std::copy(bytes.begin(), bytes.end(), frame.begin());
        m_expected = km::ReplyTo(frame);
        m_answered = false;
        ++m_transaction;
        const QByteArray pdu = bytes.mid(1, bytes.size() - 1 - kCrcBytes);
        QByteArray adu;
        AppendWord(adu, m_transaction);
        AppendWord(adu, 0);
        AppendWord(adu, quint16(pdu.size() + 1));
        adu.append(bytes[0]); // the station is the unit id
        adu.append(pdu);
        m_unsent += adu;
    }
    sendPending(); // on its way now rather than at the next turn of the event loop
}

void TcpLineComm::sendPending()
{
    while (m_open && !m_unsent.isEmpty()) {
        // A converter gone from the network is a lost line, never a signal that ends the program.
        const ssize_t sent = ::send(m_fd, m_unsent.constData(), size_t(m_unsent.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            m_unsent.remove(0, qsizetype(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writable.setEnabled(true);
            return;
        } else if (errno != EINTR) {
            onLost();
            return;
        }
    }
    m_writable.setEnabled(false);
}

void TcpLineComm::onWritable()
{
    if (m_open)
        sendPending();
}

QByteArray TcpLineComm::Input()
{
    readArrived();
    QByteArray taken;
    taken.swap(m_buffer);
    return taken;
}

void TcpLineComm::onReadable()
{
    if (!m_open)
        return;
    const quint64 connection = m_connection;
    if (readArrived() && RThreshold() > 0 && m_buffer.size() >= RThreshold())
        raiseOnComm(comEvReceive);
    // The end of the connection comes after what was sent before it, and only once.
    if (m_open && m_connection == connection && m_ended)
        onLost();
}

bool TcpLineComm::readArrived()
{
    if (!m_open || m_ended)
        return false;
    QByteArray arrived;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            arrived.append(chunk, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Closed or reset: the descriptor stays readable, so the notifier reports the lost line at the
        // next turn of the event loop, never in the middle of a take.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_ended = true;
        break;
    }
    if (arrived.isEmpty())
        return false;
    if (m_framing == Framing::Rtu) {
        m_buffer += arrived;
    } else {
        m_raw += arrived;
        takeAdus();
    }
    return true;
}

void TcpLineComm::takeAdus()
{
    while (m_raw.size() >= kMbapHeader) {
        const int length = Word(m_raw, 4);
        if (Word(m_raw, 2) != 0 || length < 2 || length > kLongestLength) {
            // Not a Modbus TCP header: nothing after it can be framed. Drop what is here; the next
            // request starts afresh.
            const QByteArray junk = m_raw;
            m_raw.clear();
            ++m_nonAnswers;
            emit nonAnswer(junk, QStringLiteral("no Modbus TCP header (protocol id %1, length %2)")
                                     .arg(Word(junk, 2))
                                     .arg(length));
            return;
        }
        const int whole = 6 + length;
        if (m_raw.size() < whole)
            return;
        const QByteArray adu = m_raw.left(whole);
        m_raw.remove(0, whole);
        const QString why = refusal(adu);
        if (!why.isEmpty()) {
            ++m_nonAnswers;
            emit nonAnswer(adu, why);
            continue;
        }
        m_answered = true;
        QByteArray rtu = adu.mid(6); // unit id and PDU: the RTU frame without its CRC
        std::int32_t low = 0;
        std::uint8_t high = 0;
        km::Crc16(reinterpret_cast<const std::uint8_t*>(rtu.constData()), std::int16_t(rtu.size() - 1), low, high);
        rtu.append(char(low));
        rtu.append(char(high));
        m_buffer += rtu;
    }
}

QString TcpLineComm::refusal(const QByteArray& adu) const
{
    if (!m_expected)
        return QStringLiteral("no request outstanding");
    const quint16 transaction = Word(adu, 0);
    if (transaction != m_transaction)
        return QStringLiteral("transaction %1, not %2").arg(Hex4(transaction), Hex4(m_transaction));
    if (m_answered)
        return QStringLiteral("transaction %1 answered already").arg(Hex4(transaction));
    const std::uint8_t unit = std::uint8_t(adu[6]);
    if (!km::StationMatches(*m_expected, unit))
        return QStringLiteral("unit %1, not %2").arg(unit).arg(m_expected->station);
    // The length the request's answer has, or an exception's (unit id, function, code).
    const int length = Word(adu, 4);
    const int answerLength = km::WholeLength(*m_expected) - kCrcBytes;
    const int exceptionLength = km::kExceptionReplyLength - kCrcBytes;
    if (length != answerLength && length != exceptionLength)
        return QStringLiteral("length %1, not %2").arg(length).arg(answerLength);
    return QString();
}

void TcpLineComm::onLost()
{
    if (!m_open)
        return;
    // What came before the connection closed is still the converter's: keep it for the exchange.
    readArrived();
    const QByteArray kept = m_buffer;
    closeSocket();
    m_buffer = kept;
    raiseOnComm(comEventDeviceLost);
}
