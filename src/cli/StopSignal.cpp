/*
 * Turns SIGINT and SIGTERM into a Qt signal. The handler writes one byte to a socket pair, and a
 * notifier on the other end reads it in the event loop, sets m_requested and emits stopRequested()
 * for the first byte only.
 */
#include "cli/StopSignal.h"

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

// Static because a signal handler gets no object to work on; -1 marks an end that is not open.
int StopSignal::s_fds[2] = {-1, -1};

StopSignal::StopSignal(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(s_fds[1], &byte, 1) > 0 && !m_requested) {
            m_requested = true;
            emit stopRequested();
        }
    });
    struct sigaction action {
    };
    action.sa_handler = &StopSignal::handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignal::~StopSignal()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    for (int& fd : s_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignal::handler(int)
{
    const char byte = 1;
    if (s_fds[0] >= 0) [[maybe_unused]]
        const ssize_t written = ::write(s_fds[0], &byte, 1);
}
