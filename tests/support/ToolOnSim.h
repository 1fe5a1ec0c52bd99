#pragma once

#include "Pty.h"
#include "serial/QtSerialComm.h"
#include "ui/frmMain.h"

#include <QList>
#include <QProcess>
#include <QStringList>

#include <memory>

// The whole tool against the board simulator: the window on a real serial component whose COM1 is the
// pseudo-terminal of a km7420t-sim child process. The simulator runs with --verbose, so its log tells
// which frames it took and what it answered. Messages of the tool are recorded instead of shown.
struct ToolOnSim {
    // Simulator options besides --verbose, for example {"--no-pacing", "--fault", "silence"}.
    explicit ToolOnSim(QStringList simOptions = {});
    ~ToolOnSim(); // stops the simulator (SIGTERM, then SIGKILL if it hangs)

    // The simulator binary the tests were built with; empty when there is none.
    static QString simulatorPath();

    PortLinkFolder links;
    QProcess sim;
    QString simPty; // /dev/pts/N, from the simulator's "PTY ..." line
    QtSerialComm comm;
    QList<UserMessage> messages;
    std::unique_ptr<frmMain> window;

    // Starts the simulator, links COM1 to its line and runs the window's load event, which opens COM1.
    bool start();

    Controls& ui() { return window->controls(); }
    ToolState& state() { return window->state(); }
    void click(const QString& button);
    QStringList messageTexts() const;
    // Waits until the reply handler has counted `count` events in lblErrCounter.
    bool waitForEvents(int count, int timeoutMs = 10000);

    // The simulator's log so far, one line per frame ("<- 01 03 ..." taken, "-> 01 03 ..." answered).
    QString simLog() const { return m_log; }
    // Waits until `text` occurs `count` times in the log.
    bool waitForSimLog(const QString& text, int count = 1, int timeoutMs = 10000);

private:
    QStringList m_options;
    QString m_log;
};
