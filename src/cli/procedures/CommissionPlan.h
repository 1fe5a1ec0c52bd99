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
};
