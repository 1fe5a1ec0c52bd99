/*
 * Polls one board at an interval and reports what came back. The options are checked first, then
 * the log and the port are opened, and only then does the loop start. Each poll becomes a
 * WatchSample that goes to the log, the summary, the live line and, for a picture, a list kept in
 * memory. The loop ends on a signal, the count, the time limit or a lost port; each of these leads
 * to the same closing steps, which print the summary and draw the picture.
 */
#include "cli/WatchCommand.h"

#include "board/BoardMap.h"
#include "cli/BoardLink.h"
#include "cli/BoardRequests.h"
#include "cli/CommandParser.h"
#include "cli/Console.h"
#include "cli/Duration.h"
#include "cli/ExitCode.h"
#include "cli/StopSignal.h"
#include "cli/TrendPicture.h"
#include "cli/WatchLog.h"
#include "cli/WatchSummary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <limits>
#include <optional>

namespace {

// Waits `ms`, or less when a stop is asked for.
void Wait(qint64 ms, StopSignal& stop)
{
    // A stop already asked for must be caught here: stopRequested() is emitted once, so a loop
    // started after it would sit out the whole wait. A due time already past gives a negative `ms`
    // and returns at once.
    if (ms <= 0 || stop.requested())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&stop, &StopSignal::stopRequested, &loop, &QEventLoop::quit);
    // QTimer counts in int milliseconds, so the wait is capped at 2147483647 ms, about 24.8 days,
    // before the cast could overflow.
    timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    loop.exec();
}

QString LiveText(const WatchSample& last, const WatchSummary& summary)
{
    QStringList values;
    for (int s = 0; s < WatchSample::kSeries; ++s) {
        // The series are the first kSeries board positions, in the same order as sample.values;
        // run() fills them by the same index.
        const board::Position& position = board::Positions()[std::size_t(s)];
        // A miss keeps the units and shows -- for each value, so an old reading is not taken for a
        // current one; its status follows at the end of the line.
        values << (last.ok() ? QStringLiteral("%1 %2")
                                   .arg(last.values[std::size_t(s)], 0, 'f', position.decimals)
                                   .arg(QString::fromUtf8(position.unit))
                             : QStringLiteral("-- %1").arg(QString::fromUtf8(position.unit)));
    }
    return QStringLiteral("%1  %2 | %3 replies, %4 misses%5")
        .arg(last.time.toString(QStringLiteral("HH:mm:ss")), values.join(QStringLiteral("  ")))
        .arg(summary.replies())
        .arg(summary.misses())
        .arg(last.ok() ? QString() : QStringLiteral(" (last: %1)").arg(last.status));
}

std::optional<QSize> ParseSize(const QString& text)
{
    // Five digits at most keep toInt() well inside its range. 1200x800 passes; 300x800 has the
    // right form but is refused below for its width, and 12000x800 for being over 10000.
    static const QRegularExpression form(QStringLiteral(R"(^(\d{2,5})x(\d{2,5})$)"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() < TrendPicture::kSmallest.width() || size.height() < TrendPicture::kSmallest.height() ||
        size.width() > 10000 || size.height() > 10000)
        return std::nullopt;
    return size;
}

} // namespace

