/*
 * Carries a stop signal from its handler into the Qt event loop. The handler writes the signal's
 * number as one byte to a socket pair; a notifier on the other end reads it and calls request()
 * with a name and an exit status. The pair is shared by the whole process, so one object at a time
 * can use it.
 */
#include "cli/system/StopSignal.h"

#include "cli/system/ExitCode.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The signal handler's end of a socket pair and the event loop's: the handler may only write.
int s_fds[2] = {-1, -1};

void Handler(int signal)
{
    // One byte is enough: SIGINT, for instance, travels as 2.
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (s_fds[0] >= 0) [[maybe_unused]]
        const ssize_t written = ::write(s_fds[0], &byte, 1);
}

QString Name(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("Ctrl-C (SIGINT)");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP (the terminal hung up)");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE (the reader of the output went away)");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

int Status(int signal)
{
    switch (signal) {
    case SIGINT:
        return kExitInterrupted;
    case SIGHUP:
        return kExitHungUp;
    case SIGPIPE:
        return kExitBrokenPipe;
    default:
        return kExitTerminated;
    }
}

} // namespace

StopSignal::StopSignal(QObject* parent) : QObject(parent)
{
    // Without a pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // One byte is taken per activation; a second signal's byte stays readable and activates
        // the notifier again.
        if (::read(s_fds[1], &byte, 1) > 0)
            request(Name(byte), Status(byte));
    });
    m_watch = std::move(notifier);
    struct sigaction action {
    };
    action.sa_handler = &Handler;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // Installed last, when the pair and its notifier are ready.
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

StopSignal::~StopSignal()
{
    // The handlers go first, so that no new signal writes to a descriptor being closed.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    // The notifier goes before the descriptor it watches.
    m_watch.reset();
    for (int& fd : s_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
