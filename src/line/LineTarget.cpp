#include "line/LineTarget.h"

#include "line/QtSerialComm.h"
#include "line/TcpLineComm.h"

#include <QRegularExpression>
#include <QUrl>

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
    static const QRegularExpression comName(QStringLiteral(R"(^COM(\d{1,3})$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch com = comName.match(trimmed);
    if (com.hasMatch()) {
        const int n = com.captured(1).toInt();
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

std::unique_ptr<SerialComponent> MakeLineComponent(const LineTarget& target)
{
    switch (target.kind) {
    case LineTarget::Kind::ComName: {
        auto serial = std::make_unique<QtSerialComm>();
        serial->setCommPort(std::int16_t(target.comPort));
        return serial;
    }
    case LineTarget::Kind::Device: {
        auto serial = std::make_unique<QtSerialComm>();
        serial->setDevicePath(target.device);
        return serial;
    }
    case LineTarget::Kind::ModbusTcp:
        return std::make_unique<TcpLineComm>(TcpLineComm::Framing::ModbusTcp, target.host, target.port);
    case LineTarget::Kind::RtuOverTcp:
        return std::make_unique<TcpLineComm>(TcpLineComm::Framing::Rtu, target.host, target.port);
    }
    return nullptr;
}
