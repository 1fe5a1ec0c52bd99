#include "cli/commands/WatchCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/BoardRequests.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/Duration.h"
#include "cli/lineuse/TextScan.h"
#include "cli/output/PictureModule.h"
#include "cli/output/WatchLog.h"
#include "cli/output/WatchSummary.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/Platform.h"
#include "cli/system/PortSurvey.h"
#include "cli/system/StopSignal.h"
#include "line/ComName.h"
#include "trend/TrendLook.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <limits>
#include <map>
#include <optional>

namespace {

// Waits `ms`, or less when a stop is asked for. A timer holds at most 24 days: a longer wait (an interval
// of weeks) is made of several.
void Wait(qint64 ms, StopSignal& stop)
{
    QElapsedTimer waited;
    waited.start();
    while (ms - waited.elapsed() > 0 && !stop.requested()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&stop, &StopSignal::stopRequested, &loop, &QEventLoop::quit);
        timer.start(int(std::min<qint64>(ms - waited.elapsed(), std::numeric_limits<int>::max())));
        loop.exec();
    }
}

// The status of a poll that could not be made: the port had gone away and would not open again yet.
const QString& NoPort()
{
    static const QString word = QStringLiteral("no-port");
    return word;
}

QString LiveText(const TrendSample& last, const WatchSummary& summary)
{
    QStringList values;
    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const board::Position& position = board::Positions()[std::size_t(s)];
        values << (last.ok() ? QStringLiteral("%1 %2")
                                   .arg(last.values[std::size_t(s)], 0, 'f', position.decimals)
                                   .arg(QString::fromUtf8(position.unit))
                             : QStringLiteral("-- %1").arg(QString::fromUtf8(position.unit)));
    }
    return last.time.toString(QStringLiteral("HH:mm:ss")) +
           (last.station > 0 ? QStringLiteral(" station ") + QString::number(last.station) : QString()) +
           QStringLiteral("  ") +
           values.join(QStringLiteral("  ")) + QStringLiteral(" | ") +
           Console::counted(summary.replies(), "reply", "replies") + QStringLiteral(", ") +
           Console::counted(summary.misses(), "miss", "misses") +
           (last.ok() ? QString() : QStringLiteral(" (last: ") + last.status + QLatin1Char(')'));
}

// One poll as a line of JSON for --format jsonl: its time, station, status and the 19 values (null
// when it was not answered).
QString JsonLine(const TrendSample& sample, int station, const Reading* reading)
{
    return QStringLiteral("{\"time\": \"") + WatchLog::timestamp(sample.time) +
           QStringLiteral("\", \"station\": ") + QString::number(station) + QStringLiteral(", \"status\": \"") +
           sample.status + QStringLiteral("\", \"values\": ") +
           (reading ? reading->jsonValues() : QStringLiteral("null")) + QStringLiteral("}\n");
}

// "1", "1, 2, 7": the stations as the picture's title names them.
QString StationsText(const std::vector<std::uint8_t>& stations)
{
    QStringList names;
    for (const std::uint8_t s : stations)
        names << QString::number(s);
    return names.join(QStringLiteral(", "));
}

// Several boards: the totals, then each board's own summary.
QString StationSummaries(const WatchSummary& total, const std::map<int, WatchSummary>& byStation)
{
    QString out = total.text(true).section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n');
    for (const auto& [station, summary] : byStation)
        out += QStringLiteral("station ") + QString::number(station) + QStringLiteral(": ") + summary.text();
    return out;
}

