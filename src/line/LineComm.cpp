#include "line/LineComm.h"

#include "line/ComName.h"
#include "line/TcpLineComm.h"

LineComm::~LineComm()
{
    if (m_transport)
        disconnect(m_transport.get(), nullptr, this, nullptr);
}

void LineComm::setSettings(const QString& settings)
{
    SerialComponent::setSettings(settings);
    if (m_transport)
        m_transport->setSettings(settings);
}

void LineComm::setInputMode(int mode)
{
    SerialComponent::setInputMode(mode);
    if (m_transport)
        m_transport->setInputMode(mode);
}

void LineComm::setInputLen(int len)
{
    SerialComponent::setInputLen(len);
    if (m_transport)
        m_transport->setInputLen(len);
}

void LineComm::setSThreshold(int threshold)
{
    SerialComponent::setSThreshold(threshold);
    if (m_transport)
        m_transport->setSThreshold(threshold);
}

void LineComm::setRThreshold(int threshold)
{
    SerialComponent::setRThreshold(threshold);
    if (m_transport)
        m_transport->setRThreshold(threshold);
}

bool LineComm::resolve(LineTarget& target)
{
    m_targetError.clear();
    m_throughConverter = false;
    const QString name = m_portName.isEmpty() ? QStringLiteral("COM%1").arg(CommPort()) : m_portName;
    if (!ParseLineTarget(name, target, m_targetError)) {
        m_targetText = name;
        return false;
    }
    m_targetText = target.text();
    QString line;
    if (target.kind != LineTarget::Kind::ComName) {
        m_throughConverter = target.isNetwork();
        return true;
    }
    if (!ComFileLine(target.comPort, line)) {
        m_targetText = QStringLiteral("%1 (%2)").arg(m_targetText, ComDevice(target.comPort));
        return true;
    }
    // The COM name is a file naming a converter; anything else in it names nothing that can be opened.
    LineTarget named;
    QString why;
    m_targetText = QStringLiteral("%1 (%2)").arg(m_targetText, line);
    if (!ParseLineTarget(line, named, why) || !named.isNetwork()) {
        m_targetError = QStringLiteral("%1 in %2 names no converter (tcp://HOST[:PORT] or rtu-tcp://HOST:PORT)")
                            .arg(QStringLiteral("COM%1").arg(target.comPort), ComNameFolder());
        return false;
    }
    target = named;
    m_throughConverter = true;
    return true;
}

void LineComm::replaceTransport(std::unique_ptr<SerialComponent> transport)
{
    if (m_transport) {
        // The old transport may be the one whose event is being handled right now (a lost line that the
        // handler reopens): let it go once that is over.
        disconnect(m_transport.get(), nullptr, this, nullptr);
        m_transport.release()->deleteLater();
    }
    m_transport = std::move(transport);
    if (!m_transport)
        return;
    // The COM name was resolved into the target already (the transport of COMn has CommPort n).
    m_transport->setSettings(Settings());
    m_transport->setInputMode(InputMode());
    m_transport->setInputLen(InputLen());
    m_transport->setSThreshold(SThreshold());
    m_transport->setRThreshold(RThreshold());
    SerialComponent* raw = m_transport.get();
    connect(raw, &SerialComponent::OnComm, this, [this, raw] { raiseOnComm(raw->CommEvent()); });
    connect(raw, &SerialComponent::openDecided, this, &SerialComponent::openDecided);
    if (auto* tcp = qobject_cast<TcpLineComm*>(raw))
        connect(tcp, &TcpLineComm::nonAnswer, this, &LineComm::nonAnswer);
}

bool LineComm::setPortOpen(bool open)
{
    if (!open) {
        if (m_transport)
            m_transport->setPortOpen(false);
        return true;
    }
    if (PortOpen())
        return false;
    return freshTransport() && m_transport->setPortOpen(true);
}

bool LineComm::freshTransport()
{
    // A new transport at each open: the COM-name folder may have changed since the last one.
    LineTarget target;
    if (!resolve(target)) {
        replaceTransport(nullptr);
        return false;
    }
    replaceTransport(MakeLineComponent(target));
    return true;
}

void LineComm::openLater(std::function<void(bool)> done)
{
    // An open still pending is given up: the new one decides.
    if (opening())
        m_transport->setPortOpen(false);
    if (PortOpen()) {
        done(false);
        emit openDecided(false);
        return;
    }
    if (!freshTransport()) {
        done(false);
        emit openDecided(false);
        return;
    }
    m_transport->openLater(std::move(done));
}

void LineComm::setInBufferCount(int count)
{
    if (m_transport)
        m_transport->setInBufferCount(count);
}

void LineComm::setOutBufferCount(int count)
{
    if (m_transport)
        m_transport->setOutBufferCount(count);
}

void LineComm::setOutput(const QByteArray& bytes)
{
    if (m_transport)
        m_transport->setOutput(bytes);
}

QByteArray LineComm::Input() { return m_transport ? m_transport->Input() : QByteArray(); }

std::chrono::microseconds LineComm::networkAllowance() const
{
    return m_transport ? m_transport->networkAllowance() : std::chrono::microseconds{};
}

LineSocket::ConnectFailure LineComm::connectFailure() const
{
    const auto* tcp = qobject_cast<const TcpLineComm*>(m_transport.get());
    return tcp ? tcp->connectFailure() : LineSocket::ConnectFailure::None;
}

QString LineComm::converterHost() const
{
    const auto* tcp = qobject_cast<const TcpLineComm*>(m_transport.get());
    return tcp ? tcp->host() : QString();
}
