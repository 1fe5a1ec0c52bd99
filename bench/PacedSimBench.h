#pragma once

// Polling against the board simulator pacing its replies at the line's baud rate: the real window polling
// at a set interval, then a libmodbus RTU master reading the same block back to back on the same line for
// as long. The master is what the line allows; the window should get close to it, and never decode a
// frame it could not trust.

#include <QString>

#include <vector>

// What the simulator's log says about one phase.
struct SimLineCounts {
    int taken = 0;    // "<-" lines: frames it read whole (bad CRC and garbage included)
    int answered = 0; // "->" lines
    int badCrc = 0;   // requests it could not read
    int garbage = 0;  // frames at a speed other than the board's
};

struct PacedSimResult {
    int baud = 0;
    bool started = false;  // simulator up and COM1 open on its line
    QString failure;       // why a phase could not run

    // The window.
    double toolSeconds = 0;
    int toolRequests = 0;  // reads the window started (its loop count advanced)
    int toolReplies = 0;   // good replies decoded into the grid
    int toolMisses = 0;    // deadlines passed without a good reply
    int badDecoded = 0;    // grids not the decode of a whole reply with a right CRC
    int messages = 0;
    SimLineCounts toolLine;
    std::vector<double> exchange; // ms: request sent -> its good reply shown
    std::vector<double> idle;     // ms: good reply shown -> next request sent

    // The libmodbus master.
    double masterSeconds = 0;
    int masterReads = 0;   // modbus_read_registers that returned all 19 registers
    int masterErrors = 0;
    SimLineCounts masterLine;

    double toolPerSecond() const { return toolSeconds > 0 ? toolReplies / toolSeconds : 0; }
    double masterPerSecond() const { return masterSeconds > 0 ? masterReads / masterSeconds : 0; }
};

// Runs the event loop as the application does, for that long.
void RunEventLoopFor(int milliseconds);

// Runs both phases on one simulator at `baud`, `seconds` each; the window polls every `intervalMs`.
PacedSimResult MeasurePacedSim(int baud, int seconds, int intervalMs);
