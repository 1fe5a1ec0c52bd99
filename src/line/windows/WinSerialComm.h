#pragma once

#include "line/SerialComponent.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QWinEventNotifier;

// The serial component on a Windows COM port, over the Win32 communications API. The handle is opened
// exclusively and overlapped, and one ReadFile stays in flight while the port is open: its time-outs make
// it wait for the first byte and return once the line falls quiet, so its event wakes the GUI thread
// (QWinEventNotifier) once for each arrival. What it read goes into a buffer of our own, so the
// receive threshold counts every byte not yet taken, however the reply was split on the line.
class WinSerialComm : public SerialComponent
{
    Q_OBJECT

public:
    explicit WinSerialComm(QObject* parent = nullptr);
    ~WinSerialComm() override;

    bool PortOpen() const override { return m_handle != nullptr; }
    bool setPortOpen(bool open) override;

    void setInBufferCount(int count) override;
    int InBufferCount() const override;
    void setOutBufferCount(int count) override;

    void setOutput(const QByteArray& bytes) override;
    QByteArray Input() override;

    // A device name (\\.\COM12) to open instead of the COM name's; empty for the COM name.
    void setDevicePath(const QString& path) { m_devicePath = path; }
    // The device the last open used (or tried), for diagnostics.
    QString deviceName() const { return m_deviceName; }
    // The Win32 error of the last failed open (ERROR_ACCESS_DENIED: another program holds the port).
    unsigned long openError() const { return m_openError; }

private:
    struct Pending; // the overlapped calls in flight, kept apart from the Win32 headers

    void closePort();
    // Starts the read in flight; false when the device has gone.
    bool startRead();
    void onWake();
    // Takes what the read in flight has read by now, and starts it again for whatever else the driver
    // holds, until it waits; how many bytes came, or -1 when the device has gone.
    qsizetype harvest();
    bool finishWrite(bool wait);
    enum class Tell { Now, Later };
    void lost(Tell tell = Tell::Now);

    void* m_handle = nullptr; // the port's HANDLE; null while closed
    std::unique_ptr<Pending> m_pending;
    std::unique_ptr<QWinEventNotifier> m_wake;
    QByteArray m_buffer;
    QString m_devicePath;
    QString m_deviceName;
    unsigned long m_openError = 0;
};
