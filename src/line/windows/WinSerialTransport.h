#pragma once

#include "line/LineTransport.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QWinEventNotifier;

// A Windows COM port, over the Win32 communications API. The handle is opened exclusively and
// overlapped, and one ReadFile stays in flight while the port is open, asking for the bytes the serial
// component still waits for (setWakeCount): it returns the moment the last of them is in, or once the
// line has been quiet for a millisecond after a shorter reply. Its event wakes the GUI thread
// (QWinEventNotifier). What it read waits in a buffer of the transport's until it is taken.
class WinSerialTransport : public LineTransport
{
    Q_OBJECT

public:
    // The device of COM port `comPort`, or with 0 the device at `devicePath` (\\.\COM12).
    WinSerialTransport(int comPort, const QString& devicePath, QObject* parent = nullptr);
    ~WinSerialTransport() override;

    bool open(int baud) override;
    void close() override;
    bool isOpen() const override { return m_handle != nullptr; }
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    void discardOutput() override;
    void setWakeCount(int count) override;
    km::LineFacts facts() const override;

    // The device the last open used (or tried), for diagnostics.
    QString deviceName() const { return m_deviceName; }
    // The Win32 error of the last failed open (ERROR_ACCESS_DENIED: another program holds the port).
    unsigned long openError() const { return m_openError; }

private:
    struct Pending; // the overlapped calls in flight, kept apart from the Win32 headers

    // Starts the read in flight; false when the device has gone.
    bool startRead();
    // How many bytes the next read asks for.
    unsigned long readCount();
    void onWake();
    // Takes what the read in flight has read by now, and starts it again for whatever else the driver
    // holds, until it waits; how many bytes came, or -1 when the device has gone.
    qsizetype harvest();
    bool finishWrite(bool wait);
    enum class Tell { Now, Later };
    void gone(Tell tell = Tell::Now);

    int m_comPort;
    QString m_devicePath;
    void* m_handle = nullptr; // the port's HANDLE; null while closed
    std::unique_ptr<Pending> m_pending;
    std::unique_ptr<QWinEventNotifier> m_wake;
    QByteArray m_buffer;
    int m_wakeCount = 1;           // bytes the serial component waits for, counted from the last take
    unsigned long m_lineErrors = 0; // line errors found by a count of the driver's queue, not told yet
    QString m_deviceName;
    unsigned long m_openError = 0;
};
