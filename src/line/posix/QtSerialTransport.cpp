#include "line/posix/QtSerialTransport.h"

#include "line/ComName.h"
#include "line/posix/ReceiveWake.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(const QString& device)
{
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    return major(info.st_rdev) >= 136 && major(info.st_rdev) <= 143;
}

} // namespace

QtSerialTransport::QtSerialTransport(int comPort, const QString& devicePath, QObject* parent)
    : LineTransport(parent), m_comPort(comPort), m_devicePath(devicePath)
{
    connect(&m_port, &QSerialPort::readyRead, this, &LineTransport::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialTransport::onError);
}

QtSerialTransport::~QtSerialTransport()
{
    // No event may reach a half-destroyed transport.
    disconnect(&m_port, nullptr, this, nullptr);
    close();
}

bool QtSerialTransport::open(int baud)
{
    if (m_port.isOpen())
        return false;
    const QString given = m_devicePath.isEmpty() ? ComDevice(m_comPort) : m_devicePath;
    if (given.isEmpty() || baud <= 0)
        return false;
    // Locks are named after the device itself, so that two names of one adapter (a COM link, a by-id
    // path, the tty) share one lock.
    const QString resolved = QFileInfo(given).canonicalFilePath();
    const QString device = resolved.isEmpty() ? given : resolved;
    if (!m_lock.mayOpen(device))
        return false;

    m_port.setPortName(device);
    m_port.setBaudRate(baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    // A failed open is told to the caller by the result; the errors QSerialPort raises on the way are no
    // line events.
    m_opening = true;
    const bool ok = m_port.open(QIODevice::ReadWrite);
    m_opening = false;
    if (!ok) {
        close();
        return false;
    }
    m_lock.take(device);
    m_pseudoTerminal = IsPseudoTerminal(device);
    m_wakeCount = 0;
    return true;
}

void QtSerialTransport::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_lock.release();
}

void QtSerialTransport::write(const QByteArray& bytes)
{
    if (!m_port.isOpen() || bytes.isEmpty())
        return;
    m_port.write(bytes);
    m_port.flush(); // hand the request to the driver now rather than at the next turn of the event loop
}

QByteArray QtSerialTransport::readAll()
{
    if (!m_port.isOpen())
        return QByteArray();
    QByteArray taken = m_port.readAll();
    taken += ReceiveWake::TakeQueued(int(m_port.handle())); // below the wake count, such as a torn reply
    return taken;
}

qint64 QtSerialTransport::bytesAvailable() const
{
    if (!m_port.isOpen())
        return 0;
    return m_port.bytesAvailable() + ReceiveWake::Queued(int(m_port.handle()));
}

void QtSerialTransport::discardOutput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void QtSerialTransport::setWakeCount(int count)
{
    // The tty is asked only when the count changes: each ask is two system calls.
    count = std::clamp(count, 1, 255);
    if (!m_port.isOpen() || count == m_wakeCount)
        return;
    if (ReceiveWake::SetWakeCount(int(m_port.handle()), count))
        m_wakeCount = count;
}

km::LineFacts QtSerialTransport::facts() const
{
    km::LineFacts facts;
    facts.framing = km::Framing::Rtu;
    facts.wireBaud = m_port.isOpen() && !m_pseudoTerminal ? int(m_port.baudRate()) : 0;
    return facts;
}

void QtSerialTransport::onError(QSerialPort::SerialPortError error)
{
    if (m_opening || error == QSerialPort::NoError || !m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        // The adapter was unplugged or the line hung up. Left open, the port would report the same error
        // again at once, for ever; close it and tell once.
        close();
        emit lost();
        break;
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        emit notice(Notice::IoError);
        break;
    default:
        // Refused requests (settings, not open, time-outs of blocking calls we never make) are no line events.
        break;
    }
}
