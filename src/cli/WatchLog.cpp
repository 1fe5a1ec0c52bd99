/*
 * Writes a watch as CSV: open() empties the file and writes the header, and append() adds a row
 * for each poll. Both follow the board's position order and the same station flag, which open()
 * sets, so the columns line up.
 */
#include "cli/WatchLog.h"

#include "board/BoardMap.h"

#include <cstdlib>

bool WatchLog::open(const QString& path, bool withStation)
{
    m_withStation = withStation;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QStringList header{QStringLiteral("time")};
    if (m_withStation)
        header << QStringLiteral("station");
    for (const board::Position& position : board::Positions())
        header << QString::fromUtf8(position.key);
    header << QStringLiteral("status");
    write(header.join(QLatin1Char(',')));
    return true;
}

void WatchLog::append(const QDateTime& time, const Reading* reading, const QString& status, int station)
{
    QStringList row{timestamp(time)};
    if (m_withStation)
        row << QString::number(station);
    // Every position gets its field, empty when there is no reading or it is too short, so status
    // stays in the last column.
    for (int k = 0; k < board::kPositions; ++k)
        row << (reading && k < reading->count() ? reading->text(k) : QString());
    row << status;
    write(row.join(QLatin1Char(',')));
}

QString WatchLog::timestamp(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void WatchLog::write(const QString& line)
{
    // Without an open file rows are dropped silently, which lets the watch call append() even when
    // no log was asked for.
    if (!m_file.isOpen())
        return;
    m_file.write((line + QLatin1Char('\n')).toUtf8());
    m_file.flush();
}
