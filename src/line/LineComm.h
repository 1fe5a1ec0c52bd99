#pragma once

#include "line/LineSocket.h"
#include "line/LineTarget.h"
#include "line/LineTransport.h"
#include "line/SerialComponent.h"

#include <QHash>
#include <QString>

#include <memory>

// The serial component the window and the command line own. At each open it picks the transport from
// the port it is given (setPortName: COMn, a device path or a converter's URL) or, without one, from the
// COM name CommPort(): a serial device, or the converter named by the COM-name file. It keeps the receive
// buffer and the threshold above whichever transport it opened, so the handlers and the exchange above
// cannot tell a converter from a serial port, except by lineFacts().
class LineComm : public SerialComponent
{
    Q_OBJECT

public:
    using SerialComponent::SerialComponent;
    ~LineComm() override;

    // Empty: the COM name CommPort(). Either takes effect at the next open.
    void setPortName(const QString& name) { m_portName = name; }
    QString portName() const { return m_portName; }

    // Kept: a COM name that an entry of the COM-name folder (a link, a converter's file) named at an open
    // of this component names only such an entry at its later opens. Without one there it names nothing
    // that opens, never the device it stands for without one (/dev/ttyS<n-1>): a simulator's link that
    // went away, or an adapter's link removed, is a port gone, not another device. The command line keeps
    // this for its command's life; the window, which leaves it off, takes each choice afresh.
    void setComNamingKept(bool kept) { m_comNamingKept = kept; }

    // The target the last open used or tried ("COM3 (rtu-tcp://10.0.0.7:4001)"), and why it could not
    // be used when the open failed before any transport was tried (an unreadable COM-name file).
    QString targetText() const { return m_targetText; }
    QString targetError() const { return m_targetError; }
    // The last open used or tried a converter (a URL, or a COM-name file naming one).
    bool throughConverter() const { return m_throughConverter; }
    // The serial device the last open used or tried (a device path, or the one a COM name stood for);
    // empty through a converter, or when the port named no device.
    QString device() const { return m_device; }
    // Through a converter: why the last open found no connection, and the host it asked for.
    LineSocket::ConnectFailure connectFailure() const;
    QString converterHost() const;
    // The transport of the last open or try, for diagnostics; null before the first.
    const LineTransport* transport() const { return m_transport.get(); }

    bool PortOpen() const override { return m_transport && m_transport->isOpen(); }
    bool setPortOpen(bool open) override;
    void openLater(std::function<void(bool)> done) override;
    bool opening() const override { return m_transport && m_transport->opening(); }
    void setRThreshold(int threshold) override;
    void setInBufferCount(int count) override;
    int InBufferCount() const override;
    void setOutBufferCount(int count) override;
    void setOutput(const QByteArray& bytes) override;
    QByteArray Input() override;

protected:
    qint64 discardedBelow() override { return m_transport ? m_transport->takeDiscarded() : 0; }

private:
    bool resolve(LineTarget& target);
    // A new transport for what the port names now; false, with none, when it names nothing to open.
    bool freshTransport();
    void replaceTransport(std::unique_ptr<LineTransport> transport);
    void opened();
    void onReadyRead();
    void onLost();
    void onNotice(LineTransport::Notice notice);
    // The transport need not wake before the threshold's count is in.
    void applyWakeCount();

    QString m_portName;
    QString m_targetText;
    QString m_targetError;
    QString m_device;
    bool m_throughConverter = false;
    bool m_comNamingKept = false;
    QHash<int, QString> m_entryNamed; // COM port -> what its folder entry named at the last open: a device, a URL
    std::unique_ptr<LineTransport> m_transport;
    QByteArray m_buffer; // received and not yet taken
};
