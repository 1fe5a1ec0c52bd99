#pragma once

#include "line/LineTransport.h"
#include "line/SerialLock.h"

#include <QSerialPort>

// A serial device on Linux, driven by QSerialPort on the GUI thread: a USB adapter, a built-in port, or a
// pseudo-terminal (which carries bytes at once, whatever its settings: no wire time of its own). The wake
// count is handed to the tty (ReceiveWake), so the process wakes once a reply rather than once a byte;
// bytes below it wait in the kernel, counted and taken too. A port another Linux serial program holds (its
// lock file, its exclusive flock, the tty's exclusive mode) is refused (SerialLock); an open port keeps a
// lock file and an exclusive flock of its own, and Qt SerialPort puts the tty in exclusive mode.
class QtSerialTransport : public LineTransport
{
    Q_OBJECT

public:
    // The device of COM port `comPort`, or with 0 the device at `devicePath`.
    QtSerialTransport(int comPort, const QString& devicePath, QObject* parent = nullptr);
    ~QtSerialTransport() override;

    bool open(int baud) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    void discardOutput() override;
    void setWakeCount(int count) override;
    km::LineFacts facts() const override;

    // The device the last open used (or tried), for diagnostics.
    QString deviceName() const { return m_port.portName(); }
    // The process whose live lock refused the last open (0: none).
    qint64 lockHolder() const { return m_lock.holder(); }
    // The folder of the serial lock files: the system's, unless a test points elsewhere.
    void setLockFolder(const QString& folder) { m_lock.setFolder(folder); }

private:
    void onError(QSerialPort::SerialPortError error);

    int m_comPort;
    QString m_devicePath;
    QSerialPort m_port;
    SerialLock m_lock;
    bool m_opening = false;
    bool m_pseudoTerminal = false;
    int m_wakeCount = 0; // what the tty was last told; 0: not told since the open
};