std::optional<QSize> ParseSize(const QString& text)
{
    // WIDTHxHEIGHT, two to five digits each.
    const QString trimmed = text.trimmed();
    TextScan scan(trimmed);
    const int widthDigits = scan.digits(6);
    const QString width = scan.from(0);
    if (widthDigits < 2 || widthDigits > 5 || !scan.take(QLatin1String("x")))
        return std::nullopt;
    const int heightFrom = scan.at();
    const int heightDigits = scan.digits(6);
    if (heightDigits < 2 || heightDigits > 5 || !scan.atEnd())
        return std::nullopt;
    const QSize size(width.toInt(), scan.from(heightFrom).toInt());
    if (size.width() < TrendLook::kSmallest.width() || size.height() < TrendLook::kSmallest.height() ||
        size.width() > 10000 || size.height() > 10000)
        return std::nullopt;
    return size;
}

} // namespace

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
                       "exchange, 0 included, polls as fast as the line allows. When the port "
                       "goes away the watch goes on: each poll it cannot make is logged as "
                       "no-port and the port is opened again at each poll until it is back. "
                       "With several stations (--station 1,2,7 or 1-4) each poll reads every "
                       "board in turn: the CSV has a station column after the time, the "
                       "summary is given per station and the picture draws a line per station."));
    command.takeStationList();
    command.addOption({QStringLiteral("interval"),
                       QStringLiteral("Time from poll to poll (ms, s, min, h; 0 to %1; default 1s).")
                           .arg(DurationText(kIntervalRange.high)),
                       QStringLiteral("duration"), QStringLiteral("1s")});
    command.addOption({QStringLiteral("duration"), QStringLiteral("Stop after this long (ms, s, min, h; up to %1, a year).")
                                                        .arg(DurationText(kWatchRange.high)),
                       QStringLiteral("duration")});
    command.addOption(
        {QStringLiteral("count"), QStringLiteral("Stop after this many rounds (a round polls every --station once)."),
         QStringLiteral("N")});
    command.addOption({QStringLiteral("csv"),
                       QStringLiteral("Log every poll to this CSV file, which must not exist yet unless "
                                      "--append or --overwrite is given."),
                       QStringLiteral("file")});
    command.addOption({QStringLiteral("append"),
                       QStringLiteral("Add the rows to an existing --csv log with the same header; the "
                                      "summary and the --plot picture (replaced) then cover the whole log.")});
    command.addOption({QStringLiteral("overwrite"),
                       QStringLiteral("Replace an existing --csv log and --plot picture.")});
    command.addOption({QStringLiteral("format"),
                       QStringLiteral("text (default: the live line and the summary) or jsonl (one JSON "
                                      "object a poll on standard output, the summary on standard error)."),
                       QStringLiteral("format"), QStringLiteral("text")});
    command.addOption({QStringLiteral("plot"),
                       QStringLiteral("Draw the trend picture into this PNG file at the end; it must not "
                                      "exist yet unless --append or --overwrite is given."),
                       QStringLiteral("file.png")});
    command.addOption({QStringLiteral("plot-size"),
                       QStringLiteral("Size of the picture in pixels (default %1x%2).")
                           .arg(TrendLook::kDefaultSize.width())
                           .arg(TrendLook::kDefaultSize.height()),
                       QStringLiteral("WxH")});
    if (const auto done = command.parse(arguments))
        return *done;
    QCommandLineParser& parser = command.parser();
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("watch takes no arguments"));

    QString durationError;
    const auto interval = ReadDuration(QStringLiteral("--interval"), parser.value(QStringLiteral("interval")),
                                       kIntervalRange, durationError);
    if (!interval)
        return command.usageError(durationError);
    std::optional<std::chrono::milliseconds> duration;
    if (parser.isSet(QStringLiteral("duration"))) {
        duration = ReadDuration(QStringLiteral("--duration"), parser.value(QStringLiteral("duration")), kWatchRange,
                                durationError);
        if (!duration)
            return command.usageError(durationError);
    }
    long long count = 0;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        if (!ok || count < 1)
            return command.usageError(QStringLiteral("--count takes a whole number from 1, not \"") +
                                      parser.value(QStringLiteral("count")) + QLatin1Char('"'));
    }
    if (duration && count > 0)
        return command.usageError(QStringLiteral("give --duration or --count, not both"));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != QLatin1String("text") && format != QLatin1String("jsonl"))
        return command.usageError(QStringLiteral("--format takes text or jsonl, not \"") + format +
                                  QLatin1Char('"'));

    // An empty name (a script's --csv "$LOG" with LOG unset) would run the night and keep nothing.
    for (const QString option : {QStringLiteral("csv"), QStringLiteral("plot")})
        if (parser.isSet(option) && parser.value(option).isEmpty())
            return command.usageError(QStringLiteral("--") + option +
                                      QStringLiteral(" takes a file name, not an empty one (an unset variable?)"));
    const QString csvPath = parser.value(QStringLiteral("csv"));
    const QString plotPath = parser.value(QStringLiteral("plot"));
    const bool append = parser.isSet(QStringLiteral("append"));
    const bool overwrite = parser.isSet(QStringLiteral("overwrite"));
    if (append && overwrite)
        return command.usageError(QStringLiteral("give --append or --overwrite, not both"));
    if (append && csvPath.isEmpty())
        return command.usageError(QStringLiteral("--append and --overwrite go with --csv FILE"));
    if (overwrite && csvPath.isEmpty() && plotPath.isEmpty())
        return command.usageError(QStringLiteral("--append and --overwrite go with --csv FILE (--overwrite also "
                                                 "with --plot FILE)"));
    const WatchLog::Mode csvMode = append      ? WatchLog::Mode::Append
                                   : overwrite ? WatchLog::Mode::Overwrite
                                               : WatchLog::Mode::New;
    // A name Windows keeps for a device is no file: "aux.csv" would take the night's rows nowhere.
    for (const QString& path : {csvPath, plotPath})
        if (const QString why = CliPlatform::PathNameRefusal(path); !path.isEmpty() && !why.isEmpty())
            return command.usageError(QStringLiteral("cannot write ") + Console::path(path) +
                                      QStringLiteral(": ") + why);
    if (!csvPath.isEmpty()) {
        const QString why = WatchLog::check(csvPath, csvMode, command.line().stations.size() > 1);
        if (!why.isEmpty())
            return command.usageError(QStringLiteral("cannot log to ") + Console::path(csvPath) +
                                      QStringLiteral(": ") + why);
    }

    QSize plotSize = TrendLook::kDefaultSize;
    if (parser.isSet(QStringLiteral("plot-size"))) {
        const auto size = ParseSize(parser.value(QStringLiteral("plot-size")));
        if (!size)
            return command.usageError(
                QStringLiteral("--plot-size takes WIDTHxHEIGHT from %1x%2, such as 1200x800")
                    .arg(TrendLook::kSmallest.width())
                    .arg(TrendLook::kSmallest.height()));
        plotSize = *size;
    }
    if (!plotPath.isEmpty() && !plotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return command.usageError(QStringLiteral("--plot writes a PNG file: give a name ending in .png"));
    // The picture is drawn at the end of what may be a night's watch: a path that cannot take it is told
    // now.
    // An existing picture gets the log's rule: replaced when asked, and with --append to a log there
    // already drawn again from the whole log, whose earlier rows it showed.
    if (!plotPath.isEmpty()) {
        const bool continuing = append && QFileInfo(csvPath).isFile();
        const QString why = PictureModule::CheckTarget(plotPath, overwrite || continuing);
        if (!why.isEmpty())
            return command.usageError(QStringLiteral("cannot write the picture ") + Console::path(plotPath) +
                                      QStringLiteral(": ") + why);
    }

    options.line = command.line();
    options.interval = *interval;
    options.duration = duration;
    options.count = count;
    options.csvPath = csvPath;
    options.csvMode = csvMode;
    options.jsonl = format == QLatin1String("jsonl");
    options.plotPath = plotPath;
    options.plotSize = plotSize;
    return std::nullopt;
}

