#include "line/LineComm.h"

#include "line/ComName.h"
#include "line/TcpTransport.h"

LineComm::~LineComm()
{
    if (m_transport)
        disconnect(m_transport.get(), nullptr, this, nullptr);
}

bool LineComm::resolve(LineTarget& target)
{
    m_targetError.clear();
    m_device.clear();
    m_throughConverter = false;
    const QString name = m_portName.isEmpty() ? QStringLiteral("COM%1").arg(CommPort()) : m_portName;
    if (!ParseLineTarget(name, target, m_targetError)) {
        m_targetText = name;
        return false;
    }
    m_targetText = target.text();
    if (target.kind == LineTarget::Kind::Device)
        m_device = target.device;
    if (target.kind != LineTarget::Kind::ComName) {
        m_throughConverter = target.isNetwork();
        return true;
    }
    const int n = target.comPort;
    QString line;
    if (!ComFileLine(n, line)) {
        const QString device = ComDevice(n);
        if (device != ComFallbackDevice(n)) {
            m_entryNamed.insert(n, device);
        } else if (m_comNamingKept && m_entryNamed.contains(n)) {
            m_targetError = QStringLiteral("%1 is no longer in %2, where it named %3 when this command opened it; "
                                           "it names no other device until it is back")
                                .arg(m_targetText, ComNameFolder(), m_entryNamed.value(n));
            return false;
        }
        // The device as it was found now: the transport opens that one, not a second look at the folder.
        m_targetText = QStringLiteral("%1 (%2)").arg(m_targetText, device);
        m_device = device;
        target = LineTarget{};
        target.kind = LineTarget::Kind::Device;
        target.device = device;
        return true;
    }
    // The COM name is a file naming a converter; anything else in it names nothing that can be opened.
    LineTarget named;
    QString why;
    m_targetText = QStringLiteral("%1 (%2)").arg(m_targetText, line);
    m_entryNamed.insert(n, line);
    if (!ParseLineTarget(line, named, why) || !named.isNetwork()) {
        m_targetError = QStringLiteral("%1 in %2 names no converter (tcp://HOST[:PORT] or rtu-tcp://HOST:PORT)")
                            .arg(QStringLiteral("COM%1").arg(n), ComNameFolder());
        return false;
    }
    target = named;
    m_throughConverter = true;
    return true;
}

void LineComm::replaceTransport(std::unique_ptr<LineTransport> transport)
{
    if (m_transport) {
        // The old transport may be the one whose event is being handled right now (a lost line that the
        // handler reopens): let it go once that is over.
        disconnect(m_transport.get(), nullptr, this, nullptr);
        m_transport->close();
        m_transport.release()->deleteLater();
    }
    m_transport = std::move(transport);
    if (!m_transport)
        return;
    connect(m_transport.get(), &LineTransport::readyRead, this, &LineComm::onReadyRead);
    connect(m_transport.get(), &LineTransport::lost, this, &LineComm::onLost);
    connect(m_transport.get(), &LineTransport::notice, this, &LineComm::onNotice);
}

bool LineComm::freshTransport()
{
    // A new transport at each open: the COM-name folder may have changed since the last one.
    LineTarget target;
    if (!resolve(target)) {
        replaceTransport(nullptr);
        return false;
    }
    replaceTransport(MakeLineTransport(target));
    return m_transport != nullptr;
}

void LineComm::opened()
{
    m_buffer.clear();
    noteOpened(m_transport->facts());
    applyWakeCount();
}

bool LineComm::setPortOpen(bool open)
{
    if (!open) {
        const bool wasOpening = opening();
        if (m_transport)
            m_transport->close();
        m_buffer.clear();
        // A connect given up is decided, as closed: work that waited for it goes on and meets a closed port.
        if (wasOpening)
            emit openDecided(false);
        return true;
    }
    if (PortOpen())
        return false;
    qint32 baud = 0;
    if (!ParseSettings(Settings(), baud) || !freshTransport() || !m_transport->open(baud))
        return false;
    opened();
    return true;
}

void LineComm::openLater(std::function<void(bool)> done)
{
    // An open still pending is given up: the new one decides.
    if (opening())
        m_transport->close();
    qint32 baud = 0;
    if (PortOpen() || !ParseSettings(Settings(), baud) || !freshTransport()) {
        done(false);
        emit openDecided(false);
        return;
    }
    m_transport->openLater(baud, [this, done = std::move(done)](bool ok) {
        if (ok)
            opened();
        done(ok);
        emit openDecided(ok);
    });
}

void LineComm::setRThreshold(int threshold)
{
    SerialComponent::setRThreshold(threshold);
    applyWakeCount();
}

void LineComm::applyWakeCount()
{
    // With no threshold no receive event is due, and whatever the device holds is still counted and taken.
    if (PortOpen() && RThreshold() > 0)
        m_transport->setWakeCount(RThreshold() - int(m_buffer.size()));
}

void LineComm::onReadyRead()
{
    if (!PortOpen())
        return;
    m_buffer += m_transport->readAll();
    bound(m_buffer);
    if (RThreshold() > 0 && m_buffer.size() >= RThreshold())
        raiseOnComm(comEvReceive);
    else
        applyWakeCount(); // part of what the threshold waits for: wake for the rest
}

void LineComm::onLost()
{
    // What came before the line went away is still the board's: it stays for the next take.
    m_buffer += m_transport->readAll();
    bound(m_buffer);
    raiseOnComm(comEventDeviceLost);
}

void LineComm::onNotice(LineTransport::Notice notice)
{
    switch (notice) {
    case LineTransport::Notice::Break:
        raiseOnComm(comEventBreak);
        break;
    case LineTransport::Notice::Framing:
        raiseOnComm(comEventFrame);
        break;
    case LineTransport::Notice::Overrun:
        raiseOnComm(comEventOverrun);
        break;
    case LineTransport::Notice::Parity:
        raiseOnComm(comEventRxParity);
        break;
    case LineTransport::Notice::IoError:
        raiseOnComm(comEventIoError);
        break;
    }
}

void LineComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    // Read and dropped rather than flushed: a flush also takes bytes the driver queued a moment ago,
    // which may belong to whatever comes next.
    m_buffer.clear();
    if (PortOpen())
        m_transport->readAll();
    applyWakeCount();
}

int LineComm::InBufferCount() const
{
    return int(m_buffer.size()) + (PortOpen() ? int(m_transport->bytesAvailable()) : 0);
}

void LineComm::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen())
        m_transport->discardOutput();
}

void LineComm::setOutput(const QByteArray& bytes)
{
    if (PortOpen())
        m_transport->write(bytes);
}

QByteArray LineComm::Input()
{
    if (PortOpen()) {
        m_buffer += m_transport->readAll();
        bound(m_buffer);
    }
    QByteArray taken;
    taken.swap(m_buffer);
    applyWakeCount();
    return taken;
}

LineSocket::ConnectFailure LineComm::connectFailure() const
{
    const auto* tcp = qobject_cast<const TcpTransport*>(m_transport.get());
    return tcp ? tcp->connectFailure() : LineSocket::ConnectFailure::None;
}

QString LineComm::converterHost() const
{
    const auto* tcp = qobject_cast<const TcpTransport*>(m_transport.get());
    return tcp ? tcp->host() : QString();
}
