#pragma once

#include <QString>

#include <optional>
#include <vector>

// Calibrating the air readings against a reference instrument held beside the board: the board adds
// its offset registers (rows 0 and 1) to what its sensors measure, so the offset that makes a reading
// agree with the reference is the present one plus what the reading is off by.
namespace board
{

struct CalibratedQuantity {
    int position;  // where the board shows the reading: 0 temperature, 1 humidity
    int offsetRow; // the parameter row of its offset: 0 temperature-offset, 1 humidity-offset
    // What the quantity can be at all, in its unit: what the position can show, and for temperature no
    // colder than absolute zero, for relative humidity 0 to 100 %. A reference outside is a slip.
    double lowest;
    double highest;
    // How far the mean after the write may lie from the reference and the reading still count as
    // following its offset: a fixed figure, whatever the polls' spread (--tolerance changes it).
    double tolerance;
};
// "temperature" or "humidity"; nothing for any other key.
std::optional<CalibratedQuantity> CalibratedQuantityByKey(const QString& key);
// The keys that take a reference, for messages: "temperature, humidity".
QString CalibratedQuantityKeys();

// The shown values of one reading over several polls.
struct SampleStats {
    int count = 0;
    double mean = 0;
    double low = 0;
    double high = 0;
    double spread() const { return high - low; }
};
SampleStats StatsOf(const std::vector<double>& values);

// The smallest step a position shows: 0.01 at a hundredths position, 1 at an integer one.
double Resolution(int position);

// current + (reference - mean), rounded (ties to even) to the offset register's precision, as the text
// a parameter write takes: "1.60".
QString CalibratedOffset(int offsetRow, double currentOffset, double reference, double mean);

// Whether the reading followed its new offset: the residual (the mean after the write less the
// reference) may be as large as `allowed`, and no larger. A board whose offset does not act as the map
// says fails it; so does a reading that drifted meanwhile by more, however many polls were averaged.
struct CalibrationCheck {
    double residual = 0;
    double allowed = 0;
    bool holds = false;
};
CalibrationCheck CheckCalibration(double reference, const SampleStats& after, double allowed);

} // namespace board
