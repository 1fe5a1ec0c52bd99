#include "SimBoard.h"

#include "line/SerialLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

SimBoard::SimBoard(QStringList options) : m_options(std::move(options))
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

SimBoard::~SimBoard() { stop(); }

void SimBoard::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SimBoard::program()
{
#ifdef KM_SIM_PATH
    const QString path = QStringLiteral(KM_SIM_PATH);
    return QFileInfo(path).isExecutable() ? path : QString();
#else
    return QString();
#endif
}

bool SimBoard::start()
{
    // Pseudo-terminal numbers are handed out lowest first, so the simulator may get one whose last
    // program (another test's tool) has closed it but not yet removed its lock, and the tool rightly
    // refuses a line a live program has locked. Such a number is held aside, by keeping its terminal open,
    // while the simulator starts again on another one.
    std::vector<int> aside;
    const auto releaseAside = qScopeGuard([&] {
        for (int fd : aside)
            ::close(fd);
    });
    for (int tries = 0;; ++tries) {
        if (!launch())
            return false;
        if (m_pty.isEmpty() || tries == 16 || !QFile::exists(SerialLock().path(m_pty)))
            return true;
        const int fd = ::open(QFile::encodeName(m_pty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            aside.push_back(fd);
        stop();
        m_log.clear();
        m_partial.clear();
    }
}

bool SimBoard::launch()
{
    m_pty.clear();
    m_url.clear();
    const QString program = SimBoard::program();
    if (program.isEmpty())
        return false;
    m_process.setReadChannel(QProcess::StandardOutput); // the line it prints first
    m_process.start(program, QStringList{QStringLiteral("--verbose")} + m_options);
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    // From here on it is the log that is waited for, and the log is on standard error.
    m_process.setReadChannel(QProcess::StandardError);
    if (line.startsWith("LISTEN ")) {
        m_url = QString::fromLocal8Bit(line.mid(7)); // behind a converter (--tcp, --rtu-tcp)
        return true;
    }
    if (!line.startsWith("PTY "))
        return false;
    m_pty = QString::fromLocal8Bit(line.mid(4));
    return true;
}

QString SimBoard::log()
{
    // The simulator's standard error is unbuffered and it prints a frame byte by byte, so a line comes in
    // pieces: only whole lines count, or a test would see "<- 02 03" of a request still being logged.
    m_partial += m_process.readAllStandardError();
    const qsizetype end = m_partial.lastIndexOf('\n') + 1;
    m_log += QString::fromLocal8Bit(m_partial.left(end));
    m_partial.remove(0, end);
    return m_log;
}

bool SimBoard::waitForLog(const QString& text, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (log().count(text) < count) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return log().count(text) >= count;
        m_process.waitForReadyRead(20);
    }
    return true;
}

int SimBoard::requestsSeen()
{
    return int(log().count(QStringLiteral("<- ")));
}

void SimBoard::drain(int timeoutMs)
{
    m_process.waitForReadyRead(timeoutMs);
    log();
}
