#pragma once

#include <QRgb>
#include <QSize>

#include <array>

// What the trend picture looks like, fixed: its colours and its sizes. Constants only, so the command
// line checks --plot-size and the tests look for the colours without loading the drawing.
namespace TrendLook {

// One colour a series (temperature, humidity, CO2), and the misses' marks; the lines are drawn in them
// exactly.
inline constexpr std::array<QRgb, 3> kSeriesColours{0xffd62728, 0xff1f77b4, 0xff2ca02c};
inline constexpr QRgb kMissColour = 0xffff7f0e;
// The span of polls made without a port (it had gone away) is shaded in this.
inline constexpr QRgb kNoPortColour = 0xffe4e4f0;
// Several boards: one colour a station in every panel, in the order the stations were first polled,
// named in a legend.
inline constexpr std::array<QRgb, 8> kStationColours{0xff1f77b4, 0xffd62728, 0xff2ca02c, 0xff9467bd,
                                                     0xff8c564b, 0xffe377c2, 0xff7f7f7f, 0xff17becf};
inline constexpr QSize kDefaultSize{1200, 800};
// Below this the three panels and their axes no longer fit.
inline constexpr QSize kSmallest{320, 240};

} // namespace TrendLook
