#include "line/posix/QtSerialComm.h"

#include "line/ComName.h"
#include "line/posix/ReceiveWake.h"

#include <QFile>
#include <QFileInfo>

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

QtSerialComm::QtSerialComm(QObject* parent) : SerialComponent(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialComm::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialComm::onError);
}

QtSerialComm::~QtSerialComm()
{
    // The port is released with the window; no event may reach a half-destroyed component.
    disconnect(&m_port, nullptr, this, nullptr);
    closePort();
}

bool QtSerialComm::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        return true;
    }
    if (m_port.isOpen())
        return false;

    const QString given = m_devicePath.isEmpty() ? ComDevice(CommPort()) : m_devicePath;
    qint32 baud = 0;
    if (given.isEmpty() || !ParseSettings(Settings(), baud))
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
    // communication events.
    m_opening = true;
    const bool ok = m_port.open(QIODevice::ReadWrite);
    m_opening = false;
    if (!ok) {
        closePort();
        return false;
    }
    m_lock.take(device);
    m_pseudoTerminal = IsPseudoTerminal(device);
    m_buffer.clear();
    applyWakeCount();
    return true;
}

void QtSerialComm::closePort()
{
    if (m_port.isOpen())
        m_port.close();
    m_lock.release();
    m_buffer.clear();
}

void QtSerialComm::setRThreshold(int threshold)
{
    SerialComponent::setRThreshold(threshold);
    applyWakeCount();
}

void QtSerialComm::applyWakeCount()
{
    // With no threshold no receive event is due, and whatever the kernel holds is still counted and taken:
    // the count stays as it is rather than costing a call a request.
    if (!m_port.isOpen() || RThreshold() <= 0)
        return;
    ReceiveWake::SetWakeCount(int(m_port.handle()), RThreshold() - int(m_buffer.size() + m_port.bytesAvailable()));
}

void QtSerialComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    // Read and dropped rather than flushed (TCIFLUSH): a flush also takes bytes the driver queued a
    // moment ago, which may belong to whatever comes next.
    m_buffer.clear();
    if (!m_port.isOpen())
        return;
    m_port.readAll(); // what QSerialPort already read but not yet announced
    ReceiveWake::TakeQueued(int(m_port.handle())); // and what waits in the kernel below the wake count
    applyWakeCount();
}

int QtSerialComm::InBufferCount() const
{
    if (!m_port.isOpen())
        return int(m_buffer.size());
    return int(m_buffer.size() + m_port.bytesAvailable()) + ReceiveWake::Queued(int(m_port.handle()));
}

void QtSerialComm::setOutBufferCount(int count)
{
    if (count == 0 && m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void QtSerialComm::setOutput(const QByteArray& bytes)
{
    if (!m_port.isOpen() || bytes.isEmpty())
        return;
    m_port.write(bytes);
    m_port.flush(); // hand the request to the driver now rather than at the next turn of the event loop
}

QByteArray QtSerialComm::Input()
{
    if (m_port.isOpen()) {
        m_buffer += m_port.readAll();
        m_buffer += ReceiveWake::TakeQueued(int(m_port.handle())); // below the wake count, such as a torn reply
        bound(m_buffer);
    }
    QByteArray taken;
    taken.swap(m_buffer);
    applyWakeCount();
    return taken;
}

void QtSerialComm::onReadyRead()
{
    // A hang-up seen while reading closes the port before QSerialPort announces what it read.
    if (!m_port.isOpen())
        return;
    m_buffer += m_port.readAll();
    bound(m_buffer);
    if (RThreshold() > 0 && m_buffer.size() >= RThreshold())
        raiseOnComm(comEvReceive);
    else
        applyWakeCount(); // part of what the threshold waits for: wake for the rest
}

void QtSerialComm::onError(QSerialPort::SerialPortError error)
{
    if (m_opening || error == QSerialPort::NoError || !m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        // The adapter was unplugged or the line hung up. Left open, the port would report the same error
        // again at once, for ever; close it and tell the window once.
        closePort();
        raiseOnComm(comEventDeviceLost);
        break;
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        raiseOnComm(comEventIoError);
        break;
    default:
        // Refused requests (settings, not open, time-outs of blocking calls we never make) are no line events.
        break;
    }
}
