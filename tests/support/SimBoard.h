#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// km7420t-sim in a child process, for the tests and benchmarks that put a program on its line (the
// window, the command line). It runs with --verbose, so its log tells which frames it took ("<- ...")
// and answered ("-> ...").
class SimBoard
{
public:
    // Simulator options besides --verbose, for example {"--address", "37", "--fault", "silence"}.
    explicit SimBoard(QStringList options = {});
    ~SimBoard(); // stops it (SIGTERM, then SIGKILL if it hangs)
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // The simulator binary the tests were built with; empty when there is none.
    static QString program();

    // Starts it and waits for its line; false when there is no simulator or it did not come up.
    bool start();
    QString pty() const { return m_pty; }
    // With --tcp 0 or --rtu-tcp 0: the converter's URL, as the tool takes it.
    QString url() const { return m_url; }
    // Stops it now: its line hangs up, as an unplugged adapter's does.
    void stop();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The log so far, in whole lines; waits until `text` occurs `count` times in it (blocking: for callers
    // whose own event loop has nothing to do meanwhile).
    QString log();
    bool waitForLog(const QString& text, int count = 1, int timeoutMs = 10000);
    // Requests the board took or heard, whatever became of them ("<-" lines).
    int requestsSeen();
    // Takes what it has written to its log by now, waiting up to timeoutMs for more.
    void drain(int timeoutMs);

private:
    // Starts the process and reads the line it prints first.
    bool launch();

    QProcess m_process;
    QStringList m_options;
    QString m_pty;
    QString m_url;
    QString m_log;
    QByteArray m_partial; // the start of a line still being written
};
