#include "cli/procedures/StationSweep.h"

#include "cli/lineuse/RequestFrames.h"
#include "cli/system/Console.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

StationSweep::Heard StationSweep::HeardIn(const BoardAnswer& answer)
{
    if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception || answer.late())
        return Heard::Board;
    return answer.bytes.isEmpty() ? Heard::Nothing : Heard::Garbled;
}

int StationSweep::AnsweringStation(const BoardAnswer& answer)
{
    if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception)
        return answer.byteAt(0);
    if (answer.late() && !answer.lateBytes.isEmpty())
        return static_cast<std::uint8_t>(answer.lateBytes.at(0));
    return -1;
}

QString StationSweep::ProgressText(int station, int done, int total, int found, std::chrono::milliseconds elapsed)
{
    QString text = QStringLiteral("station ") + QString::number(station) + QStringLiteral(" (") +
                   QString::number(done) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral("), ") +
                   QString::number(found) + QStringLiteral(" found");
    // The stations before this one tell how long each takes; the first has nothing to go by.
    if (done > 1) {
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
        for (const int late : answer.lateStations)
            if (late != station &&
                std::find(sweep.stations.begin(), sweep.stations.end(), late) != sweep.stations.end() &&
                std::find(outcome.boards.begin(), outcome.boards.end(), late) == outcome.boards.end()) {
                outcome.boards.push_back(late);
                outcome.lateBoards.push_back(late);
            }
        if (answer.portLost && !answer.ok()) {
            outcome.portLost = true;
            break;
        }
    }
    // The answers that come after the sweep's last probe, within the line's hold, still count.
    for (const int late : link.finish())
        if (std::find(sweep.stations.begin(), sweep.stations.end(), late) != sweep.stations.end() &&
            std::find(outcome.boards.begin(), outcome.boards.end(), late) == outcome.boards.end()) {
            outcome.boards.push_back(late);
            outcome.lateBoards.push_back(late);
        }
    std::sort(outcome.boards.begin(), outcome.boards.end(), [&](int a, int b) {
        return std::find(sweep.stations.begin(), sweep.stations.end(), a) <
               std::find(sweep.stations.begin(), sweep.stations.end(), b);
    });
    return outcome;
}
