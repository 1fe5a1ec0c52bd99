#pragma once

#include "cli/lineuse/LineOptions.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

// km7420t-cli scan: finds the boards on a line whose baud rate or address nobody remembers.
class ScanCommand
{
public:
    struct Options {
        LineOptions line;          // every rate unless --baud named one
        std::vector<int> stations; // to sweep at each rate, in order, each once; empty: the query only
        std::chrono::milliseconds sweepTimeout{50};
    };
    // Reads the command line into `options` without touching the line. Returns an exit status when the
    // command is over already (0 after --help, 2 after a usage error, with its message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
