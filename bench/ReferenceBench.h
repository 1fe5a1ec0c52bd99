#pragma once

// The tool and the command line set beside the least a program does for the same job, every figure
// measured in the same run as its reference, the two taking turns, round after round (medians of the
// rounds are printed): polling CPU of the window and of `km7420t-cli watch` against a minimal Qt poller
// and a libmodbus loop on paced simulators, reply -> grid against a libmodbus master's one way on a
// pseudo-terminal, a one-shot `km7420t-cli read` against a one-shot libmodbus read, and the start of the
// window against a plain QMainWindow with a serial port.

#include <QString>

#include <functional>
#include <utility>

struct ReferenceSettings {
    int rounds = 3;
    int cpuSeconds = 60;  // each polling run
    int reads = 1000;     // reply -> grid, each round
    int runs = 15;        // one-shot reads and starts, each round, of each program
    QString tool, probe, cli;
    // The window's reply -> grid (p50, p99 in ms) over `reads` single reads, measured in this process.
    std::function<std::pair<double, double>(int reads)> windowLatency;
};

// Runs the rounds and prints the table; false when a program could not be run.
bool RunAgainstReferences(const ReferenceSettings& settings);
