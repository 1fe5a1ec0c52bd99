/*
 * Turns the command line of a long-running poll into a checked WatchPlan and hands it to WatchRun,
 * which does the polling. parse works in stages: it declares the options, reads the times and the
 * count, settles how the output files may be treated, and then tests the paths and the picture
 * size. Each stage relies on the ones before it, and the first refusal ends the command with a
 * usage error. The plan is filled in at the very end, so run starts a watch only from settings
 * that passed every check.
 */
#include "cli/commands/WatchCommand.h"

#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/Duration.h"
#include "cli/lineuse/TextScan.h"
#include "cli/output/PictureModule.h"
#include "cli/output/WatchLog.h"
#include "cli/system/Console.h"
#include "cli/system/Platform.h"
#include "trend/TrendLook.h"

#include <QFileInfo>

#include <optional>

namespace {

// Reads the text strictly from left to right and returns nullopt for anything left over. With
// "1200x800" four digits are counted, the x is taken, the height starts at position 5 and its
// three digits must end the text.
std::optional<QSize> ParseSize(const QString& text)
{
    // WIDTHxHEIGHT, two to five digits each.
    const QString trimmed = text.trimmed();
    TextScan scan(trimmed);
    const int widthDigits = scan.digits(6);
    // Taken before the x is consumed, while the text scanned so far is still the width alone.
    const QString width = scan.from(0);
    if (widthDigits < 2 || widthDigits > 5 || !scan.take(QLatin1String("x")))
        return std::nullopt;
    const int heightFrom = scan.at();
    const int heightDigits = scan.digits(6);
    if (heightDigits < 2 || heightDigits > 5 || !scan.atEnd())
        return std::nullopt;
    // Neither toInt can overflow, as both numbers have at most five digits by now.
    const QSize size(width.toInt(), scan.from(heightFrom).toInt());
    // Five digits reach 99999, so the upper bound is still needed: 10000 passes and 10001 is
    // refused. The lower bound is the smallest picture TrendLook allows.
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
    // Has to come before command.parse, like the option declarations, since it changes what
    // --station accepts.
    command.takeStationList();
    // The default of 1s is given to the parser, so the value read below is there even when the
    // option is not, and it goes through the same range check as a typed one.
    command.addOption({QStringLiteral("interval"),
                       QStringLiteral("Time from poll to poll (ms, s, min, h; 0 to %1; default 1s).")
                           .arg(DurationText(kIntervalRange.high)),
                       QStringLiteral("duration"), QStringLiteral("1s")});
    // Has no default, unlike --interval: leaving it out means no time limit, which is told by
    // isSet.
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
    // Refuses a picture size without a picture, which would otherwise be ignored in silence.
    command.needs(QStringLiteral("plot-size"), QStringLiteral("plot"));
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
    // Stays empty when no limit was asked for; the tests below look at whether it is set, not at
    // its length.
    std::optional<std::chrono::milliseconds> duration;
    if (parser.isSet(QStringLiteral("duration"))) {
        duration = ReadDuration(QStringLiteral("--duration"), parser.value(QStringLiteral("duration")), kWatchRange,
                                durationError);
        if (!duration)
            return command.usageError(durationError);
    }
    // Zero stands for no limit. It cannot be mistaken for a typed number, because a typed 0 is
    // refused below.
    long long count = 0;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        // The ok flag also turns false for trailing letters and for numbers too large for a long
        // long, so "10x" is refused instead of being read as 10.
        count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        if (!ok || count < 1)
            return command.usageError(QStringLiteral("--count takes a whole number from 1, not \"") +
                                      parser.value(QStringLiteral("count")) + QLatin1Char('"'));
    }
    // Each would end the watch by its own rule, so only one is taken. With neither, it runs until
    // it is stopped.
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
    // Given but empty names were refused just above, so from here on an empty path means that the
    // option was not given.
    const QString csvPath = parser.value(QStringLiteral("csv"));
    const QString plotPath = parser.value(QStringLiteral("plot"));
    const bool append = parser.isSet(QStringLiteral("append"));
    const bool overwrite = parser.isSet(QStringLiteral("overwrite"));
    if (append && overwrite)
        return command.usageError(QStringLiteral("give --append or --overwrite, not both"));
    // Appending needs a log to continue; a picture alone holds no rows to add to, so --plot does
    // not satisfy it.
    if (append && csvPath.isEmpty())
        return command.usageError(QStringLiteral("--append and --overwrite go with --csv FILE"));
    // Wider than the rule for --append: replacing makes sense for a picture alone too, so either
    // file will do.
    if (overwrite && csvPath.isEmpty() && plotPath.isEmpty())
        return command.usageError(QStringLiteral("--append and --overwrite go with --csv FILE (--overwrite also "
                                                 "with --plot FILE)"));
    // At most one of the two flags is set here, so the order of the tests does not matter. Without
    // either, the mode is New, which asks for a file that does not exist yet.
    const WatchLog::Mode csvMode = append      ? WatchLog::Mode::Append
                                   : overwrite ? WatchLog::Mode::Overwrite
                                               : WatchLog::Mode::New;
    // A name Windows keeps for a device is no file: "aux.csv" would take the night's rows nowhere.
    for (const QString& path : {csvPath, plotPath})
        if (const QString why = CliPlatform::PathNameRefusal(path); !path.isEmpty() && !why.isEmpty())
            return command.usageError(QStringLiteral("cannot write ") + Console::path(path) +
                                      QStringLiteral(": ") + why);
    if (!csvPath.isEmpty()) {
        // Whether there are several stations matters because they add a column to the log: one
        // begun with a single station has a different header from a watch over 1,2,7.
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
    // Letter case is ignored, so trend.PNG is accepted as well.
    if (!plotPath.isEmpty() && !plotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return command.usageError(QStringLiteral("--plot writes a PNG file: give a name ending in .png"));
    // The picture is drawn at the end of what may be a night's watch: a path that cannot take it is told
    // now.
    // An existing picture gets the log's rule: replaced when asked, and with --append to a log there
    // already drawn again from the whole log, whose earlier rows it showed.
    if (!plotPath.isEmpty()) {
        // True only when the log to append to is already there. With --append and a log that does
        // not exist yet, an existing picture belongs to no earlier rows of it and is not replaced.
        const bool continuing = append && QFileInfo(csvPath).isFile();
        const QString why = PictureModule::CheckTarget(plotPath, overwrite || continuing);
        if (!why.isEmpty())
            return command.usageError(QStringLiteral("cannot write the picture ") + Console::path(plotPath) +
                                      QStringLiteral(": ") + why);
    }

    // No return with an error is left after this point, so a caller that gets nullopt has every
    // field set.
    options.line = command.line();
    options.interval = *interval;
    options.duration = duration;
    options.count = count;
    options.csvPath = csvPath;
    options.csvMode = csvMode;
    // The format was limited to two words above, so false can only mean text.
    options.jsonl = format == QLatin1String("jsonl");
    options.plotPath = plotPath;
    options.plotSize = plotSize;
    return std::nullopt;
}

// Nothing is polled until parse has accepted the whole command line. The options live in this
// function until the watch has ended, and the watch's own result becomes the exit status.
int WatchCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    WatchRun run(options);
    return run.run();
}
