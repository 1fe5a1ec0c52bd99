#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The measurement log's text, one format for the command line's watch (--csv) and the window's trend
// (saved as CSV), so that one can be appended to or compared with the other: a header (time, with
// several boards the station, the 19 position keys, status), then one row a poll.
namespace board {

// The header line, without its line end.
QString LogHeader(bool withStation = false);
// ISO 8601 with milliseconds and the UTC offset: 2026-12-31T07:50:00.125+01:00.
QString LogTimestamp(const QDateTime& time);
// One row, without its line end: `texts` are the value grid's texts by position (fewer than the 19 for
// a reply that held fewer; none for a poll that was not answered), `station` is written only with
// `withStation`.
QString LogRow(const QDateTime& time, const QStringList& texts, const QString& status,
               bool withStation = false, int station = 0);

} // namespace board
