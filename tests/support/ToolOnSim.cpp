#include "ToolOnSim.h"

#include <QTest>

ToolOnSim::ToolOnSim(QStringList simOptions) : board(std::move(simOptions)) {}

ToolOnSim::~ToolOnSim()
{
    window.reset(); // closes COM1 before its line goes away
    board.stop();
}

QString ToolOnSim::simulatorPath() { return SimBoard::program(); }

bool ToolOnSim::start()
{
    if (!links.isValid() || !board.start())
        return false;
    // Behind a converter (--tcp, --rtu-tcp) COM1 is a file naming it, otherwise a link to the line.
    if (!(board.url().isEmpty() ? links.link(1, board.pty()) : links.writeFile(1, board.url() + QLatin1Char('\n'))))
        return false;
    window->Load();
    // A converter's connect is decided from the event loop, after the window is up.
    return WaitFor([this] { return !comm.opening(); }) && comm.PortOpen();
}

bool ToolOnSim::waitForSimLog(const QString& text, int count, int timeoutMs)
{
    // A simulator that has ended writes no more: its log is final.
    WaitFor([&] { return board.log().count(text) >= count || !board.isRunning(); }, timeoutMs);
    return board.log().count(text) >= count;
}
