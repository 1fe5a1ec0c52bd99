#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// The thread a test's Modbus peer serves on, with a self-pipe so that stop() wakes the peer's poll() at
// once instead of at its time-out. The peer's loop polls wakeFd() beside its own descriptor and ends once
// stopping() is true. A stopped peer may be started again.
class PeerThread
{
public:
    PeerThread()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
    }
    ~PeerThread()
    {
        stop();
        for (int end : m_wake)
            if (end >= 0)
                ::close(end);
    }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    bool isValid() const { return m_wake[0] >= 0; }
    bool running() const { return m_thread.joinable(); }

    bool start(std::function<void()> loop)
    {
        if (!isValid() || running())
            return false;
        m_stop = false;
        m_thread = std::thread(std::move(loop));
        return true;
    }

    void stop()
    {
        if (!running())
            return;
        m_stop = true;
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &wake, 1);
        m_thread.join();
        char drain[16]; // so that a next start() does not wake at once
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
    }

    bool stopping() const { return m_stop; }
    int wakeFd() const { return m_wake[0]; }

private:
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
