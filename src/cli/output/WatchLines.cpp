/*
 * Builds the texts of a watch from the samples, readings and summaries passed in; nothing is kept
 * between calls, and printing is left to the caller. The counts come from WatchSummary and the
 * JSON values from Reading, so a change of format there shows up here as well.
 */
#include "cli/output/WatchLines.h"

#include "board/BoardMap.h"
#include "cli/output/WatchLog.h"
#include "cli/system/Console.h"

#include <QStringList>

QString WatchLines::LiveText(const TrendSample& last, const WatchSummary& summary)
{
    QStringList values;
    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const board::Position& position = board::Positions()[std::size_t(s)];
        // Series s is paired with board position s, so the series must be the first positions of
        // the map, in the same order. A missed poll shows "--" with the unit, and its status
        // follows at the end of the line.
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

QString WatchLines::JsonLine(const TrendSample& sample, int station, const Reading* reading)
{
    // The status goes in unescaped, so it must hold no quote or backslash. A null reading gives
    // the bare JSON null, not a string.
    return QStringLiteral("{\"time\": \"") + WatchLog::timestamp(sample.time) +
           QStringLiteral("\", \"station\": ") + QString::number(station) + QStringLiteral(", \"status\": \"") +
           sample.status + QStringLiteral("\", \"values\": ") +
           (reading ? reading->jsonValues() : QStringLiteral("null")) + QStringLiteral("}\n");
}

QString WatchLines::StationsText(const std::vector<std::uint8_t>& stations)
{
    QStringList names;
    for (const std::uint8_t s : stations)
        names << QString::number(s);
    return names.join(QStringLiteral(", "));
}

QString WatchLines::StationSummaries(const WatchSummary& total, const std::map<int, WatchSummary>& byStation)
{
    // Only the first line of the totals is kept; the minimum, mean and maximum lines after it
    // would mix the boards' values. section() drops the line end, so it is put back.
    QString out = total.text(true).section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n');
    for (const auto& [station, summary] : byStation)
        out += QStringLiteral("station ") + QString::number(station) + QStringLiteral(": ") + summary.text();
    return out;
}
