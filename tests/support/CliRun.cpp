/*
 * Runs the command-line program in a child process and gathers its exit code and both output
 * streams into one value. The arguments first pass through a helper that may insert a short
 * --timeout. A start that fails, a run that hangs and a run that ends each fill the result
 * differently, and the failure text is built from its fields alone.
 */
#include "CliRun.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

QString CliRun::programPath()
{
#ifdef KM_CLI_PATH
    const QString path = QStringLiteral(KM_CLI_PATH);
    return QFileInfo(path).isExecutable() ? path : QString();
#else
    return QString();
#endif
}

namespace {

// With kTimeout "100ms", [read, x] becomes [read, --timeout, 100ms, x]. An empty list or another
// first word comes back unchanged.
QStringList WithTestTimeout(QStringList arguments)
{
    static const QStringList talking{"read", "watch", "set", "address", "scan", "doctor", "calibrate", "commission"};
    const bool named = std::any_of(arguments.cbegin(), arguments.cend(), [](const QString& a) {
        return a == QLatin1String("--timeout") || a.startsWith(QLatin1String("--timeout="));
    });
    // Right after the command: after a "--" it would be taken for a value.
    if (!arguments.isEmpty() && talking.contains(arguments.first()) && !named)
        arguments = arguments.mid(0, 1) + QStringList{QStringLiteral("--timeout"), QLatin1String(CliRun::kTimeout)} +
                    arguments.mid(1);
    return arguments;
}

} // namespace

CliRun CliRun::run(const QStringList& givenArguments, int timeoutMs, const QString& terminal)
{
    const QStringList arguments = WithTestTimeout(givenArguments);
    CliRun result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QByteArray terminalPath = terminal.toLocal8Bit();
    if (!terminal.isEmpty())
        process.setChildProcessModifier([terminalPath] {
            // Runs in the child after QProcess has set up its channels, so dup2 replaces the
            // stderr pipe. O_NOCTTY keeps the terminal from becoming the child's controlling one.
            const int fd = ::open(terminalPath.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        });
    process.start(programPath(), arguments);
    // A missing program ends here too, as programPath() is then empty: exitCode stays -1, crashed
    // false and both texts empty.
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QStringLiteral("(killed: still running after %1 ms) ").arg(timeoutMs);
        result.err += QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString CliRun::describe() const
{
    return QStringLiteral("exit %1%2; stdout: %3; stderr: %4")
        .arg(exitCode)
        .arg(crashed ? QStringLiteral(" (crashed)") : QString())
        .arg(out.left(2000), err.left(2000));
}
