#pragma once

#include "Pty.h"
#include "SimBoard.h"
#include "ToolWindow.h"

#include <QStringList>

// The whole tool against the board simulator: the window on a real serial component whose COM1 is the
// pseudo-terminal of a km7420t-sim child process. The simulator runs with --verbose, so its log tells
// which frames it took and what it answered. Messages of the tool are recorded instead of shown.
struct ToolOnSim : ToolWindow {
    // Simulator options besides --verbose, for example {"--no-pacing", "--fault", "silence"}.
    explicit ToolOnSim(QStringList simOptions = {});
    ~ToolOnSim() override; // stops the simulator (SIGTERM, then SIGKILL if it hangs)

    // The simulator binary the tests were built with; empty when there is none.
    static QString simulatorPath();

    PortLinkFolder links;
    SimBoard board;

    // Starts the simulator, links COM1 to its line (or, behind a converter, makes COM1 the file that names
    // it) and runs the window's load event, which opens COM1.
    bool start();

    // The simulator's log so far, one line per frame ("<- 01 03 ..." taken, "-> 01 03 ..." answered).
    QString simLog() { return board.log(); }
    // Waits until `text` occurs `count` times in the log, serving the window's events meanwhile.
    bool waitForSimLog(const QString& text, int count = 1, int timeoutMs = 10000);
};
