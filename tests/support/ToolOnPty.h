#pragma once

#include "ModbusSlave.h"
#include "Pty.h"
#include "ToolWindow.h"

#include <memory>

// The whole tool as a technician starts it: the window on a real serial component whose COM1 is a
// pseudo-terminal, with a libmodbus slave playing the board on the other end when a station is given.
// Messages are recorded instead of shown.
struct ToolOnPty : ToolWindow {
    // station > 0: a libmodbus board at that address serves the line; 0: the test plays the board itself.
    explicit ToolOnPty(int station = 1);
    ~ToolOnPty() override;

    PtyPair pty;
    PortLinkFolder links;
    std::unique_ptr<ModbusSlave> board;

    // Links COM1, starts the board and runs the window's load event, which opens COM1.
    bool start();
};
