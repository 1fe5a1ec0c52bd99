#pragma once

#include "line/SerialComponent.h"
#include "line/SerialLock.h"

#include <QByteArray>
#include <QSerialPort>

// The serial component on a real port, driven by QSerialPort on the GUI thread. Received bytes are kept
// in a buffer of our own so that the receive threshold counts every byte not yet taken, however the
// reply was split on the line. The threshold is also handed to the tty (ReceiveWake), so the process
// wakes once a reply rather than once a byte; bytes below it wait in the kernel, counted and taken too.
class QtSerialComm : public SerialComponent
{
    Q_OBJECT

public:
    explicit QtSerialComm(QObject* parent = nullptr);
    ~QtSerialComm() override;

    bool PortOpen() const override { return m_port.isOpen(); }
    bool setPortOpen(bool open) override;

    void setRThreshold(int threshold) override;
    void setInBufferCount(int count) override;
    int InBufferCount() const override;
    void setOutBufferCount(int count) override;

    void setOutput(const QByteArray& bytes) override;
    QByteArray Input() override;
    // The line's own rate; none on a pseudo-terminal, which carries bytes at once whatever its settings.
    int wireBaud() const override { return m_port.isOpen() && !m_pseudoTerminal ? int(m_port.baudRate()) : 0; }

    // A device path (/dev/ttyUSB0, a pseudo-terminal) to open instead of the COM name's device; empty
    // for the COM name. The command line takes either.
    void setDevicePath(const QString& path) { m_devicePath = path; }

    // The device the last open used (or tried), for diagnostics.
    QString deviceName() const { return m_port.portName(); }
    // The process whose live lock refused the last open (0: none).
    qint64 lockHolder() const { return m_lock.holder(); }
    // The folder of the serial lock files: the system's, unless a test points elsewhere.
    void setLockFolder(const QString& folder) { m_lock.setFolder(folder); }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void closePort();
    void applyWakeCount();

    QSerialPort m_port;
    QByteArray m_buffer;
    QString m_devicePath;
    SerialLock m_lock;
    bool m_opening = false;
    bool m_pseudoTerminal = false;
};
