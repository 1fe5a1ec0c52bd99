#pragma once

#include "cli/lineuse/LineOptions.h"
#include "cli/output/WatchLog.h"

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
    struct Options {
        LineOptions line;
        std::chrono::milliseconds interval{1000};
        std::optional<std::chrono::milliseconds> duration; // above 0 when given
        long long count = 0;                               // 0: no limit
        QString csvPath;                                   // empty: no log
        WatchLog::Mode csvMode = WatchLog::Mode::New;      // an existing log only with --append/--overwrite
        bool jsonl = false;                                // --format jsonl: one JSON object a poll
        QString plotPath;                                  // empty: none; else a .png, its folder writable
        QSize plotSize;
    };
    // Reads the command line into `options` without touching the line or writing a file. Returns an exit
    // status when the command is over already (0 after --help, 2 after a usage error, with its message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
