#pragma once

#include "cli/output/Reading.h"
#include "trend/TrendSample.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

// The watch's CSV log: a header (time, with several boards the station, the 19 position keys, status),
// then one row a poll of a board, each handed
// to the system as soon as it is written, so a killed run loses at most the row in progress. An
// existing log is never replaced unless asked: a night's data is worth more than a typing slip.
class WatchLog
{
public:
    enum class Mode {
        New,       // the file must not exist yet
        Append,    // rows go under the existing header, which must be this log's
        Overwrite, // an existing file is replaced
    };

    // Whether `path` can take the log in `mode`, without creating or changing anything (the port is
    // opened after this, and a port that fails must leave an old log as it was). Empty when it can,
    // else the reason.
    // withStation: several boards on the line, a station column after the time.
    static QString check(const QString& path, Mode mode, bool withStation = false);

    // Opens (creates, truncates or appends to) the file and writes the header where it has none.
    bool open(const QString& path, Mode mode, bool withStation = false);
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    // Why the last open or write failed.
    QString errorString() const { return m_error; }

    // A reply's values, or empty fields for a poll that was not answered. False when the row could not
    // be written whole; the file is cut back to its last whole row.
    bool append(const QDateTime& time, const Reading* reading, const QString& status, int station = 0);

    // The rows of an existing log read back as polls (time, station, status, the three measurements), for
    // a watch that appends to it: its summary and picture then cover the whole log. Rows that are not
    // this log's (a line cut short by a killed run) are skipped and counted in `skipped`. False with the
    // reason when the file cannot be read.
    static bool readBack(const QString& path, bool withStation, const std::function<void(const TrendSample&)>& take,
                         int& skipped,
                         QString& error);

    // The header line, without its line end.
    static QString header(bool withStation = false);
    // ISO 8601 with milliseconds and the UTC offset: 2026-12-31T07:50:00.125+01:00.
    static QString timestamp(const QDateTime& time);

private:
    bool write(const QString& line);
    QFile m_file;
    QString m_error;
    bool m_withStation = false;
};
