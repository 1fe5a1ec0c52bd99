/*
 * Checks, writes and reads back a CSV log of polls. check() only looks; open() then creates or
 * continues the file and sees to the header, and append() turns each poll into a row that goes out
 * through write(). With no open file write() discards the row and returns true, so a caller may
 * append without a log. A failed row closes the file, so the failure is reported by that one call
 * and errorString() keeps the reason. readBack() opens the file itself and shares no state with an
 * open log.
 */
#include "cli/output/WatchLog.h"

#include "board/BoardMap.h"
#include "board/MeasurementLog.h"
#include "board/Numbers.h"
#include "cli/system/Console.h"
#include "cli/system/Platform.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The first line of a file, without its line end; empty for an empty file.
bool FirstLine(const QString& path, QString& line, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = Console::reason(file.errorString());
        return false;
    }
    // trimmed() removes "\r\n" as well as "\n", so a log saved with other line ends still matches
    // the header.
    line = QString::fromUtf8(file.readLine()).trimmed();
    return true;
}

} // namespace

QString WatchLog::header(bool withStation) { return board::LogHeader(withStation); }

QString WatchLog::check(const QString& path, Mode mode, bool withStation)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        if (!folder.isDir())
            return QStringLiteral("there is no folder %1").arg(Console::path(folder.filePath()));
        if (const QString refusal = CliPlatform::FolderWriteRefusal(folder.filePath()); !refusal.isEmpty())
            return QStringLiteral("the folder %1 cannot be written (%2)").arg(Console::path(folder.filePath()), refusal);
        return QString();
    }
    if (mode == Mode::New)
        return QStringLiteral("it exists already: give --append to add to it or --overwrite to replace it");
    if (const QString refusal = CliPlatform::FileWriteRefusal(path); !refusal.isEmpty())
        return refusal;
    // A character device (/dev/null, /dev/full) has no header to keep or check.
    if (mode == Mode::Append && info.isFile()) {
        QString first, error;
        if (!FirstLine(path, first, error))
            return error;
        // An empty file passes, since open() writes the header into it. Otherwise the whole line
        // must match, so a log with a station column refuses rows without one, and the other way
        // round.
        if (!first.isEmpty() && first != header(withStation))
            return QStringLiteral("its header is not this log's (%1 ...): --append adds rows only under the "
                                  "same columns")
                .arg(first.left(40));
    }
    return QString();
}

bool WatchLog::open(const QString& path, Mode mode, bool withStation)
{
    m_withStation = withStation;
    m_file.setFileName(path);
    // Unbuffered: each row goes to the system in one write, and a failed one is seen at once.
    const QIODevice::OpenMode how = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                    (mode == Mode::Append ? QIODevice::Append
                                     : mode == Mode::New  ? QIODevice::NewOnly
                                                          : QIODevice::Truncate);
    // In mode New the system itself refuses an existing file, so one that has appeared since
    // check() is not overwritten.
    if (!m_file.open(how)) {
        m_error = Console::reason(m_file.errorString());
        return false;
    }
    // Appending to a log that has rows already: they carry the header.
    if (mode == Mode::Append && m_file.size() > 0)
        return true;
    // Append gets here too when the file is empty or is a device that reports size 0.
    if (!write(header(m_withStation))) {
        m_file.close();
        return false;
    }
    return true;
}

bool WatchLog::append(const QDateTime& time, const Reading* reading, const QString& status, int station)
{
    QStringList texts;
    for (int k = 0; reading && k < std::min(reading->count(), board::kPositions); ++k)
        texts << reading->text(k);
    return write(board::LogRow(time, texts, status, m_withStation, station));
}

bool WatchLog::readBack(const QString& path, bool withStation, const std::function<void(const TrendSample&)>& take,
                         int& skipped,
                        QString& error)
{
    skipped = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = Console::reason(file.errorString());
        return false;
    }
    // The columns as append() writes them: time, the station with several boards, the 19 values, status.
    const int first = withStation ? 2 : 1;
    // With 19 positions a row has 1 + 19 + 1 = 21 cells, or 22 with a station, when the values
    // start at cell 2.
    const int columns = first + board::kPositions + 1;
    bool header = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The first line is passed over whatever it holds; comparing it with the header is
        // check()'s task. Blank lines are passed over too and do not count as skipped.
        if (header || line.isEmpty()) {
            header = false;
            continue;
        }
        // cells.value() gives an empty text for an index past the end, so a short line can be read
        // like a whole one here and is rejected further down.
        const QStringList cells = line.split(QLatin1Char(','));
        TrendSample sample;
        sample.time = QDateTime::fromString(cells.value(0), Qt::ISODateWithMs);
        bool stationOk = true;
        if (withStation)
            sample.station = cells.value(1).toInt(&stationOk);
        sample.status = cells.value(columns - 1);
        bool valuesOk = true;
        // Values are parsed only for an answered poll. A missed one has empty fields, which would
        // fail the number test and lose the row, and with it the miss from the summary.
        if (sample.ok())
            for (int s = 0; s < TrendSample::kSeries; ++s) {
                const QString& value = cells.value(first + s);
                valuesOk = valuesOk && Numbers::IsNumeric(value);
                sample.values[std::size_t(s)] = Numbers::ToDouble(value);
            }
        // The cell count catches a row cut short: one that ends within its fifth value has 6
        // cells, not 21. A row is taken whole or not at all.
        if (cells.size() != columns || !sample.time.isValid() || !stationOk || sample.status.isEmpty() ||
            !valuesOk) {
            ++skipped;
            continue;
        }
        // Rows are handed over one by one in file order, so the log is never held in memory as a
        // whole.
        take(sample);
    }
    return true;
}

QString WatchLog::timestamp(const QDateTime& time) { return board::LogTimestamp(time); }

bool WatchLog::write(const QString& line)
{
    if (!m_file.isOpen())
        return true;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // The size before the row is the point to cut back to. If a row of 120 bytes starts at 4000
    // and only 50 bytes are taken, the file is 4050 long, and resize() returns it to 4000.
    const qint64 before = m_file.size();
    if (m_file.write(bytes) == bytes.size())
        return true;
    // The reason is fetched before resize() and close(), since both can change the file's error
    // text and errno.
    m_error = Console::reason(m_file.errorString());
    // Qt's general text does not tell the cause, while errno can, for example that the disk is
    // full.
    if (m_error.isEmpty() || m_error == QLatin1String("Unknown error"))
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    // What part of the row reached the disk is taken back, so the log ends on a whole row.
    if (!m_file.isSequential())
        m_file.resize(before);
    m_file.close();
    return false;
}
