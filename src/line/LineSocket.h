#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

// The TCP connection to a converter as the platform's sockets give it: a non-blocking stream socket that
// the caller watches with socket notifiers. POSIX sockets on Linux (posix/), Winsock on Windows (windows/).
namespace LineSocket {

using Handle = qintptr;
constexpr Handle kNone = -1;

// A connection to host:port, taken by the deadline, with small writes sent at once (no Nagle delay). A
// numeric address is used as given; a host name is looked up on a thread of its own, so a slow name
// server holds the caller no longer than the deadline. kNone when no address took it, and then `failure`,
// when given, tells why.
enum class ConnectFailure {
    None,
    NoSuchHost, // the name server knows no such host (or did not answer by the deadline)
    Refused,    // every address refused the connection
    NoAnswer,   // no address took it by the deadline
};
Handle Connect(const QString& host, quint16 port, const QDeadlineTimer& deadline,
               ConnectFailure* failure = nullptr);
void Close(Handle socket);

// What the socket took of `size` bytes: 0 or more; kWouldBlock when it takes nothing now; kLost when the
// connection is gone. A peer gone away is a lost connection, never a signal that ends the program.
constexpr qint64 kWouldBlock = -1;
constexpr qint64 kLost = -2;
qint64 Send(Handle socket, const char* data, qint64 size);
// What arrived, up to `size` bytes: more than 0; 0 when the peer closed or reset the connection (what it
// sent before is read first); kWouldBlock when nothing waits.
qint64 Receive(Handle socket, char* data, qint64 size);
// The bytes waiting to be read now.
int Pending(Handle socket);

} // namespace LineSocket
