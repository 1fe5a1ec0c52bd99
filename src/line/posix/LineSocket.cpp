/*
 * Makes and drives non-blocking TCP sockets through the POSIX calls. Connect tries the looked-up
 * addresses in turn under one shared deadline and hands the first connected descriptor to the
 * caller, who ends it through Close. Send and Receive turn errno into a count or a marker,
 * retrying when a signal interrupts.
 */
#include "line/LineSocket.h"

#include <QByteArray>
#include <QUrl>

#include <memory>

#include <cerrno>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "line/AddressLookup.h" // after the socket headers

namespace {

using line_address::AddressList;
using line_address::Addresses;

// A non-blocking connect in progress: whether it was taken by the deadline; a refusal is told apart from
// no answer at all.
bool Connected(int fd, const QDeadlineTimer& deadline, LineSocket::ConnectFailure& why)
{
    pollfd watched{fd, POLLOUT, 0};
    int ready = 0;
    // The remaining time is taken afresh after a signal: with 3000 ms allowed and a signal at 1000
    // ms, the next wait is about 2000 ms.
    do
        ready = ::poll(&watched, 1, int(deadline.remainingTime()));
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    // A failed connect also wakes poll, so SO_ERROR decides. After a timeout error is still 0,
    // which gives NoAnswer below.
    if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
        return true;
    why = error == ECONNREFUSED ? LineSocket::ConnectFailure::Refused : LineSocket::ConnectFailure::NoAnswer;
    return false;
}

} // namespace

LineSocket::Handle LineSocket::Connect(const QString& host, quint16 port, const QDeadlineTimer& deadline,
                                      ConnectFailure* failure)
{
    // Stands if no socket is ever tried; otherwise the last address tried decides, so a refusal
    // followed by a timeout reports NoAnswer.
    ConnectFailure why = ConnectFailure::NoSuchHost;
    const AddressList addresses = Addresses(host, port, deadline);
    for (const addrinfo* address = addresses.get(); address && !deadline.hasExpired(); address = address->ai_next) {
        const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        why = ConnectFailure::NoAnswer;
        const bool atOnce = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0;
        if (!atOnce && errno == ECONNREFUSED)
            why = ConnectFailure::Refused;
        if (atOnce || (errno == EINPROGRESS && Connected(fd, deadline, why))) {
            // Requests are small and each waits for its answer: send them at once, not after Nagle's delay.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (failure)
                *failure = ConnectFailure::None;
            return fd;
        }
        ::close(fd);
    }
    if (failure)
        *failure = why;
    return kNone;
}

void LineSocket::Close(Handle socket)
{
    if (socket >= 0)
        ::close(int(socket));
}

qint64 LineSocket::Send(Handle socket, const char* data, qint64 size)
{
    for (;;) {
        // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which by
        // default ends the process. Fewer bytes than size may be taken; the caller keeps the rest.
        const ssize_t sent = ::send(int(socket), data, size_t(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        if (errno != EINTR)
            return kLost;
    }
}

qint64 LineSocket::Receive(Handle socket, char* data, qint64 size)
{
    for (;;) {
        // A size of 0 would read as the end of the connection, since 0 means just that to the
        // caller.
        const ssize_t got = ::read(int(socket), data, size_t(size));
        if (got >= 0)
            return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        if (errno != EINTR)
            return 0; // reset: the connection has ended like a close
    }
}

int LineSocket::Pending(Handle socket)
{
    int waiting = 0;
    // A failed query counts as nothing waiting.
    return socket >= 0 && ::ioctl(int(socket), FIONREAD, &waiting) == 0 ? waiting : 0;
}
