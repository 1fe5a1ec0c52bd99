#include "ToolOnSim.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>

ToolOnSim::ToolOnSim(QStringList simOptions) : m_options(std::move(simOptions))
{
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&sim, &QProcess::readyReadStandardError, [this] {
        m_log += QString::fromLocal8Bit(sim.readAllStandardError());
    });
}

ToolOnSim::~ToolOnSim()
{
    window.reset(); // closes COM1 before its line goes away
    if (sim.state() != QProcess::NotRunning) {
        sim.terminate();
        if (!sim.waitForFinished(5000)) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }
}

QString ToolOnSim::simulatorPath()
{
#ifdef KM_SIM_PATH
    const QString path = QStringLiteral(KM_SIM_PATH);
    return QFileInfo(path).isExecutable() ? path : QString();
#else
    return QString();
#endif
}

bool ToolOnSim::start()
{
    const QString program = simulatorPath();
    if (program.isEmpty() || !links.isValid())
        return false;
    sim.start(program, QStringList{QStringLiteral("--verbose")} + m_options);
    if (!sim.waitForStarted(10000))
        return false;

    // The simulator prints its line's path once it can take requests.
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || sim.state() == QProcess::NotRunning)
            return false;
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("PTY "))
        return false;
    simPty = QString::fromLocal8Bit(line.mid(4));
    if (!links.link(1, simPty))
        return false;

    window->Load();
    return comm.PortOpen();
}

bool ToolOnSim::waitForSimLog(const QString& text, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_log.count(text) < count) {
        if (deadline.hasExpired() || sim.state() == QProcess::NotRunning)
            return m_log.count(text) >= count;
        QTest::qWait(5);
    }
    return true;
}
