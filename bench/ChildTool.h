#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

// The real km7420t-tool started as a child process, optionally with the start-up probe preloaded, and
// what can be seen of it from outside: its COM1 pseudo-terminal, its /proc entries, the probe's stamps.
class ChildTool
{
public:
    struct Options {
        QString executable;
        QString probe;           // path of the probe library; empty: the tool runs bare
        QString pollInterval;    // with the probe: press "循环" with this interval once the window is shown
        QString logFile;         // the child's stdout and stderr
        QString device;          // the tty COM1 links to: its lock file is removed when the tool is ended
        QString baud;            // with the probe: pick this rate in the baud list first
        QStringList arguments;   // after the program's name
        bool trend = false;      // with the probe: open the live trend once polling runs
    };

    ChildTool() = default;
    ~ChildTool();
    ChildTool(const ChildTool&) = delete;
    ChildTool& operator=(const ChildTool&) = delete;

    // Starts the tool; XDG_CONFIG_HOME (the COM links) is inherited from this process.
    bool spawn(const Options& options);

    // Watches until every wanted milestone is in or timeoutMs passed. masterFd: the master side of the
    // pseudo-terminal that COM1 links to; the tool's open shows there as the line switching to 9600 baud.
    bool waitFor(int masterFd, bool wantShown, bool wantPolling, int timeoutMs);

    void terminate();

    pid_t pid() const { return m_pid; }

    // Steady-clock nanoseconds; 0 when not seen.
    std::int64_t started = 0;  // just before the spawn
    std::int64_t app = 0;      // probe: QCoreApplication constructed
    std::int64_t com1Open = 0; // the pty line set to 9600 baud by the tool's open
    std::int64_t show = 0;     // probe: Show event of the window
    std::int64_t shown = 0;    // probe: first frame painted
    std::int64_t polling = 0;  // probe: "循环" pressed

    struct Cpu {
        double userSeconds = 0;
        double systemSeconds = 0;
        double total() const { return userSeconds + systemSeconds; }
    };
    Cpu cpu() const; // /proc/<pid>/stat utime and stime, all threads (ended ones too), in clock ticks
    // Nanoseconds on a CPU summed over the live threads (/proc/<pid>/task/*/schedstat); -1 if unknown.
    std::int64_t runNs(int* threads = nullptr) const { return RunNs(m_pid, threads); }
    static std::int64_t RunNs(pid_t pid, int* threads = nullptr);
    long statusKb(const char* field) const; // e.g. "VmHWM", "VmRSS" from /proc/<pid>/status; -1 if unknown

private:
    void readProbe();
    void removeLockFile(pid_t owner) const;

    pid_t m_pid = -1;
    int m_probeRead = -1;
    QByteArray m_pending;
    QString m_device;
};
