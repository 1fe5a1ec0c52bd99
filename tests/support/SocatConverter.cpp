#include "SocatConverter.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>

SocatConverter::~SocatConverter()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool SocatConverter::start(const QString& device)
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        return false;
    // socat cannot tell the port the system picked, so take one that is free now; another test taking it
    // in between makes socat fail at once, and the next try takes another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardError); // socat tells on stderr that it listens
        m_process.start(socat, {QStringLiteral("-d"), QStringLiteral("-d"),
                                QStringLiteral("tcp-listen:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                                QStringLiteral("file:%1,raw,echo=0").arg(device)});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray log;
        const QDeadlineTimer deadline(10000);
        while (!log.contains("listening on") && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            m_process.waitForReadyRead(int(deadline.remainingTime()));
            log += m_process.readAllStandardError();
        }
        if (log.contains("listening on"))
            return true;
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    return false;
}
