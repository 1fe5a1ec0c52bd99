/*
 * Starts a program with a rebuilt environment and follows it from outside until it is ended.
 * spawn() must come first: it sets the pid, the start stamp and the read end of the probe's pipe
 * that the other methods use. waitFor() then polls the line settings, the pipe and the child's
 * state in one loop and fills the public stamps, while the /proc readers need the process still
 * alive. terminate(), also run by the destructor, signals and reaps the child, removes its lock
 * file and closes the pipe.
 */
#include "ChildTool.h"

#include "BenchBoard.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kProbeFdInChild = 99;

bool LineAt9600(int masterFd)
{
    termios tio {};
    // The master's view of the line settings is the slave's: this sees what the tool's open applied.
    return tcgetattr(masterFd, &tio) == 0 && cfgetospeed(&tio) == B9600;
}

} // namespace

ChildTool::~ChildTool() { terminate(); }

bool ChildTool::spawn(const Options& options)
{
    int probePipe[2] = {-1, -1};
    // Close-on-exec on both ends keeps the original descriptors out of the child's program; it
    // gets just the copy made under kProbeFdInChild.
    if (!options.probe.isEmpty() && ::pipe2(probePipe, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited copies are dropped so that the values added below are the ones the child
        // finds, and a bare start carries no leftover probe settings.
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("KM_BENCH_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    // Offscreen unless KM_BENCH_QPA names another platform: xcb, to count what painting on a display costs.
    const QByteArray platform = qgetenv("KM_BENCH_QPA");
    env.push_back("QT_QPA_PLATFORM=" + (platform.isEmpty() ? std::string("offscreen") : platform.toStdString()));
    if (!options.probe.isEmpty()) {
        env.push_back("LD_PRELOAD=" + options.probe.toStdString());
        env.push_back("KM_BENCH_PROBE_FD=" + std::to_string(kProbeFdInChild));
        if (!options.pollInterval.isEmpty())
            env.push_back("KM_BENCH_PROBE_POLL=" + options.pollInterval.toStdString());
        if (!options.baud.isEmpty())
            env.push_back("KM_BENCH_PROBE_BAUD=" + options.baud.toStdString());
        if (options.trend)
            env.push_back("KM_BENCH_PROBE_TREND=1");
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    // envp points into the strings of env, so env must neither grow nor go away before posix_spawn
    // has returned.
    envp.push_back(nullptr);

    const std::string exe = options.executable.toStdString();
    const std::string log = options.logFile.isEmpty() ? std::string("/dev/null") : options.logFile.toStdString();
    std::vector<std::string> args{exe};
    for (const QString& a : options.arguments)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added: descriptor 1 has to be open before it is copied to 2.
    // O_APPEND lets several starts share one log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (probePipe[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, probePipe[1], kProbeFdInChild); // clears close-on-exec

    started = NowNs();
    const int rc = posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the pipe reaches end of file once the child's copies are
    // gone.
    if (probePipe[1] >= 0)
        ::close(probePipe[1]);
    if (rc != 0) {
        m_pid = -1;
        if (probePipe[0] >= 0)
            ::close(probePipe[0]);
        return false;
    }
    m_device = options.device;
    m_probeRead = probePipe[0];
    // Without O_NONBLOCK the read loop in readProbe() would block as soon as the pipe is empty and
    // stall waitFor().
    if (m_probeRead >= 0)
        fcntl(m_probeRead, F_SETFL, O_NONBLOCK);
    return true;
}

void ChildTool::readProbe()
{
    if (m_probeRead < 0)
        return;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(m_probeRead, chunk, sizeof chunk)) > 0)
        m_pending.append(chunk, int(n));
    int end;
    // Only complete lines are taken. A stamp cut off in mid-line stays in m_pending until a later
    // read brings the rest.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QList<QByteArray> parts = m_pending.left(end).split(' ');
        m_pending.remove(0, end + 1);
        if (parts.size() != 2)
            continue;
        const std::int64_t ns = parts[1].toLongLong();
        if (parts[0] == "app")
            app = ns;
        else if (parts[0] == "show")
            show = ns;
        else if (parts[0] == "shown")
            shown = ns;
        else if (parts[0] == "polling")
            polling = ns;
    }
}

bool ChildTool::waitFor(int masterFd, bool wantShown, bool wantPolling, int timeoutMs)
{
    const std::int64_t deadline = NowNs() + std::int64_t(timeoutMs) * 1000000;
    for (;;) {
        // The line is looked at every 100 µs: far finer than the figures it feeds, and light on the CPU.
        if (com1Open == 0 && LineAt9600(masterFd))
            com1Open = NowNs();
        readProbe();
        const bool done = com1Open != 0 && (!wantShown || shown != 0) && (!wantPolling || polling != 0);
        if (done)
            return true;
        if (NowNs() > deadline)
            return false;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has reaped the child here, so the pid may be given to another process; -1
            // keeps terminate() from signalling it.
            m_pid = -1;
            return false;
        }
        // Probe output ends the sleep early. Without a probe the count is 0 and ppoll is a plain
        // 100 µs pause.
        pollfd pfd {m_probeRead, POLLIN, 0};
        const timespec tick {0, 100000};
        ::ppoll(&pfd, m_probeRead >= 0 ? 1 : 0, &tick, nullptr);
    }
}

void ChildTool::terminate()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Done after the child is reaped, when it can no longer write the file.
        removeLockFile(m_pid);
        m_pid = -1;
    }
    if (m_probeRead >= 0) {
        ::close(m_probeRead);
        m_probeRead = -1;
    }
}

void ChildTool::removeLockFile(pid_t owner) const
{
    // Ended by a signal, the tool leaves the UUCP-style lock file its serial port took. The next open
    // would treat it as stale anyway; removing it keeps the lock folder tidy. Only a file naming the
    // ended process is touched.
    if (m_device.isEmpty())
        return;
    QString name = m_device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    // "/dev/pts/5" becomes "pts_5", so the file looked for is "LCK..pts_5".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        QFile lock(QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const bool ours = lock.readLine().trimmed().toLong() == long(owner);
        lock.close();
        if (ours)
            lock.remove();
    }
}

ChildTool::Cpu ChildTool::cpu() const
{
    Cpu result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
    if (m_pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return result;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it start past the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3 of the man page, utime 14 and stime 15.
    if (fields.size() < 13)
        return result;
    const double tick = double(sysconf(_SC_CLK_TCK));
    // The list starts at field 3, so field n stands at index n - 3: utime 14 at 11, stime 15 at
    // 12.
    result.userSeconds = fields[11].toDouble() / tick;
    result.systemSeconds = fields[12].toDouble() / tick;
    return result;
}

// Adds up the first number of each thread's schedstat. A thread that ends takes its share with it,
// so the sum can drop between two calls. With no valid pid the thread count is left untouched.
std::int64_t ChildTool::RunNs(pid_t pid, int* threads)
{
    if (pid <= 0)
        return -1;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    std::int64_t sum = 0;
    int count = 0;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        sum += schedstat.readAll().split(' ').value(0).toLongLong();
        ++count;
    }
    if (threads != nullptr)
        *threads = count;
    return count > 0 ? sum : -1;
}

long ChildTool::statusKb(const char* field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
    if (m_pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole name match, so a field whose name merely begins the same is not
    // taken.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
