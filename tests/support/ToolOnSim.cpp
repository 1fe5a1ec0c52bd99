#include "ToolOnSim.h"

#include <QDeadlineTimer>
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
    if (!links.isValid() || !board.start() || !links.link(1, board.pty()))
        return false;
    window->Load();
    return comm.PortOpen();
}

bool ToolOnSim::waitForSimLog(const QString& text, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (board.log().count(text) < count) {
        if (deadline.hasExpired() || !board.isRunning())
            return board.log().count(text) >= count;
        QTest::qWait(5);
    }
    return true;
}
