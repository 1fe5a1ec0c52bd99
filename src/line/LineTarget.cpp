/*
 * Turns the text a user gives for a port into a LineTarget, turns a target back into text, and
 * builds the transport that opens it. ParseLineTarget tries the forms in a fixed order: a COM
 * name, then a device path, then a converter's URL, and the first form that matches decides the
 * result or the error. It opens nothing and looks at no folder or network. MakeLineTransport then
 * picks a serial device or a TCP transport, with its framing, from the target's kind alone.
 */
#include "line/LineTarget.h"

#include "line/SerialDevice.h"
#include "line/TcpTransport.h"

#include <QUrl>

namespace {

// The n of "COMn" (COM in either case, one to three ASCII digits), also in Windows' device form
// "\\.\COMn"; -1 for any other text.
int ComNumber(QString text)
{
    if (text.startsWith(QLatin1String("\\\\.\\")))
        text.remove(0, 4);
    // Counted after the device prefix is gone: "COM" and one to three digits. The limit also keeps
    // n at 999 or below, so the sum cannot overflow.
    if (text.size() < 4 || text.size() > 6)
        return -1;
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Setting bit 0x20 folds 'C' (0x43) to 'c' (0x63), so either case matches; the digits are
        // compared by range, which refuses non-ASCII ones.
        if (i < 3 ? (c | 0x20) != u"com"[i] : c < u'0' || c > u'9')
            return -1;
        if (i >= 3)
            n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

QString LineTarget::text() const
{
    switch (kind) {
    case Kind::ComName:
        return QStringLiteral("COM%1").arg(comPort);
    case Kind::Device:
        return device;
    case Kind::ModbusTcp:
    case Kind::RtuOverTcp: {
        QUrl url;
        url.setScheme(kind == Kind::ModbusTcp ? QStringLiteral("tcp") : QStringLiteral("rtu-tcp"));
        url.setHost(host);
        url.setPort(port);
        return url.toString();
    }
    }
    return QString();
}

bool ParseLineTarget(const QString& text, LineTarget& target, QString& error)
{
    const QString trimmed = text.trimmed();
    // COM0 and COM999 come in here and get the range error; COM1234 gives -1 and falls through to
    // the general one below.
    if (const int n = ComNumber(trimmed); n >= 0) {
        if (n < 1 || n > 255) {
            error = QStringLiteral("COM names run from COM1 to COM255, not \"%1\"").arg(text);
            return false;
        }
        target = LineTarget{};
        target.comPort = n;
        return true;
    }

    const int schemeEnd = trimmed.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) {
        // A slash is what marks a device path: "/dev/ttyUSB0" passes, a bare "ttyUSB0" is refused.
        if (!trimmed.contains(QLatin1Char('/'))) {
            error = QStringLiteral("a port is COMn, a device path, tcp://HOST[:PORT] or rtu-tcp://HOST:PORT, "
                                   "not \"%1\"")
                        .arg(text);
            return false;
        }
        target = LineTarget{};
        target.kind = LineTarget::Kind::Device;
        target.device = trimmed;
        return true;
    }

    const QString scheme = trimmed.left(schemeEnd).toLower();
    // Filled apart from `target`, so a refused URL leaves the caller's target as it was.
    LineTarget parsed;
    if (scheme == QLatin1String("tcp"))
        parsed.kind = LineTarget::Kind::ModbusTcp;
    else if (scheme == QLatin1String("rtu-tcp"))
        parsed.kind = LineTarget::Kind::RtuOverTcp;
    else {
        error = QStringLiteral("\"%1\": the line runs over tcp:// (a Modbus TCP gateway) or rtu-tcp:// (RTU frames "
                               "over TCP), not %2://")
                    .arg(text, scheme);
        return false;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString path = url.path();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !(path.isEmpty() || path == QLatin1String("/"))) {
        error = QStringLiteral("\"%1\" is not a host with a port, such as %2://192.168.1.20:%3")
                    .arg(text, scheme, parsed.kind == LineTarget::Kind::ModbusTcp ? QStringLiteral("502")
                                                                                    : QStringLiteral("4001"));
        return false;
    }
    const int port = url.port(parsed.kind == LineTarget::Kind::ModbusTcp ? kModbusTcpPort : -1);
    if (port <= 0) {
        // Converters carrying RTU frames have no port of their own standard; guessing one would talk to
        // whatever listens there.
        error = QStringLiteral("\"%1\" needs the converter's TCP port: rtu-tcp://HOST:PORT").arg(text);
        return false;
    }
    parsed.host = url.host();
    parsed.port = quint16(port);
    target = parsed;
    return true;
}

std::unique_ptr<LineTransport> MakeLineTransport(const LineTarget& target)
{
    switch (target.kind) {
    case LineTarget::Kind::ComName:
        // LineComm's resolve() has already replaced a COM name by a device or a converter, so its
        // targets take the other cases.
        return MakeSerialDevice(target.comPort, QString());
    case LineTarget::Kind::Device:
        return MakeSerialDevice(0, target.device);
    case LineTarget::Kind::ModbusTcp:
        return std::make_unique<TcpTransport>(km::Framing::ModbusTcp, target.host, target.port);
    case LineTarget::Kind::RtuOverTcp:
        return std::make_unique<TcpTransport>(km::Framing::RtuConverter, target.host, target.port);
    }
    return nullptr;
}
