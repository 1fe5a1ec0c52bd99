#pragma once

#include "cli/procedures/Calibration.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A commissioning plan: one board a row of a CSV file. Columns: label; station (its address now,
// default 1); new-station (optional); a column for each parameter key `set` takes; reference-temperature
// and reference-humidity (optional, they calibrate). Every value is checked as the command that sends
// it would check it, before anything is sent.
struct PlanParameter {
    int row = 0;  // the parameter row
    QString text; // as written in the plan
    std::uint16_t encoded = 0;
};

struct PlanRow {
    int number = 0; // 1 for the first board under the header
    QString label;
    QString fileName; // the label as a file name: its reports are DIR/<fileName>.html and .pdf
    std::uint8_t station = 1;
    std::optional<std::uint8_t> newStation;
    std::vector<PlanParameter> parameters; // in the plan's column order
    std::vector<Calibration::Reference> references;
};

class CommissionPlan
{
public:
    // Reads the plan's text; on a refusal, nothing and the message naming the row and the column. A
    // label Windows cannot make a file of (a device name such as CON or nul.txt, one that ends in a dot)
    // is refused on every platform.
    static std::optional<std::vector<PlanRow>> read(const QString& text, QString& error);

    // The label as a file name: letters, digits, "-", "_" and "." are kept, every other character
    // (a "/", a "\", a blank, "<", a control character) becomes "_", and a leading "." becomes "_", so
    // that no label reaches outside the report folder or makes a hidden file.
    static QString fileNameOf(const QString& label);

    static constexpr int kLongestLabel = 100;

    // The row as a board's journal keeps it once the board is done, in the plan's column names:
    // "station=3; new-station=7; co2-display-max=4000; reference-humidity=50".
    static QString describe(const PlanRow& row);
    // How `row` differs from what the board was done with (`done`, as describe() wrote it), one
    // difference a text: "co2-display-max 3000 (done: 4000)", "new-station 8 (done: 7)". Empty when the
    // board would end as it was left: the same station at the end, the same register values, the same
    // references.
    static QStringList differences(const PlanRow& row, const QString& done);

    // The lines of a CSV text (RFC 4180: fields between commas, a quoted field may hold commas, line
    // breaks and "" for a quote), blank lines left out; nothing and the message when a quote is not closed.
    struct CsvLine {
        int line = 0; // in the file, from 1
        QStringList fields;
    };
    static std::vector<CsvLine> splitCsv(QString text, QString& error);
};
