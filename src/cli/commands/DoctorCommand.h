#pragma once

#include "cli/lineuse/LineOptions.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

// km7420t-cli doctor: finds out, step by step, why a board does not answer (the port, the rate, the
// address, an echoing adapter, several boards, a gateway), one finding a line in a technician's words,
// and ends with the one command line that reads the board.
class DoctorCommand
{
public:
    struct Options {
        LineOptions line;          // the rate given is asked first, the others after
        std::vector<int> stations; // swept when the address query fails
        std::chrono::milliseconds sweepTimeout{50};
    };
    static std::optional<int> parse(const QStringList& arguments, Options& options);
    static int run(const QStringList& arguments);
};
