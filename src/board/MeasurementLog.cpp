/*
 * Builds the header and poll rows of a comma-separated log as plain strings; the columns line up
 * only when header and rows are given the same withStation.
 */
#include "board/MeasurementLog.h"

#include "board/BoardMap.h"

#include <cstdlib>

QString board::LogHeader(bool withStation)
{
    QStringList header{QStringLiteral("time")};
    if (withStation)
        header << QStringLiteral("station");
    for (const Position& position : Positions())
        header << QString::fromUtf8(position.key);
    header << QStringLiteral("status");
    return header.join(QLatin1Char(','));
}

QString board::LogTimestamp(const QDateTime& time)
{
    // The sign comes from the offset and the digits from its absolute value: -5400 seconds is 90
    // minutes, written -01:30.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString board::LogRow(const QDateTime& time, const QStringList& texts, const QString& status,
                      bool withStation, int station)
{
    QStringList row{LogTimestamp(time)};
    if (withStation)
        row << QString::number(station);
    // QStringList::value gives an empty text past the end, so a short reply still fills every
    // column.
    for (int k = 0; k < kPositions; ++k)
        row << texts.value(k);
    row << status;
    return row.join(QLatin1Char(','));
}
