/*
 * Asks a list of stations one after another for a single register and collects those that answer.
 * Run leaves it to the caller's callback to decide whether an answer counts as a board; HeardIn
 * and AnsweringStation interpret an answer for such callers. Answers that arrive while another
 * station is being asked go through Outcome::tookLate, which keeps each station from being listed
 * twice.
 */
#include "cli/procedures/StationSweep.h"

#include "cli/lineuse/RequestFrames.h"
#include "cli/system/Console.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace
{

// Modbus exceptions 10 and 11 are a gateway's: its path to the line is down, or the station asked did not
// respond behind it.
bool GatewaysOwn(const BoardAnswer& answer)
{
    return answer.verdict.status == km::ReplyStatus::Exception &&
           (answer.verdict.exceptionCode == 0x0A || answer.verdict.exceptionCode == 0x0B);
}

bool Has(const std::vector<int>& stations, int station)
{
    return std::find(stations.begin(), stations.end(), station) != stations.end();
}

} // namespace

// The gateway test has to come first, because a gateway's exception has the same status as a
// board's refusal and would otherwise count as a board.
StationSweep::Heard StationSweep::HeardIn(const BoardAnswer& answer)
{
    if (GatewaysOwn(answer))
        return Heard::Nothing;
    if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception || answer.late())
        return Heard::Board;
    return answer.bytes.isEmpty() ? Heard::Nothing : Heard::Garbled;
}

int StationSweep::AnsweringStation(const BoardAnswer& answer)
{
    if (GatewaysOwn(answer))
        return -1;
    if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception)
        return answer.byteAt(0);
    // The cast keeps the station positive where char is signed: byte 0xC8 is station 200, not -56.
    if (answer.late() && !answer.lateBytes.isEmpty())
        return static_cast<std::uint8_t>(answer.lateBytes.at(0));
    return -1;
}

void StationSweep::Outcome::tookLate(const Sweep& sweep, int station)
{
    // A station outside the sweep goes to lateBefore and never to boards, so every entry in boards
    // can be found in sweep.stations when Run sorts.
    if (!Has(sweep.stations, station)) {
        if (!Has(lateBefore, station))
            lateBefore.push_back(station);
    } else if (!Has(boards, station)) {
        boards.push_back(station);
        lateBoards.push_back(station);
    }
}

QString StationSweep::ProgressText(int station, int done, int total, int found, std::chrono::milliseconds elapsed)
{
    QString text = QStringLiteral("station ") + QString::number(station) + QStringLiteral(" (") +
                   QString::number(done) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral("), ") +
                   QString::number(found) + QStringLiteral(" found");
    // The stations before this one tell how long each takes; the first has nothing to go by.
    if (done > 1) {
        // The current station counts as still to do, so done - 1 stations set the pace for total -
        // done + 1. At station 12 of 247 after 400 ms: 400 * 236 / 11 = 8581 ms, rounded up to 9
        // s.
        const long long left = elapsed.count() * (total - done + 1) / (done - 1);
        const long long seconds = (left + 999) / 1000;
        text += QStringLiteral(", about ") +
                (seconds < 120 ? QString::number(seconds) + QStringLiteral(" s")
                               : QString::number((seconds + 59) / 60) + QStringLiteral(" min")) +
                QStringLiteral(" left");
    }
    return text;
}

StationSweep::Outcome StationSweep::Run(BoardLink& link, const Sweep& sweep,
                                        const std::function<bool(int station, const BoardAnswer&)>& each)
{
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    const int total = int(sweep.stations.size());
    // One station after another: a silent miss holds the line for nothing, the next answer carries its own
    // station.
    link.setSweeping(true);
    // Ends sweeping mode on every way out, even if the callback throws. It lives to the end of the
    // function, so link.finish() below still runs in sweeping mode.
    const struct Restore {
        BoardLink& link;
        ~Restore() { link.setSweeping(false); }
    } restore{link};
    for (const int station : sweep.stations) {
        QCoreApplication::processEvents(); // a Ctrl-C between two requests
        if (link.stopAsked()) {
            outcome.stopped = true;
            break;
        }
        ++outcome.asked;
        Console::live(sweep.label + QStringLiteral(", ") +
                      ProgressText(station, outcome.asked, total, sweep.foundBefore + int(outcome.boards.size()),
                                   std::chrono::milliseconds(clock.elapsed())));
        const BoardAnswer answer =
            link.ask(RequestFrames::OneRegisterRead(std::uint8_t(station)), sweep.timeout, sweep.retries);
        if (each(station, answer))
            outcome.boards.push_back(station);
        // The station just asked is skipped, since the callback has already judged its answer.
        for (const int late : answer.lateStations)
            if (late != station)
                outcome.tookLate(sweep, late);
        // Checked after the callback and the late stations, so whatever came with the last
        // exchange still counts.
        if (answer.portLost && !answer.ok()) {
            outcome.portLost = true;
            break;
        }
    }
    // The answers that come after the sweep's last probe, within the line's hold, still count.
    for (const int late : link.finish())
        outcome.tookLate(sweep, late);
    // Late boards were appended when they were heard, so the list is put back into the order of
    // asking.
    std::sort(outcome.boards.begin(), outcome.boards.end(), [&](int a, int b) {
        return std::find(sweep.stations.begin(), sweep.stations.end(), a) <
               std::find(sweep.stations.begin(), sweep.stations.end(), b);
    });
    return outcome;
}
