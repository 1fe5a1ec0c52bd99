#pragma once

#include "cli/TrendSizes.h"
#include "cli/WatchSample.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <array>
#include <vector>

// The watch's picture: temperature, humidity and CO2 over time in three panels on one time axis, each
// axis labelled with its unit, every unanswered poll marked under the curves. Built into the picture
// module (PictureModule.h), which the command line loads only for --plot.
class TrendPicture
{
public:
    // One colour a series, and the misses' marks; the lines are drawn in them exactly.
    static constexpr std::array<QRgb, WatchSample::kSeries> kSeriesColours{0xffd62728, 0xff1f77b4,
                                                                           0xff2ca02c};
    static constexpr QRgb kMissColour = 0xffff7f0e;
    static constexpr QSize kDefaultSize = TrendSizes::kDefault;
    static constexpr QSize kSmallest = TrendSizes::kSmallest;

    static QImage draw(const std::vector<WatchSample>& samples, QSize size, const QString& title);
};
