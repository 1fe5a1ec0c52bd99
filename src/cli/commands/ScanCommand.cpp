/*
 * Searches the line for boards, rate by rate: the port is opened at a rate, the address query is
 * sent, and then the chosen stations are swept. Both steps report through the same closure, whose
 * set of address and rate pairs keeps a board from being printed twice at one rate. Converters
 * change the course: their serial rate cannot be set from here, so the rates shrink to one pass,
 * and a gateway that hides the address makes the query tell only that some board is there. The
 * exit status depends on whether any address was found, not on how far the scan got.
 */
#include "cli/commands/ScanCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/SweepOptions.h"
#include "cli/procedures/StationSweep.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/StopSignal.h"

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
        LineOptions::Bauds::OneOrAll,
        QStringLiteral("it finds the boards' stations itself (--stations names the stations it sweeps)"));
    SweepOptions::addTo(command, QStringLiteral("Stations to sweep at each rate, such as 1-247 or 1-10,37."));
    // Ties the two options together: a sweep timeout without stations would have nothing to act
    // on, since the sweep is what uses it.
    command.needs(QStringLiteral("sweep-timeout"), QStringLiteral("stations"),
                  QStringLiteral("without it the scan asks only the address query"));
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("scan takes no arguments"));
    SweepOptions sweep;
    QString error;
    if (!sweep.read(command.parser(), error))
        return command.usageError(error);

    options.line = command.line();
    // Only a missing --baud widens the search to every rate the board knows; a rate that was given
    // is kept as parsed.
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
    link.setStop(&stop);
    // The rate is part of the key, so a board heard at two rates is listed for both, while the
    // query and the sweep finding address 5 at 9600 give one line.
    std::set<std::pair<int, int>> found; // (address, baud)
    bool converter = false;              // the rates are the converter's business, not the tool's
    bool hidden = false;                 // a board answered through a gateway that hides its address
    const auto rateText = [&](int baud) {
        return converter ? QStringLiteral("at the converter's rate") : QStringLiteral("at %1 baud").arg(baud);
    };
    // The same choice as rateText without the word "at", for the progress line and the sweep's
    // label. Both closures read converter by reference, so they follow it when it changes inside
    // the loop.
    const auto liveRate = [&](int baud) {
        return converter ? QStringLiteral("the converter's rate") : QStringLiteral("%1 baud").arg(baud);
    };
    // True for a board not reported before.
    const auto report = [&](int address, int baud, const QString& how) {
        // insert tells in its second member whether the pair was new. The sweep's callback passes
        // this result on, so a repeat does not count as a find there.
        if (!found.insert({address, baud}).second)
            return false;
        Console::endLive();
        Console::out(QStringLiteral("address %1 %2 (%3)\n").arg(address).arg(rateText(baud), how));
        return true;
    };
    // Through a Modbus TCP gateway an answer to station 250 comes back under unit 250, whoever answered.
    const auto hiddenAnswer = [&] {
        // Said once for the whole scan, though both the query and a sweep that includes station
        // 250 can lead here.
        if (hidden)
            return;
        hidden = true;
        Console::endLive();
        Console::note(stations.empty() ? QStringLiteral("a board answered the address query, but its answer does "
                                                        "not tell the address: ") +
                                             FailureText::GatewayHidesAddress(link)
                                       : QStringLiteral("a board answered the address query, but through a Modbus "
                                                        "TCP gateway its answer does not tell the address; the "
                                                        "sweep asks each station"));
    };

    std::vector<int> bauds = line.bauds;
    std::vector<int> tried; // the rates asked at, for a scan that Ctrl-C cut short
    // Goes by index because the list itself may be replaced during the first pass; a range-for
    // would be left with iterators into the old contents.
    for (std::size_t b = 0; b < bauds.size(); ++b) {
        const int baud = bauds[b];
        QCoreApplication::processEvents(); // a Ctrl-C between two rates
        if (stop.requested())
            break;
        tried.push_back(baud);
        // A port that does not open ends the whole scan, not just this rate. OpenOrSay has told
        // the reason by then, so nothing is added here.
        if (!FailureText::OpenOrSay(link, baud))
            return kExitNoAnswer;
        if (b == 0 && link.throughConverter()) {
            // The converter's serial side runs at the rate it was set to; from the network every rate
            // would ask the same board at that one rate. One pass, with the rate given or the default
            // for the deadline's wire time.
            converter = true;
            // A single rate given by the user is kept; with the full list there is no one rate to
            // prefer, so the default of LineOptions is taken. Replacing bauds by one element also
            // ends the loop after this pass.
            const int rate = line.baudGiven && bauds.size() == 1 ? baud : LineOptions().baud();
            bauds = {rate};
            tried = {rate};
            Console::note(link.portName() +
                          QStringLiteral(" is a converter: its serial side sets the baud rate, which the tool "
                                         "cannot change from the network, so the scan asks once; set the "
                                         "converter to the board's rate"));
            if (!FailureText::OpenOrSay(link, rate))
                return kExitNoAnswer;
        }
        // Read again from the list because baud still holds the rate from before a converter
        // replaced it.
        const int at = bauds[b];
        Console::live(QStringLiteral("scan: %1, address query").arg(liveRate(at)));
        const BoardAnswer query = link.ask(km::AddressReadHeader());
        // A refusal is a board's answer; a gateway's own exception says no board answered behind it.
        const bool refused = query.verdict.status == km::ReplyStatus::Exception &&
                             StationSweep::HeardIn(query) == StationSweep::Heard::Board;
        const bool answered = query.ok() || refused;
        // The hidden address has to be tested first, or the unit id 250 would be reported as a
        // board's address. After that, a good answer and a refusal both carry the board's address
        // in byte 0, as Modbus RTU frames do. What is left with bytes but no exception is garbled;
        // silence and a gateway's own exception print nothing.
        if (answered && link.hidesBoardAddress())
            hiddenAnswer();
        else if (query.ok())
            report(query.byteAt(0), at, QStringLiteral("address query"));
        else if (refused)
            report(query.byteAt(0), at, QStringLiteral("address query refused: %1").arg(query.status()));
        else if (!query.bytes.isEmpty() && query.verdict.status != km::ReplyStatus::Exception)
            // Every board on the line answers station 250 at once, and their answers collide.
            Console::note(QStringLiteral("%1 the address query got a garbled answer (").arg(rateText(at)) +
                          query.status() + QStringLiteral("): ") + FailureText::CollisionHint(!stations.empty()));

        StationSweep::Sweep sweep;
        sweep.stations = stations;
        sweep.timeout = sweepTimeout;
        sweep.retries = line.retries;
        sweep.label = QStringLiteral("scan: ") + liveRate(at);
        // Taken after the address query, so a board it has just reported is included in the count.
        sweep.foundBefore = int(found.size());
        const StationSweep::Outcome swept = StationSweep::Run(link, sweep, [&](int station, const BoardAnswer& answer) {
            // A refusal is an answer too: a board is there. The station byte is the board's own address,
            // also when the sweep passes station 250, the address query's, except through a gateway.
            const StationSweep::Heard heard = StationSweep::HeardIn(answer);
            // Station 250 can be part of the swept range. Behind a gateway that hides addresses
            // its answer says no more than the address query did, so it goes the same way and is
            // not a find.
            if (heard == StationSweep::Heard::Board && station == km::kAddressReadStation && link.hidesBoardAddress())
                hiddenAnswer();
            else if (heard == StationSweep::Heard::Board)
                return report(StationSweep::AnsweringStation(answer), at,
                              answer.late() ? QStringLiteral("station sweep, answered late: ") + answer.lateText()
                                            : QStringLiteral("station sweep"));
            else if (heard == StationSweep::Heard::Garbled)
                // Something answered, garbled: two boards on this address answering at once, or noise.
                Console::note(QStringLiteral("station ") + QString::number(station) + QLatin1Char(' ') +
                              rateText(at) + QStringLiteral(": a garbled answer (") + answer.status() +
                              QStringLiteral("): two boards on this address? (a possible address clash)"));
            return false;
        });
        // These answers were matched to a station only after the callback could see them, so they
        // are reported here; the set drops those already printed.
        for (const int late : swept.lateBoards)
            report(late, at,
                   link.hidesBoardAddress()
                       ? QStringLiteral("station sweep, answered late under its own transaction id")
                       : QStringLiteral("station sweep, answered late, while the line was held after it"));
        // The remaining rates are useless once the port is gone, yet the closing part still runs,
        // so boards found before that count.
        if (query.portLost)
            break;
    }
    link.close();
    Console::endLive();
    if (stop.requested())
        Console::error(QStringLiteral("scan stopped"));
    // A stopped scan comes here too, so with at least one address found it still returns kExitOk,
    // after the message that it was stopped.
    if (found.empty()) {
        QStringList rates;
        for (const int baud : tried)
            rates << QString::number(baud);
        // An answer without an address still ends in kExitNoAnswer, because it gives the user no
        // station to read from; the message keeps it apart from a silent line.
        if (hidden)
            Console::error(QStringLiteral("a board answered on ") + link.portName() +
                           QStringLiteral(", but its address is not known (the gateway answers under the "
                                          "station asked)"));
        else
            Console::error(QStringLiteral("no board answered on ") + link.portName() +
                           (rates.isEmpty() ? QStringLiteral(" (no rate was tried)")
                            : converter     ? QStringLiteral(" at the converter's rate")
                                            : QStringLiteral(" at ") + rates.join(QStringLiteral(", ")) +
                                                  QStringLiteral(" baud")));
        return kExitNoAnswer;
    }
    return kExitOk;
}
