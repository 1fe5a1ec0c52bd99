#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The journal of a commissioning folder, DIR/journal.csv beside the summary: each write and its read-back,
// each calibration, each address move and how each board's run ended, a line each, written and flushed
// before the next frame goes out. Runs append to it, so a batch that was stopped, killed or lost its power
// goes on from what was really done to each board, and a board done is compared with its plan row.
// Columns: when, label, event, station, key, value, note.
class CommissionJournal
{
public:
    static QString fileName() { return QStringLiteral("journal.csv"); }

    // One line. Events, in the order a board meets them:
    //   found      the board answered its full read at `station`; value: the line speed
    //   write      a parameter write about to go out: key, value (the register value), note (the plan's text)
    //   read-back  its read-back: key, value (the register read back, when one came), note "ok" or why not
    //   calibrate  a calibration about to begin: value, the references ("temperature=23.10; humidity=45")
    //   calibrated its end: value, the references; note "ok" or why not
    //   move       an address change about to go out from `station` to the station in value
    //   moved      its confirmation: `station` the new address, note "ok" or why not
    //   done       the board done at `station`; value, the plan row it was done with
    //   stopped, failed   the run of the board ended so; note, why
    struct Entry {
        QString event;
        int station = 0;
        QString key;
        QString value;
        QString note;
    };

    // What the journal tells of one board (by its label), read in the order it was written.
    struct Board {
        // Where it answered last (found there, moved there and confirmed, done there) and at which
        // line speed; 0 when it never answered.
        int station = 0;
        int baud = 0;
        // An address change sent and not confirmed since: the station it may answer at now.
        int movedTo = 0;
        // A line speed written and not confirmed since: the rate it may answer at now.
        int rateWritten = 0;
        // Since the board was last done: the parameter writes its read-back confirmed (parameter row ->
        // the register value and when), and the references it was calibrated against, with when.
        struct Confirmed {
            int raw = 0;
            QDateTime when;
        };
        std::map<int, Confirmed> written;
        QString calibratedWith;
        QDateTime calibratedAt;
        QDateTime movedAt; // the last address change sent
        // The last time it was done, and the plan row it was done with (CommissionPlan::describe).
        std::optional<QDateTime> doneAt;
        QString doneWith;
    };

    // Reads DIR/journal.csv (an earlier batch's, or none yet) and opens it to append; false with the
    // message when it cannot be read or written. A last line cut off (by a power cut) is left out.
    bool open(const QString& path, QString& error);
    Board board(const QString& label) const;

    // Appends one line for the board of `label` and flushes it; false when it could not be written
    // (then error() says why, and nothing more should be sent).
    bool note(const QString& label, const Entry& entry);
    QString error() const { return m_error; }

private:
    struct Line {
        QDateTime when;
        QString label;
        Entry entry;
    };
    std::vector<Line> m_lines;
    QFile m_file;
    QString m_error;
};