namespace {

// The watch's run: its schedule, the port that may go away and come back, and its outputs.
class WatchRun
{
public:
    explicit WatchRun(const WatchCommand::Options& options)
        : m_options(options), m_link(options.line), m_several(options.line.stations.size() > 1)
    {
        // A stop sends no further attempt of a request that went unanswered.
        m_link.setStop(&m_stop);
    }

    int run();

private:
    // One poll: every station in turn, the port opened again first when it had gone away. False when
    // the log cannot take a row.
    bool poll();
    bool pollStation(std::uint8_t station, bool mayOpen);
    TrendSample ask(std::uint8_t station, bool mayOpen, std::optional<Reading>& reading);
    void tellPort(bool available, bool roundStart);
    bool readEarlierRows();
    void take(const TrendSample& sample);
    bool reopen();
    void finish();
    QString caption() const;

    const WatchCommand::Options& m_options;
    BoardLink m_link;
    const bool m_several; // more than one station: each sample names its station
    WatchLog m_log;
    StopSignal m_stop;
    WatchSummary m_summary;                  // every poll of every board
    std::map<int, WatchSummary> m_byStation; // several boards: each its own
    long long m_rounds = 0;                  // rounds, each polling every station once
    int m_runReplies = 0;                    // answered polls of this run (the summary may hold a log's earlier ones)
    std::vector<TrendSample> m_samples;
    bool m_portGone = false;
    long long m_pollsWithoutPort = 0;
    long long m_roundsWithoutPort = 0;
    bool m_writeFailed = false;
    BoardAnswer m_latest; // the latest of the late answers, for the hint at the end
    // A USB adapter given by its kernel name (ttyUSBn, ttyACMn) that a /dev/serial/by-id link names: once
    // lost, it is opened again through that link, since a replugged adapter often comes back as the next
    // number.
    QString m_stableName;
    QString m_lostName; // the port as it was named when it went away, until it is open again
};

int WatchRun::run()
{
    const LineOptions& line = m_options.line;
    // A port that does not open at the start is a wrong name or a wrong setting, not an outage.
    if (!BoardRequests::open(m_link, line.baud()))
        return kExitNoAnswer;
    if (!readEarlierRows())
        return kExitNoAnswer;
    if (!m_link.throughConverter())
        m_stableName = PortSurvey::StableName(
            line.comPort() > 0 ? ComNameFolder() + QStringLiteral("/COM%1").arg(line.comPort()) : line.devicePath());
    // A log that cannot take its header (/dev/full) ends the watch before its first poll, as a later
    // failed row would: told at once, then the summary and the picture.
    if (!m_options.csvPath.isEmpty() && !m_log.open(m_options.csvPath, m_options.csvMode, m_several)) {
        Console::error(QStringLiteral("cannot write ") + Console::path(m_options.csvPath) + QStringLiteral(": ") +
                       m_log.errorString());
        m_writeFailed = true;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 next = 0; // when the next poll is due, on the clock
    const qint64 end = m_options.duration ? m_options.duration->count() : -1;
    const long long count = m_options.count;
    while (!m_writeFailed && !m_stop.requested()) {
        if ((count > 0 && m_rounds >= count) || (end >= 0 && clock.elapsed() >= end))
            break;
        Wait(end >= 0 ? std::min(next, end) - clock.elapsed() : next - clock.elapsed(), m_stop);
        if (m_stop.requested())
            break;
        if (end >= 0 && clock.elapsed() >= end)
            break;
        if (!poll()) {
            m_writeFailed = true;
            break;
        }
        // A fixed cadence; a poll that ran late is followed at once by the next, never by two at a time.
        next += qint64(m_options.interval.count());
        if (next < clock.elapsed())
            next = clock.elapsed();
        // Without a port a poll fails at once: it takes at least the board's allowance, as an unanswered
        // one does, so a fast watch does not fill its log with no-port rows.
        if (m_portGone)
            next = std::max(next, clock.elapsed() + qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               m_options.line.turnaround)
                                                               .count()));
    }
    m_link.close();
    Console::endLive();
    finish();
    if (m_writeFailed)
        return kExitNoAnswer;
    return m_runReplies > 0 ? kExitOk : kExitNoAnswer;
}

