#pragma once

#include "cli/WatchSample.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <array>
#include <vector>

// The watch's picture: temperature, humidity and CO2 over time in three panels on one time axis, each
// axis labelled with its unit, every unanswered poll marked under the curves. Samples of several stations
// give a line per station in each panel. draw() is built into the picture module (PictureModule.h), which
// the command line loads only for --plot; the texts are the command line's own (TrendPictureText.cpp).
class TrendPicture
{
public:
    // One colour a series, and the misses' marks; the lines are drawn in them exactly.
    static constexpr std::array<QRgb, WatchSample::kSeries> kSeriesColours{0xffd62728, 0xff1f77b4,
                                                                           0xff2ca02c};
    static constexpr QRgb kMissColour = 0xffff7f0e;
    // The span of polls made without a port (it had gone away) is shaded in this.
    static constexpr QRgb kNoPortColour = 0xffe4e4f0;
    // Several boards: one colour a station in every panel, in the order the stations were first polled,
    // named in a legend.
    static constexpr std::array<QRgb, 8> kStationColours{0xff1f77b4, 0xffd62728, 0xff2ca02c, 0xff9467bd,
                                                         0xff8c564b, 0xffe377c2, 0xff7f7f7f, 0xff17becf};
    static constexpr QSize kDefaultSize{1200, 800};
    static constexpr QSize kSmallest{320, 240};

    // `caption`, when given, is printed under the time axis: how the run was cut short.
    static QImage draw(const std::vector<WatchSample>& samples, QSize size, const QString& title,
                       const QString& caption = QString());

    // Why `path` cannot take the picture (a folder of that name, an existing file unless `mayReplace`, a
    // file or folder that cannot be written), without creating anything; empty when it can.
    static QString checkTarget(const QString& path, bool mayReplace);

    // The text under the time axis: "time (2026-12-31, UTC+01:00)", both dates when the samples pass
    // midnight.
    static QString timeAxisText(const std::vector<WatchSample>& samples);
};
