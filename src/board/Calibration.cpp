#include "board/Calibration.h"

#include "board/BoardMap.h"
#include "board/Numbers.h"

#include <algorithm>
#include <cmath>

namespace board
{

std::optional<CalibratedQuantity> CalibratedQuantityByKey(const QString& key)
{
    // Each air reading and the row whose register the board adds to it.
    static const char* const offsets[][2] = {{"temperature", "temperature-offset"},
                                             {"humidity", "humidity-offset"}};
    for (const auto& pair : offsets)
        if (key == QLatin1String(pair[0]))
            return CalibratedQuantity{*PositionByKey(key), *ParameterByKey(QLatin1String(pair[1]))};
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

CalibrationCheck CheckCalibration(int position, double reference, const SampleStats& before,
                                  const SampleStats& after)
{
    CalibrationCheck check;
    check.residual = after.mean - reference;
    check.allowed = Resolution(position) + std::max(before.spread(), after.spread());
    // Room for the binary approximation of hundredths, never a step of the register.
    check.holds = std::fabs(check.residual) <= check.allowed + 1e-9;
    return check;
}

} // namespace board