bool WatchRun::readEarlierRows()
{
    // Appending: the summary and the picture cover the whole log, its earlier rows read back as written.
    if (m_options.csvMode != WatchLog::Mode::Append || !QFileInfo(m_options.csvPath).isFile())
        return true;
    int earlier = 0, skipped = 0;
    QString error;
    const bool read = WatchLog::readBack(
        m_options.csvPath, m_several,
        [&](const TrendSample& sample) {
            ++earlier;
            take(sample);
        },
        skipped, error);
    if (!read) {
        Console::error(QStringLiteral("cannot read the log ") + Console::path(m_options.csvPath) +
                       QStringLiteral(" back: ") + error);
        return false;
    }
    if (earlier > 0 || skipped > 0)
        Console::note(QStringLiteral("the summary") +
                      (m_options.plotPath.isEmpty() ? QString() : QStringLiteral(" and the picture")) +
                      QStringLiteral(" take in the log's ") + Console::counted(earlier, "earlier row", "earlier rows") +
                      (skipped > 0 ? QStringLiteral(" (") + Console::counted(skipped, "row", "rows") +
                                         QStringLiteral(" not this log's left out)")
                                   : QString()));
    return true;
}

void WatchRun::take(const TrendSample& sample)
{
    m_summary.add(sample);
    if (m_several)
        m_byStation[sample.station].add(sample);
    if (!m_options.plotPath.isEmpty())
        m_samples.push_back(sample);
}

