/*
 * Answers each request with register values computed from its number and records three moments of
 * the exchange in steady-clock nanoseconds. The slave's callbacks fill atomic arrays indexed by
 * request number: onRequest notes arrival and the start of the answer, onReplied the return of its
 * write. The getters read these stamps from other threads and give 0 for an unknown number or a
 * moment not yet reached.
 */
#include "BenchBoard.h"

#include <chrono>
#include <unistd.h>

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Requests count from 1, so the arrays hold capacity + 1 slots and index 0 stays at 0.
BenchBoard::BenchBoard(int fd, int station, int capacity)
    : m_capacity(capacity), m_requestAt(new std::atomic<std::int64_t>[std::size_t(capacity) + 1]),
      m_replyStart(new std::atomic<std::int64_t>[std::size_t(capacity) + 1]),
      m_replyDone(new std::atomic<std::int64_t>[std::size_t(capacity) + 1]), m_slave(fd, station)
{
    for (int i = 0; i <= capacity; ++i) {
        m_requestAt[i] = 0;
        m_replyStart[i] = 0;
        m_replyDone[i] = 0;
    }
    m_slave.onRequest = [this](int n, std::uint16_t* registers) {
        const std::int64_t arrived = NowNs();
        for (int k = 0; k < kRegisters; ++k)
            registers[k] = Register(n, k);
        if (const int delay = m_delayUs.load(); delay > 0)
            ::usleep(useconds_t(delay));
        // A request past the capacity is still answered but leaves no stamp.
        if (n <= m_capacity) {
            m_requestAt[n] = arrived;
            m_replyStart[n] = NowNs(); // just before the answer is handed to libmodbus
        }
    };
    // The write() of the answer returns as soon as its last byte is queued.
    m_slave.onReplied = [this](int n) {
        if (n <= m_capacity)
            m_replyDone[n] = NowNs();
    };
}

BenchBoard::~BenchBoard() { m_slave.stop(); }

std::uint16_t BenchBoard::Register(int n, int k)
{
    if (k == 18)
        return std::uint16_t(n % 60000);
    // Request 1, register 2: 37 + 2018 = 2055.
    return std::uint16_t((n * 37 + k * 1009) % 20000);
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
