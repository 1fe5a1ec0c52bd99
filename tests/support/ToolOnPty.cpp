/*
 * Serves the board on the pty's master while the window opens the slave as COM1.
 */
#include "ToolOnPty.h"

ToolOnPty::ToolOnPty(int station)
{
    if (station > 0)
        board = std::make_unique<ModbusSlave>(pty.masterFd(), station);
}

ToolOnPty::~ToolOnPty()
{
    if (board)
        board->stop();
    // The base class's window would otherwise outlive pty and links.
    window.reset();
}

bool ToolOnPty::start()
{
    if (!pty.isValid() || !links.isValid() || !links.link(1, pty.slavePath()))
        return false;
    if (board && (!board->isValid() || !board->start()))
        return false;
    window->Load();
    return comm.PortOpen();
}
