#pragma once

#include "board/Calibration.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/output/ReportStep.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class CommandParser;

// The air offsets worked out against a reference instrument held beside the board, written with
// read-back, and checked by as many polls again; an offset the reading does not follow is written back
// as it was. `calibrate` and `commission` both calibrate through here.
namespace Calibration
{

struct Reference {
    QString key; // "temperature"
    board::CalibratedQuantity quantity;
    double value = 0;
    QString text; // as typed
    double tolerance = 0; // the residual allowed: the quantity's own unless --tolerance gave another
};
inline constexpr int kDefaultSamples = 10;
inline constexpr int kMostSamples = 1000;

// "temperature=23.10,humidity=45.0"; the message of the first slip when it cannot be read, a value the
// quantity cannot have among them.
std::optional<QString> parseReferences(const QString& text, std::vector<Reference>& references);
// --tolerance "temperature=0.2": the residual allowed for each reading named, which `references` must
// calibrate; the message of the first slip.
std::optional<QString> parseTolerances(const QString& text, std::vector<Reference>& references);

struct Outcome {
    int exitCode = 1; // 0 calibrated; 2 an offset the board cannot hold (nothing written); 1 otherwise
    std::vector<ReportStep> steps;
    QStringList results; // before, after and the residual of each reading, one a line
    QString failure;     // what went wrong, when not calibrated
};
// Calibrates the board at `station` on an open link.
Outcome calibrate(BoardLink& link, std::uint8_t station, const std::vector<Reference>& references, int samples);

// --samples N, for calibrate and for the calibrations of a plan.
void addSamplesOption(CommandParser& command);
// Its value into `samples` (unchanged when not given); the message when it is no whole number 1 to 1000.
std::optional<QString> readSamples(CommandParser& command, int& samples);

} // namespace Calibration
