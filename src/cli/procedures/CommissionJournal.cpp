/*
 * Keeps the history of a commissioning as CSV lines on disk and in memory, and works out from them
 * what is known of one board. open has to come first: it loads the earlier lines and leaves the
 * file open to append. note puts a line on disk and only then in m_lines. board replays m_lines
 * without touching the file, so its answer does not run ahead of what was flushed.
 */
#include "cli/procedures/CommissionJournal.h"

#include "board/BoardMap.h"
#include "cli/output/CommissionReport.h"
#include "cli/procedures/CommissionPlan.h"
#include "cli/system/Console.h"

#include <QStringList>

namespace
{

// Names the seven columns in the order that note writes and open reads by index; the three have to
// change together.
const QString kHeader = QStringLiteral("when,label,event,station,key,value,note");
constexpr int kColumns = 7;
const QString kOk = QStringLiteral("ok");

bool IsLineSpeed(const QString& key)
{
    return board::ParameterByKey(key) == board::kLineSpeedRow;
}

} // namespace

bool CommissionJournal::open(const QString& path, QString& error)
{
    m_file.setFileName(path);
    QByteArray before;
    if (m_file.exists()) {
        if (!m_file.open(QIODevice::ReadOnly)) {
            error = Console::path(path) + QStringLiteral(": ") + Console::reason(m_file.errorString());
            return false;
        }
        before = m_file.readAll();
        m_file.close();
    }
    // A line being written when the power went is cut off: it is left out of the file, so that the next
    // line starts on a line of its own, and so is one whose quote it left open.
    QByteArray kept = before.left(int(before.lastIndexOf('\n')) + 1);
    QString slip;
    std::vector<CommissionPlan::CsvLine> lines = CommissionPlan::splitCsv(QString::fromUtf8(kept), slip);
    // kept ends in a newline, so the search starts one byte before it. With two lines of two
    // letters, 6 bytes, it starts at index 4, finds the newline at 2 and leaves 3 bytes; with one
    // such line it finds none, and -1 + 1 empties kept.
    while (!slip.isEmpty() && !kept.isEmpty()) {
        kept.truncate(int(kept.lastIndexOf('\n', kept.size() - 2)) + 1);
        slip.clear();
        lines = CommissionPlan::splitCsv(QString::fromUtf8(kept), slip);
    }
    // The cutting is done on bytes, not on decoded text, so that kept.size() is a length in the
    // file even with multi-byte characters.
    if (kept.size() < before.size() && !m_file.resize(kept.size())) {
        error = Console::path(path) + QStringLiteral(": ") + Console::reason(m_file.errorString());
        return false;
    }
    for (const CommissionPlan::CsvLine& line : lines) {
        if (line.fields.size() != kColumns || line.fields.join(QLatin1Char(',')) == kHeader)
            continue;
        bool stationOk = false;
        Line read;
        read.when = QDateTime::fromString(line.fields[0], Qt::ISODate);
        read.label = line.fields[1];
        read.entry.event = line.fields[2];
        read.entry.station = line.fields[3].toInt(&stationOk);
        read.entry.key = line.fields[4];
        read.entry.value = line.fields[5];
        read.entry.note = line.fields[6];
        // An empty station is read as 0, the counterpart of note leaving it blank; other text that
        // is no number drops the line, as does an unreadable time.
        if (read.when.isValid() && (stationOk || line.fields[3].isEmpty()))
            m_lines.push_back(read);
    }

    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = Console::path(path) + QStringLiteral(": ") + Console::reason(m_file.errorString());
        return false;
    }
    const QByteArray header = kHeader.toUtf8() + '\n';
    if (kept.isEmpty() && (m_file.write(header) != header.size() || !m_file.flush())) {
        error = Console::path(path) + QStringLiteral(": ") + Console::reason(m_file.errorString());
        return false;
    }
    return true;
}

bool CommissionJournal::note(const QString& label, const Entry& entry)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The explicit offset puts the zone, such as +02:00, into the text; a plain local time would
    // be written without it.
    const QString line = QStringList{now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs),
                                     CsvField(label),
                                     entry.event,
                                     entry.station > 0 ? QString::number(entry.station) : QString(),
                                     CsvField(entry.key),
                                     CsvField(entry.value),
                                     CsvField(entry.note.section(QLatin1Char('\n'), 0, 0))}
                             .join(QLatin1Char(',')) +
                         QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    if (!m_file.isOpen() || m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_error =
            Console::path(m_file.fileName()) + QStringLiteral(": ") + Console::reason(m_file.errorString());
        return false;
    }
    m_lines.push_back({now, label, entry});
    return true;
}

CommissionJournal::Board CommissionJournal::board(const QString& label) const
{
    Board board;
    for (const Line& line : m_lines) {
        if (line.label != label)
            continue;
        const Entry& e = line.entry;
        const bool ok = e.note == kOk;
        if (e.event == QLatin1String("found")) {
            // An answer settles where the board is, so a pending move or line speed is dropped.
            board.station = e.station;
            board.baud = e.value.toInt();
            board.movedTo = 0;
            board.rateWritten = 0;
        } else if (e.event == QLatin1String("write")) {
            // The board may take a new line speed and not answer the read-back at the old one.
            if (IsLineSpeed(e.key))
                board.rateWritten = e.value.toInt();
        } else if (e.event == QLatin1String("read-back")) {
            const auto k = board::ParameterByKey(e.key);
            if (ok && k) {
                board.written[*k] = {e.value.toInt(), line.when};
                // With 9600 found and 19200 written, baud stays 9600 and rateWritten is 19200
                // until this confirmation; then baud is 19200 and rateWritten 0.
                if (*k == board::kLineSpeedRow) {
                    board.baud = e.value.toInt();
                    board.rateWritten = 0;
                }
            }
        } else if (e.event == QLatin1String("calibrate")) {
            // A calibration begun may have changed offsets already, so the earlier one stops
            // counting until this one ends ok.
            board.calibratedWith.clear();
        } else if (e.event == QLatin1String("calibrated")) {
            board.calibratedWith = ok ? e.value : QString();
            board.calibratedAt = line.when;
        } else if (e.event == QLatin1String("move")) {
            // station keeps the old address meanwhile: a move from 1 to 7 gives station 1 and
            // movedTo 7, and its confirmation gives station 7 and movedTo 0.
            board.movedTo = e.value.toInt();
            board.movedAt = line.when;
        } else if (e.event == QLatin1String("moved")) {
            // Unconfirmed, the change may still have been taken: movedTo stays where it pointed.
            if (ok) {
                board.station = e.station;
                board.movedTo = 0;
            }
        } else if (e.event == QLatin1String("done")) {
            board.station = e.station;
            board.doneAt = line.when;
            board.doneWith = e.value;
            // What was done before belongs to that commissioning: a run after it starts afresh.
            board.written.clear();
            board.calibratedWith.clear();
        }
    }
    // Lines with the event stopped or failed match no branch above and change nothing.
    return board;
}