// Returns an exit status when the command is over already and nullopt when the watch should go on.
// `options` is filled at the very end, so a refused command line leaves it as it was. The port is
// not touched here.
std::optional<int> WatchCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("watch"), QString(),
        QStringLiteral("Reads the board's 19 registers at an interval until --duration or "
                       "--count is reached or Ctrl-C is pressed. On a terminal a live line "
                       "shows the latest values and the replies and misses; --csv logs every "
                       "poll (ISO 8601 time, the values, a status); at the end a summary is "
                       "printed and --plot draws temperature, humidity and CO2 over time. "
                       "A poll waits for the one before it: an interval shorter than the "
                       "exchange, 0 included, polls as fast as the line allows."));
    command.addOption({QStringLiteral("interval"),
                       QStringLiteral("Time from poll to poll (ms, s, min, h; default 1s)."),
                       QStringLiteral("duration"), QStringLiteral("1s")});
    command.addOption({QStringLiteral("duration"), QStringLiteral("Stop after this long (ms, s, min, h)."),
                       QStringLiteral("duration")});
    command.addOption(
        {QStringLiteral("count"), QStringLiteral("Stop after this many polls."), QStringLiteral("N")});
    command.addOption({QStringLiteral("csv"), QStringLiteral("Log every poll to this CSV file (replaced)."),
                       QStringLiteral("file")});
    command.addOption({QStringLiteral("plot"),
                       QStringLiteral("Draw the trend picture into this PNG file at the end."),
                       QStringLiteral("file.png")});
    command.addOption({QStringLiteral("plot-size"),
                       QStringLiteral("Size of the picture in pixels (default %1x%2).")
                           .arg(TrendPicture::kDefaultSize.width())
                           .arg(TrendPicture::kDefaultSize.height()),
                       QStringLiteral("WxH")});
    if (const auto done = command.parse(arguments))
        return *done;
    QCommandLineParser& parser = command.parser();
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("watch takes no arguments"));

    const auto interval = ParseDuration(parser.value(QStringLiteral("interval")));
    if (!interval)
        return command.usageError(
            QStringLiteral("--interval takes a duration such as 1s or 500ms, not \"%1\"")
                .arg(parser.value(QStringLiteral("interval"))));
    // Stays empty without --duration, which run() takes as no time limit.
    std::optional<std::chrono::milliseconds> duration;
    if (parser.isSet(QStringLiteral("duration"))) {
        duration = ParseDuration(parser.value(QStringLiteral("duration")));
        // A duration of zero would end the watch before its first poll, so it is refused; an
        // interval of zero passes the check above and means polling without a pause.
        if (!duration || duration->count() == 0)
            return command.usageError(
                QStringLiteral("--duration takes a duration such as 8h or 90s, not \"%1\"")
                    .arg(parser.value(QStringLiteral("duration"))));
    }
    // 0 stands for no limit, so a typed 0 is refused instead of being taken for an endless watch.
    long long count = 0;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        if (!ok || count < 1)
            return command.usageError(QStringLiteral("--count takes a whole number from 1, not \"%1\"")
                                          .arg(parser.value(QStringLiteral("count"))));
    }
    if (duration && count > 0)
        return command.usageError(QStringLiteral("give --duration or --count, not both"));
    const QString plotPath = parser.value(QStringLiteral("plot"));
    QSize plotSize = TrendPicture::kDefaultSize;
    if (parser.isSet(QStringLiteral("plot-size"))) {
        const auto size = ParseSize(parser.value(QStringLiteral("plot-size")));
        if (!size)
            return command.usageError(
                QStringLiteral("--plot-size takes WIDTHxHEIGHT from %1x%2, such as 1200x800")
                    .arg(TrendPicture::kSmallest.width())
                    .arg(TrendPicture::kSmallest.height()));
        plotSize = *size;
    }
    if (!plotPath.isEmpty() && !plotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return command.usageError(QStringLiteral("--plot writes a PNG file: give a name ending in .png"));
    // The picture is drawn at the end of what may be a night's watch: a folder that cannot take it is told
    // now.
    if (!plotPath.isEmpty()) {
        // A bare name such as night.png resolves to the current folder, so that folder is checked
        // too.
        const QFileInfo folder(QFileInfo(plotPath).absolutePath());
        if (!folder.isDir() || !folder.isWritable())
            return command.usageError(
                QStringLiteral("cannot write the picture into %1").arg(folder.filePath()));
    }

    options.line = command.line();
    options.interval = *interval;
    options.duration = duration;
    options.count = count;
    options.csvPath = parser.value(QStringLiteral("csv"));
    options.plotPath = plotPath;
    options.plotSize = plotSize;
    return std::nullopt;
}

int WatchCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    WatchLog log;
    const QString& csvPath = options.csvPath;
    // Opened before the port, so a log that cannot be written ends the command before the board is
    // asked anything.
    if (!csvPath.isEmpty() && !log.open(csvPath))
        return CommandParser::usageError(
            QStringLiteral("watch"), QStringLiteral("cannot write %1: %2").arg(csvPath, log.errorString()));

    const LineOptions& line = options.line;
    const std::optional<std::chrono::milliseconds>& duration = options.duration;
    const long long count = options.count;
    const QString& plotPath = options.plotPath;
    BoardLink link(line);
    if (!BoardRequests::open(link, line.baud()))
        return kExitNoAnswer;

    // Made once the port is open: from here on a Ctrl-C leaves the loop in order, and the summary
    // and the picture still follow.
    StopSignal stop;
    WatchSummary summary;
    std::vector<WatchSample> samples;
    const km::RequestHeader read = BoardRequests::measurementRead(line.station);
    bool portLost = false;
    BoardAnswer latest; // the latest of the late answers, for the hint at the end
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0; // when the next poll is due, on the clock
    // -1 means no time limit, which is why the tests below ask for end >= 0 first.
    const qint64 end = duration ? duration->count() : -1;

    while (!stop.requested()) {
        // Misses count as polls too, so --count 10 ends after ten requests however many were
        // answered.
        if (count > 0 && summary.polls() >= count)
            break;
        if (end >= 0 && clock.elapsed() >= end)
            break;
        // Waits for the next poll or the end, whichever comes first. With an interval of 60 s and
        // a duration of 90 s, polls start at 0 and 60 s; the next is due at 120 s, so the wait is
        // cut to 90 s and the test after it ends the loop without a third poll.
        Wait(end >= 0 ? std::min(next, end) - clock.elapsed() : next - clock.elapsed(), stop);
        if (stop.requested() || (end >= 0 && clock.elapsed() >= end))
            break;

        // The adapter unplugged, or the line hung up, between two polls.
        if (!link.isOpen()) {
            portLost = true;
            Console::error(QStringLiteral("%1 went away").arg(link.portName()));
            break;
        }
        WatchSample sample;
        sample.time = QDateTime::currentDateTime();
        const BoardAnswer answer = link.ask(read);
        sample.status = answer.status();
        // Keeps the answer with the largest delay. The first late one is taken without comparing,
        // since `latest` has no delay to compare with until then.
        if (answer.late() && (!latest.late() || *answer.lateAfter > *latest.lateAfter))
            latest = answer;
        // Filled for a good answer only; otherwise the log gets a null pointer and writes empty
        // fields beside the status.
        std::optional<Reading> reading;
        if (answer.ok()) {
            reading.emplace(answer);
            for (int s = 0; s < WatchSample::kSeries; ++s)
                sample.values[std::size_t(s)] = reading->number(s);
        }
        // Called without asking for --csv: a log that was not opened drops the row.
        log.append(sample.time, reading ? &*reading : nullptr, sample.status);
        summary.add(sample);
        // Kept only for the picture, so a long watch without --plot does not grow in memory with
        // each poll.
        if (!plotPath.isEmpty())
            samples.push_back(sample);
        Console::live(LiveText(sample, summary));
        // Tested after the sample is logged and counted, so the poll during which the port was
        // lost still shows up in the log and the summary.
        if (answer.portLost) {
            portLost = true;
            Console::error(QStringLiteral("%1 went away").arg(link.portName()));
            break;
        }
        // A fixed cadence; a poll that ran late is followed at once by the next, never by two at a time.
        next += qint64(options.interval.count());
        // With an interval of 1000 ms, a poll due at 3000 that ends at 5200 would leave the next
        // one due at 4000. It is moved to 5200 and starts at once; the missed slots are dropped,
        // and the one after is due at 6200.
        if (next < clock.elapsed())
            next = clock.elapsed();
    }
    // The port is given back before the picture is drawn, as nothing below needs the board.
    link.close();
    Console::endLive();
    Console::out(summary.text());
    if (latest.late())
        Console::note(QStringLiteral("late answers: at the latest %1").arg(latest.lateText()));

    if (!plotPath.isEmpty()) {
        const QString title = QStringLiteral("KM7420T station %1 on %2 at %3 baud: %4 polls, %5 unanswered")
                                  .arg(line.station)
                                  .arg(line.port)
                                  .arg(line.baud())
                                  .arg(summary.polls())
                                  .arg(summary.misses());
        // By now the summary is printed and the log written, so a failed save costs the picture
        // alone, though it still decides the exit status.
        if (!TrendPicture::draw(samples, options.plotSize, title).save(plotPath, "PNG")) {
            Console::error(QStringLiteral("cannot write the picture %1").arg(plotPath));
            return kExitNoAnswer;
        }
    }
    // One reply is enough for success, whatever the number of misses, and a stop by signal does
    // not count against it. A lost port does, even after good replies.
    return summary.replies() > 0 && !portLost ? kExitOk : kExitNoAnswer;
}
