#pragma once

#include "cli/output/Reading.h"
#include "cli/output/ReportStep.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The record of one board's commissioning: what was done to it, step by step, with the frames, and its
// values before and after. Written as HTML (by Qt's XML writer, which escapes every text it is given:
// a label such as <b>&" stays text) and, by the picture module, as a PDF page of the same document.
struct BoardReport {
    QString label;
    QDateTime started;
    QDateTime finished;
    QString port;
    int baud = 0;
    int station = 1;
    int newStation = 0; // 0: the address stays
    QString version;
    std::vector<ReportStep> steps;
    std::optional<Reading> before; // the full read that found the board
    std::optional<Reading> after;  // the full read at the end
    bool done = false;
    // A stop asked from outside (Ctrl-C, SIGTERM, SIGHUP) ended the board's run between two steps: what
    // was done is in the steps, and a rerun goes on from there.
    bool stopped = false;
    QString failure; // why the board is not done: what failed, or what stopped it and when

    QString html() const;
    // "done", "stopped" or "failed".
    QString result() const
    {
        return done ? QStringLiteral("done") : stopped ? QStringLiteral("stopped") : QStringLiteral("failed");
    }

    // When the report at `path` is one of `label` and says done: the time it was finished.
    static std::optional<QDateTime> doneAt(const QString& path, const QString& label);
};

// ISO 8601 with the offset from UTC: "2026-12-31T18:29:26+01:00" ("Z" at UTC).
QString ReportTime(const QDateTime& time);

// DIR/summary.csv: one row a board of the plan.
struct SummaryRow {
    QString label;
    int station = 1;
    int newStation = 0;
    QString result; // done, failed, stopped, changed (its plan row differs from what was done), not-reached
    QString when;   // the report's time, ISO 8601
    QString report; // the HTML report's file name; empty when there is none
    QString note;
};
QString SummaryCsv(const std::vector<SummaryRow>& rows);

// A field of a CSV line (RFC 4180): as it is, or quoted when it holds a comma, a quote, a line break or
// blanks at an end.
QString CsvField(const QString& text);
