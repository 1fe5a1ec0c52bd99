#pragma once

#include "cli/procedures/WatchRun.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// km7420t-cli watch: polls the board at an interval, with a live line, a CSV log, a summary and a trend
// picture.
class WatchCommand
{
public:
    using Options = WatchPlan;
    // Reads the command line into `options` without touching the line or writing a file. Returns an exit
    // status when the command is over already (0 after --help, 2 after a usage error, with its message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
