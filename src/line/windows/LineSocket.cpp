#include "line/LineSocket.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "line/AddressLookup.h" // after the socket headers

namespace {

// Winsock is started once for the process, before the first socket; it stays up until the program ends.
void StartWinsock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

using line_address::AddressList;
using line_address::Addresses;

// A non-blocking connect in progress: select() reports a connection taken as writable and a refused one
// in the exception set.
bool Connected(SOCKET socket, const QDeadlineTimer& deadline, LineSocket::ConnectFailure& why)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
    timeval wait{long(left / 1000), long(left % 1000 * 1000)};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    int error = 0;
    int size = sizeof error;
    if (ready > 0 && FD_ISSET(socket, &writable) &&
        getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0)
        return true;
    if (ready > 0 && FD_ISSET(socket, &failed))
        getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    why = error == WSAECONNREFUSED ? LineSocket::ConnectFailure::Refused : LineSocket::ConnectFailure::NoAnswer;
    return false;
}

} // namespace

LineSocket::Handle LineSocket::Connect(const QString& host, quint16 port, const QDeadlineTimer& deadline,
                                      ConnectFailure* failure)
{
    StartWinsock();
    ConnectFailure why = ConnectFailure::NoSuchHost;
    const AddressList addresses = Addresses(host, port, deadline);
    for (const addrinfo* address = addresses.get(); address && !deadline.hasExpired(); address = address->ai_next) {
        const SOCKET socket = ::socket(address->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET)
            continue;
        // Not inherited by programs this one starts.
        SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        ioctlsocket(socket, FIONBIO, &nonBlocking);
        why = ConnectFailure::NoAnswer;
        const bool atOnce = ::connect(socket, address->ai_addr, int(address->ai_addrlen)) == 0;
        const int error = atOnce ? 0 : WSAGetLastError();
        if (error == WSAECONNREFUSED)
            why = ConnectFailure::Refused;
        if (atOnce || (error == WSAEWOULDBLOCK && Connected(socket, deadline, why))) {
            // Requests are small and each waits for its answer: send them at once, not after Nagle's delay.
            const BOOL one = TRUE;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            if (failure)
                *failure = ConnectFailure::None;
            return Handle(socket);
        }
        closesocket(socket);
    }
    if (failure)
        *failure = why;
    return kNone;
}

void LineSocket::Close(Handle socket)
{
    if (socket != kNone)
        closesocket(SOCKET(socket));
}

qint64 LineSocket::Send(Handle socket, const char* data, qint64 size)
{
    const int sent = ::send(SOCKET(socket), data, int(size), 0);
    if (sent != SOCKET_ERROR)
        return sent;
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? kWouldBlock : kLost;
}

qint64 LineSocket::Receive(Handle socket, char* data, qint64 size)
{
    const int got = ::recv(SOCKET(socket), data, int(size), 0);
    if (got != SOCKET_ERROR)
        return got;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR)
        return kWouldBlock;
    return 0; // reset: the connection has ended like a close
}

int LineSocket::Pending(Handle socket)
{
    u_long waiting = 0;
    return socket != kNone && ioctlsocket(SOCKET(socket), FIONREAD, &waiting) == 0 ? int(waiting) : 0;
}
