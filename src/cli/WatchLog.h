#pragma once

#include "cli/Reading.h"

#include <QDateTime>
#include <QFile>
#include <QString>

// The watch's CSV log: a header (time, with several boards the station, the 19 position keys, status),
// then one row a poll of a board, each handed
// to the system as soon as it is written, so a killed run loses at most the row in progress.
class WatchLog
{
public:
    // withStation: several boards on the line, a station column after the time.
    bool open(const QString& path, bool withStation = false);
    QString errorString() const { return m_file.errorString(); }

    // A reply's values, or empty fields for a poll that was not answered.
    void append(const QDateTime& time, const Reading* reading, const QString& status, int station = 0);

    // ISO 8601 with milliseconds and the UTC offset: 2026-12-31T07:50:00.125+01:00.
    static QString timestamp(const QDateTime& time);

private:
    void write(const QString& line);
    QFile m_file;
    bool m_withStation = false;
};