bool WatchRun::poll()
{
    ++m_rounds;
    // A port that is gone is tried again at the start of a round, not at each station. A stop ends the
    // round after the exchange under way: a round of 247 silent stations takes minutes.
    for (const std::uint8_t station : m_options.line.stations) {
        if (m_stop.requested())
            break;
        if (!pollStation(station, station == m_options.line.stations.front()))
            return false;
    }
    return true;
}

bool WatchRun::pollStation(std::uint8_t station, bool mayOpen)
{
    std::optional<Reading> reading;
    TrendSample sample = ask(station, mayOpen, reading);
    sample.station = m_several ? station : 0;
    const Reading* values = reading ? &*reading : nullptr;
    take(sample);
    if (sample.ok())
        ++m_runReplies;
    if (m_options.jsonl)
        Console::out(JsonLine(sample, station, values));
    else
        Console::live(LiveText(sample, m_summary));
    if (!m_log.append(sample.time, values, sample.status, station)) {
        Console::error(QStringLiteral("cannot write ") + Console::path(m_log.fileName()) + QStringLiteral(": ") +
                       m_log.errorString() + QStringLiteral("; the watch stops"));
        return false;
    }
    return true;
}

TrendSample WatchRun::ask(std::uint8_t station, bool mayOpen, std::optional<Reading>& reading)
{
    TrendSample sample;
    sample.time = QDateTime::currentDateTime();
    // The adapter unplugged, the simulator restarted, the line hung up, the converter dropped the
    // connection: the same name is tried again at each poll, and the polls in between are logged as such.
    if (!m_link.isOpen() && (!mayOpen || !reopen())) {
        tellPort(false, mayOpen);
        sample.status = NoPort();
        return sample;
    }
    tellPort(true, mayOpen);
    const BoardAnswer answer = m_link.ask(BoardRequests::measurementRead(station));
    if (answer.portLost && !answer.ok()) {
        tellPort(false, mayOpen);
        sample.status = NoPort();
        return sample;
    }
    sample.status = answer.status();
    sample.echoed = answer.echoed;
    if (answer.late() && (!m_latest.late() || *answer.lateAfter > *m_latest.lateAfter))
        m_latest = answer;
    if (answer.ok()) {
        reading.emplace(answer);
        for (int s = 0; s < TrendSample::kSeries; ++s)
            sample.values[std::size_t(s)] = reading->number(s);
    }
    return sample;
}

