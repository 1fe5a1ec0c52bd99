#pragma once

#include "line/SerialComponent.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QWinEventNotifier;

// The serial component on a Windows COM port, over the Win32 communications API. The handle is opened
// exclusively and overlapped: a WaitCommEvent(EV_RXCHAR) stays pending while the port is open, and its
// event wakes the GUI thread (QWinEventNotifier), which reads what the driver holds into a buffer of
// our own. The receive threshold counts every byte not yet taken, however the reply was split on the line.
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
    bool armWait();
    void onWake();
    // What the driver holds now, appended to the buffer; false when the device has gone.
    bool readQueued();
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
