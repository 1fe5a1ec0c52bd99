#pragma once

#include "line/LineTarget.h"
#include "protocol/ReplyRules.h"

#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

// The options every subcommand shares: which port, at which speed, which station, how long the board
// is given to answer and how often an unanswered request is sent again. It holds what the user gave;
// what follows from it (what the port names, the first station) is worked out when asked, so that a
// port changed later (an adapter's stable name) changes everything that follows from it.
class LineOptions
{
public:
    enum class Bauds {
        One,      // --baud N only
        OneOrAll, // --baud N or --baud all (the scan)
    };

    // `station` false: a command that takes no --station (it finds or is told its stations otherwise).
    static void addTo(QCommandLineParser& parser, Bauds bauds = Bauds::One, bool station = true);
    // Reads the options of a parsed command line; false with a message for a value out of its range.
    bool read(const QCommandLineParser& parser, Bauds bauds, QString& error);

    QString port = QStringLiteral("COM1"); // as given: "COMn", a device path or a converter's URL
    std::vector<int> bauds{9600}; // one rate, or the five for --baud all
    bool baudGiven = false;
    std::vector<std::uint8_t> stations{1}; // read and watch take several: "1,2,7", "1-4"
    bool stationList = false;          // set before read(): the command takes several stations
    bool stationTaken = true;          // set before read(): the command takes --station at all
    std::chrono::microseconds turnaround = km::kBoardTurnaround;
    bool timeoutGiven = false; // --timeout then covers the network's share too, on a converter
    int retries = 0;
    bool trace = false; // every frame to standard error

    int baud() const { return bauds.front(); }
    // The first of the stations.
    std::uint8_t station() const { return stations.front(); }
    // What the port names (a COM name, a device, a converter's URL); a default target when it names
    // nothing, which read() has refused already.
    LineTarget target() const;
    // n of COMn; 0 otherwise.
    int comPort() const;
    // The device path when one was given; empty otherwise.
    QString devicePath() const;

private:
    bool readStations(const QCommandLineParser& parser, QString& error);
};
