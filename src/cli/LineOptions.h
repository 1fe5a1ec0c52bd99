#pragma once

#include "protocol/ReplyRules.h"

#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

// The options every subcommand shares: which port, at which speed, which station, how long the board
// is given to answer and how often an unanswered request is sent again.
class LineOptions
{
public:
    enum class Bauds {
        One,      // --baud N only
        OneOrAll, // --baud N or --baud all (the scan)
    };

    static void addTo(QCommandLineParser& parser, Bauds bauds = Bauds::One);
    // Reads the options of a parsed command line; false with a message for a value out of its range.
    bool read(const QCommandLineParser& parser, Bauds bauds, QString& error);

    QString port = QStringLiteral("COM1"); // as given: "COMn" or a device path
    int comPort = 1;                       // n of COMn; 0 when a device path was given
    QString devicePath;
    std::vector<int> bauds{9600}; // one rate, or the five for --baud all
    bool baudGiven = false;
    std::uint8_t station = 1;
    std::chrono::microseconds turnaround = km::kBoardTurnaround;
    int retries = 0;

    int baud() const { return bauds.front(); }
};