bool WatchRun::reopen()
{
    if (!m_stableName.isEmpty() && m_link.options().devicePath() != m_stableName) {
        // The stable link goes while the adapter is out and comes back with it, under whatever number.
        m_lostName = m_link.portName();
        m_link.useDevice(m_stableName);
    }
    if (!m_link.open(m_options.line.baud()))
        return false;
    if (!m_lostName.isEmpty())
        Console::note(QStringLiteral("reopened ") + m_lostName + QStringLiteral(" through its stable name ") +
                      m_stableName + QStringLiteral(", now ") + QFileInfo(m_stableName).symLinkTarget());
    m_lostName.clear();
    return true;
}

void WatchRun::tellPort(bool available, bool roundStart)
{
    if (!available) {
        ++m_pollsWithoutPort;
        if (roundStart)
            ++m_roundsWithoutPort;
        if (!m_portGone)
            Console::error((m_lostName.isEmpty() ? m_link.portName() : m_lostName) +
                           QStringLiteral(" went away; the watch goes on and opens it again at each poll"));
        m_portGone = true;
        return;
    }
    if (m_portGone)
        Console::note(m_link.portName() + QStringLiteral(" is back after ") +
                      (m_several ? Console::counted(m_roundsWithoutPort, "round", "rounds") + QStringLiteral(" (") +
                                       Console::counted(m_pollsWithoutPort, "poll", "polls") + QLatin1Char(')')
                                 : Console::counted(m_pollsWithoutPort, "poll", "polls")) +
                      QStringLiteral(" without it"));
    m_portGone = false;
    m_pollsWithoutPort = 0;
    m_roundsWithoutPort = 0;
}

QString WatchRun::caption() const
{
    if (m_writeFailed)
        return QStringLiteral("cut short: the log could not be written");
    if (m_stop.requested() && (m_options.duration || m_options.count > 0))
        return QStringLiteral("cut short by ") + m_stop.signalName();
    if (m_stop.requested())
        return QStringLiteral("stopped by ") + m_stop.signalName();
    return QString();
}

void WatchRun::finish()
{
    // With --format jsonl standard output holds only the polls.
    const QString summary = m_several ? StationSummaries(m_summary, m_byStation) : m_summary.text();
    if (m_options.jsonl)
        Console::note(summary.chopped(1));
    else
        Console::out(summary);
    if (m_latest.late())
        Console::note(QStringLiteral("late answers: at the latest ") + m_latest.lateText());
    if (m_options.plotPath.isEmpty())
        return;
    const LineOptions& line = m_options.line;
    // Built by concatenation: a port name may hold a "%1" of its own.
    const QString title = QStringLiteral("KM7420T station ") + StationsText(line.stations) +
                          QStringLiteral(" on ") +
                          (m_link.throughConverter() ? line.port
                                                     : line.port + QStringLiteral(" at ") +
                                                           QString::number(line.baud()) + QStringLiteral(" baud")) +
                          QStringLiteral(": ") +
                          (m_several ? Console::counted(m_summary.rounds(), "round", "rounds") + QStringLiteral(", ")
                                     : QString()) +
                          Console::counted(m_summary.polls(), "poll", "polls") + QStringLiteral(", ") +
                          QString::number(m_summary.misses()) + QStringLiteral(" unanswered");
    if (!PictureModule::Save(m_samples, m_options.plotSize, title, caption(), m_options.plotPath)) {
        Console::error(QStringLiteral("cannot write the picture ") + Console::path(m_options.plotPath));
        m_writeFailed = true;
    }
}

} // namespace

int WatchCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    WatchRun run(options);
    return run.run();
}
