/*
 * Looks for boards by asking at one baud rate after another: first the address query, then, when
 * stations were given, one read per station. parse settles the rates, the stations and the sweep
 * deadline; run loops over them with a single link that is opened anew at each rate. Boards that
 * answer pass through `report`, which drops repeats, and the set it fills decides the exit code at
 * the end. Ctrl-C is noticed between requests and leaves the loops in order, so what was found so
 * far still counts.
 */
#include "cli/ScanCommand.h"

#include "board/BoardMap.h"
#include "cli/BoardLink.h"
#include "cli/BoardRequests.h"
#include "cli/CommandParser.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/StopSignal.h"
#include "cli/SweepOptions.h"

#include <QCoreApplication>

#include <optional>
#include <set>
#include <utility>
#include <vector>

std::optional<int> ScanCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("scan"), QString(),
        QStringLiteral("Finds boards on the line: at each baud rate, the address query (a read "
                       "sent to station 250, which a board answers under its own address), "
                       "then, with --stations, a read sent to each station with a short "
                       "deadline (use it when several boards share the line, whose answers "
                       "to the query collide). Prints every board that answered: its address "
                       "and baud rate."),
        LineOptions::Bauds::OneOrAll);
    SweepOptions::addTo(command, QStringLiteral("Stations to sweep at each rate, such as 1-247 or 1-10,37."));
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("scan takes no arguments"));
    SweepOptions sweep;
    QString error;
    if (!sweep.read(command.parser(), error))
        return command.usageError(error);

    options.line = command.line();
    // LineOptions starts with 9600 alone, so a scan without --baud has to be widened here to the
    // rates in board::kBaudRates; an explicit --baud 9600 keeps the scan to that one.
    if (!options.line.baudGiven)
        options.line.bauds.assign(board::kBaudRates.begin(), board::kBaudRates.end());
    options.stations = sweep.stations;
    options.sweepTimeout = sweep.timeout;
    return std::nullopt;
}

int ScanCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const LineOptions& line = options.line;
    const std::vector<int>& stations = options.stations;
    const std::chrono::milliseconds sweepTimeout = options.sweepTimeout;

    StopSignal stop;
    BoardLink link(line);
    std::set<std::pair<int, int>> found; // (address, baud)
    const auto report = [&](int address, int baud, const QString& how) {
        // The query and the sweep can reach the same board: one at address 5 that the query found
        // at 9600 is not printed again when the sweep gets to station 5. The pair is the key, so
        // address 5 at another rate counts as a new find.
        if (!found.insert({address, baud}).second)
            return;
        Console::endLive();
        Console::out(QStringLiteral("address %1 at %2 baud (%3)\n").arg(address).arg(baud).arg(how));
    };

    std::vector<int> tried; // the rates asked at, for a scan that Ctrl-C cut short
    for (const int baud : line.bauds) {
        QCoreApplication::processEvents(); // a Ctrl-C between two rates
        if (stop.requested())
            break;
        tried.push_back(baud);
        if (!BoardRequests::open(link, baud))
            return kExitNoAnswer;
        Console::live(QStringLiteral("scan: %1 baud, address query").arg(baud));
        // A good answer and a refusal both carry the board's address in their first byte, so both
        // count as a find; other bytes only hint at a collision and lead to a note. Silence, with
        // no bytes at all, is passed over without a word.
        const BoardAnswer query = link.ask(km::AddressReadHeader());
        if (query.ok())
            report(query.byteAt(0), baud, QStringLiteral("address query"));
        else if (query.verdict.status == km::ReplyStatus::Exception)
            report(query.byteAt(0), baud, QStringLiteral("address query refused: %1").arg(query.status()));
        else if (!query.bytes.isEmpty())
            // Every board on the line answers station 250 at once, and their answers collide.
            Console::note(QStringLiteral("at ") + QString::number(baud) +
                          QStringLiteral(" baud the address query got a garbled answer (") + query.status() +
                          QStringLiteral("): several boards may be on the line") +
                          (stations.empty() ? QStringLiteral("; sweep the stations with --stations 1-247")
                                            : QStringLiteral("; the sweep asks each station alone")));

        int done = 0;
        // With no stations this loop does nothing, and the query alone decides what is found at
        // this rate.
        for (const int station : stations) {
            QCoreApplication::processEvents(); // a Ctrl-C between two requests
            // Leaves only the station loop; the test at the top of the rate loop then keeps any
            // further rate from being tried.
            if (stop.requested())
                break;
            ++done;
            Console::live(QStringLiteral("scan: %1 baud, station %2 (%3 of %4), %5 found")
                              .arg(baud)
                              .arg(station)
                              .arg(done)
                              .arg(stations.size())
                              .arg(found.size()));
            // Reads a single register, which is enough to show that a board is there. The sweep
            // has its own deadline because silent stations add up: 1-247 at five rates makes 1235
            // requests, before any retries.
            const BoardAnswer answer = link.ask(km::MeasurementReadHeader(std::uint8_t(station), 0x03, 0, 1),
                                                sweepTimeout, line.retries);
            // A refusal is an answer too: a board is there. The station byte is the board's own address,
            // also when the sweep passes station 250, the address query's.
            if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception)
                report(answer.byteAt(0), baud, QStringLiteral("station sweep"));
            else if (!answer.bytes.isEmpty())
                // Something answered, garbled: two boards on this address answering at once, or noise.
                Console::note(QStringLiteral("station ") + QString::number(station) + QStringLiteral(" at ") +
                              QString::number(baud) + QStringLiteral(" baud: a garbled answer (") +
                              answer.status() +
                              QStringLiteral("): two boards on this address? (a possible address clash)"));
        }
        if (query.portLost)
            break;
    }
    link.close();
    Console::endLive();
    if (stop.requested())
        Console::error(QStringLiteral("scan stopped"));
    // A stopped scan that found at least one board still returns kExitOk; the message above is its
    // only trace.
    if (found.empty()) {
        // Names the rates in `tried`, not those on the command line: a scan of five rates stopped
        // during the second reports two. The list is empty when Ctrl-C came before the first.
        QStringList rates;
        for (const int baud : tried)
            rates << QString::number(baud);
        Console::error(QStringLiteral("no board answered on ") + link.portName() +
                       (rates.isEmpty() ? QStringLiteral(" (no rate was tried)")
                                        : QStringLiteral(" at ") + rates.join(QStringLiteral(", ")) +
                                              QStringLiteral(" baud")));
        return kExitNoAnswer;
    }
    return kExitOk;
}
