#pragma once

#include "trend/TrendSample.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

// The trend picture: temperature, humidity and CO2 over time in three panels on one time axis, each
// axis labelled with its unit, every unanswered poll marked under the curves. Samples of several stations
// give a line per station in each panel. Its colours and sizes are in TrendLook.h.
class TrendPicture
{
public:
    // `caption`, when given, is printed under the time axis: how the run was cut short.
    static QImage draw(const std::vector<TrendSample>& samples, QSize size, const QString& title,
                       const QString& caption = QString());

    // The text under the time axis: "time (2026-12-31, UTC+01:00)", both dates when the samples pass
    // midnight.
    static QString timeAxisText(const std::vector<TrendSample>& samples);
};
