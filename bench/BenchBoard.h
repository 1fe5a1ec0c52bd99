#pragma once

#include "ModbusSlave.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The test peer (a libmodbus RTU slave on the pseudo-terminal's master fd, on a thread of its own) set up
// to answer every request at once (or after a set pause), changing the measurement block before every
// answer so that each reply shows different values in the grid, and noting when each request came in
// and when the write of its answer returned.
//
// Request n (counted from 1) is answered with BenchBoard::Register(n, k) in register k; register 18 holds
// n itself, so the grid tells which answer it shows.
class BenchBoard
{
public:
    static constexpr int kRegisters = 64;

    BenchBoard(int fd, int station, int capacity);
    ~BenchBoard();
    BenchBoard(const BenchBoard&) = delete;
    BenchBoard& operator=(const BenchBoard&) = delete;

    bool isValid() const { return m_slave.isValid(); }

    // The value register k carries in the answer to request n. Never 0xFFFF (the board's "no value"),
    // never above the sign thresholds, so every position shows a plain positive number.
    static std::uint16_t Register(int n, int k);

    // Pause between taking a request and answering it, in microseconds (0: at once).
    void setReplyDelayUs(int us) { m_delayUs = us; }

    bool start() { return m_slave.start(); }
    void stop() { m_slave.stop(); }

    int requests() const { return m_slave.requestsServed(); }
    // Steady-clock nanoseconds: request n fully read, and the write of its answer returned. 0 until known.
    std::int64_t requestTime(int n) const;
    std::int64_t replyWritten(int n) const;
    std::int64_t replyStarted(int n) const; // just before the answer was handed to libmodbus
    int capacity() const { return m_capacity; }

private:
    std::atomic<int> m_delayUs {0};
    int m_capacity = 0;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_requestAt;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_replyStart;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_replyDone;
    ModbusSlave m_slave; // last: its thread stops before the stamps go
};

// Steady-clock (CLOCK_MONOTONIC) nanoseconds, comparable across threads and processes.
std::int64_t NowNs();
