#pragma once

#include <QProcess>
#include <QString>

// A transparent serial-to-Ethernet converter made of socat: it listens on 127.0.0.1 and carries the bytes
// of each TCP connection unchanged to and from a serial device (a pseudo-terminal in the tests).
class SocatConverter
{
public:
    SocatConverter() = default;
    ~SocatConverter();
    SocatConverter(const SocatConverter&) = delete;
    SocatConverter& operator=(const SocatConverter&) = delete;

    // Starts it in front of `device` and waits until it listens; false without socat or a free port.
    bool start(const QString& device);
    int port() const { return m_port; }
    QString url() const { return QStringLiteral("rtu-tcp://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};
