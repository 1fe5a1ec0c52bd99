#pragma once

// The converter's addresses, for either platform's sockets: included by each LineSocket.cpp after its
// own socket headers (getaddrinfo and addrinfo are the same on both).
#include "line/ByDeadline.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QUrl>

#include <memory>

namespace line_address {

struct FreeAddresses {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

inline AddressList Lookup(const QByteArray& host, const QByteArray& service, int flags)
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

// At once for a numeric address, from the name server for a host name, by the deadline or none.
inline AddressList Addresses(const QString& host, quint16 port, const QDeadlineTimer& deadline)
{
    const QByteArray service = QByteArray::number(port);
    if (AddressList numeric = Lookup(host.toLatin1(), service, AI_NUMERICHOST))
        return numeric;
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return nullptr;
    return ByDeadline<AddressList>([name, service] { return Lookup(name, service, 0); }, deadline);
}

} // namespace line_address
