#include "board/Calibration.h"

#include "board/BoardMap.h"
#include "board/Numbers.h"

#include <algorithm>
#include <cmath>

namespace board
{

std::optional<CalibratedQuantity> CalibratedQuantityByKey(const QString& key)
{
    // Each air reading, the row whose register the board adds to it, the bounds of the quantity itself
    // and the residual a calibration may leave: a tenth of a degree, half a percent of humidity.
    struct Quantity {
        const char* key;
        const char* offset;
        double lowest;
        double highest;
        double tolerance;
    };
    static const Quantity quantities[] = {{"temperature", "temperature-offset", -273.15, 1e9, 0.10},
                                          {"humidity", "humidity-offset", 0.0, 100.0, 0.50}};
    for (const Quantity& q : quantities)
        if (key == QLatin1String(q.key)) {
            const int position = *PositionByKey(key);
            // What the position can show: from its lowest negative value to its threshold.
            const int threshold = Positions()[std::size_t(position)].threshold;
            return CalibratedQuantity{position, *ParameterByKey(QLatin1String(q.offset)),
                                      std::max(q.lowest, DecodedNumber(position, threshold + 1)),
                                      std::min(q.highest, DecodedNumber(position, threshold)), q.tolerance};
        }
    return std::nullopt;
}

QString CalibratedQuantityKeys()
{
    return QStringLiteral("temperature, humidity");
}

SampleStats StatsOf(const std::vector<double>& values)
{
    SampleStats stats;
    if (values.empty())
        return stats;
    stats.count = int(values.size());
    double sum = 0;
    stats.low = stats.high = values.front();
    for (const double v : values) {
        sum += v;
        stats.low = std::min(stats.low, v);
        stats.high = std::max(stats.high, v);
    }
    stats.mean = sum / double(values.size());
    return stats;
}

double Resolution(int position)
{
    return 1.0 / std::pow(10.0, Positions()[std::size_t(position)].decimals);
}

QString CalibratedOffset(int offsetRow, double currentOffset, double reference, double mean)
{
    const int decimals = Parameter(offsetRow).shownAt.decimals;
    const double scale = std::pow(10.0, decimals);
    const auto steps = std::int64_t(Numbers::RoundEven((currentOffset + reference - mean) * scale));
    return decimals == 0 ? Numbers::FormatInteger(steps) : Numbers::FormatScaled(steps, decimals);
}

CalibrationCheck CheckCalibration(double reference, const SampleStats& after, double allowed)
{
    CalibrationCheck check;
    check.residual = after.mean - reference;
    check.allowed = allowed;
    // Room for the binary approximation of hundredths, never a step of the register.
    check.holds = std::fabs(check.residual) <= check.allowed + 1e-9;
    return check;
}

} // namespace board
