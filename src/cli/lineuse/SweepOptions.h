#pragma once

#include "cli/lineuse/CommandParser.h"

#include <QString>

#include <chrono>
#include <vector>

// The station sweep's options, as scan and doctor take them: --stations LIST and --sweep-timeout DURATION.
struct SweepOptions {
    std::vector<int> stations; // in the order given, each once; empty when --stations was not given
    std::chrono::milliseconds timeout{50};

    // `defaultStations` empty: no sweep unless --stations is given.
    static void addTo(CommandParser& command, const QString& stationsHelp, const QString& defaultStations = {});
    // False with the usage error's text in `error`.
    bool read(const QCommandLineParser& parser, QString& error);
};
