#include "BenchBoard.h"

#include <modbus/modbus.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

BenchBoard::BenchBoard(int fd, int station, int capacity)
    : m_fd(fd), m_capacity(capacity), m_requestAt(new std::atomic<std::int64_t>[std::size_t(capacity) + 1]),
      m_replyStart(new std::atomic<std::int64_t>[std::size_t(capacity) + 1]),
      m_replyDone(new std::atomic<std::int64_t>[std::size_t(capacity) + 1])
{
    for (int i = 0; i <= capacity; ++i) {
        m_requestAt[i] = 0;
        m_replyStart[i] = 0;
        m_replyDone[i] = 0;
    }
    // The device name is never opened: libmodbus only read()s and write()s the fd handed over.
    m_ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (m_ctx == nullptr)
        return;
    modbus_set_slave(m_ctx, station);
    modbus_set_socket(m_ctx, fd);
    modbus_set_indication_timeout(m_ctx, 1, 0);
    m_map = modbus_mapping_new(0, 0, kRegisters, 0);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

BenchBoard::~BenchBoard()
{
    stop();
    if (m_map != nullptr)
        modbus_mapping_free(m_map);
    if (m_ctx != nullptr) {
        modbus_set_socket(m_ctx, -1); // the fd belongs to the pty pair
        modbus_free(m_ctx);
    }
    for (int& end : m_wake)
        if (end >= 0)
            ::close(end);
}

std::uint16_t BenchBoard::Register(int n, int k)
{
    if (k == 18)
        return std::uint16_t(n % 60000);
    return std::uint16_t((n * 37 + k * 1009) % 20000);
}

bool BenchBoard::start()
{
    if (!isValid() || m_thread.joinable())
        return false;
    m_stop = false;
    m_thread = std::thread(&BenchBoard::run, this);
    return true;
}

void BenchBoard::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &wake, 1);
    m_thread.join();
}

std::int64_t BenchBoard::requestTime(int n) const { return n >= 1 && n <= m_capacity ? m_requestAt[n].load() : 0; }
std::int64_t BenchBoard::replyStarted(int n) const
{
    return n >= 1 && n <= m_capacity ? m_replyStart[n].load() : 0;
}
std::int64_t BenchBoard::replyWritten(int n) const
{
    return n >= 1 && n <= m_capacity ? m_replyDone[n].load() : 0;
}

void BenchBoard::run()
{
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!m_stop) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 1000);
        if (m_stop)
            break;
        if (ready <= 0)
            continue;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0)
                ::usleep(10000); // hung up: nothing to serve, but do not spin
            continue;
        }
        const int length = modbus_receive(m_ctx, request);
        if (length <= 0)
            continue;
        const std::int64_t arrived = NowNs();
        const int n = m_requests.load() + 1;
        for (int k = 0; k < kRegisters; ++k)
            m_map->tab_registers[k] = Register(n, k);
        if (const int delay = m_delayUs.load(); delay > 0)
            ::usleep(useconds_t(delay));
        const std::int64_t started = NowNs();
        // libmodbus hands the whole answer to one write(); it returns as soon as the last byte is queued.
        modbus_reply(m_ctx, request, length, m_map);
        const std::int64_t written = NowNs();
        if (n <= m_capacity) {
            m_requestAt[n] = arrived;
            m_replyStart[n] = started;
            m_replyDone[n] = written;
        }
        m_requests.store(n);
    }
}
