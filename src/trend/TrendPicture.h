#pragma once

#include "trend/TrendSample.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QRect;

// How the picture is drawn beyond the samples: what the command line's picture leaves at its defaults
// and the window's live trend sets.
struct TrendView {
    QString title;
    QString caption; // printed under the time axis: how a watch was cut short
    // The stretch of the time axis shown, in the samples' axis time (TrendSample::axisMs); unset: from the
    // first sample to the last.
    std::optional<qint64> from;
    std::optional<qint64> to;
    // Added to an axis time, gives the wall clock's milliseconds since the epoch that the time labels
    // show. 0 for samples the wall clock places; the window gives the newest sample's wall time less its
    // monotonic time, so a step of the PC's clock moves the labels, never the curves.
    qint64 wallOffsetMs = 0;
    // The panels' names: the command line's keys ("temperature (℃)"), or the window's row labels
    // ("温度值 (℃)").
    bool rowLabels = false;
    // The legend's words.
    QString missText = QStringLiteral("unanswered poll");
    QString noPortText = QStringLiteral("no port");
    QString stationText = QStringLiteral("station %1");
    // The time from an unanswered poll to the next answer shaded in this (the stale look of the window's
    // value grid), named staleText in the legend; invalid: not shaded.
    QColor staleColour;
    QString staleText;
    // The latest value of each panel, written beside its last point as the window shows it; empty: none.
    std::array<QString, TrendSample::kSeries> latest;
    // The curves as two one-pixel lines, one under the other, in place of one two-pixel stroke (the look
    // of a line two pixels high at a third less painting), and a run of more readings than the panel has
    // pixel columns thinned to what each column shows: for a chart painted anew at every reading.
    bool paintedLive = false;
    // Where a series begins (after a change of port, baud rate or station): a mark across the panels
    // with this text, by series number.
    std::vector<std::pair<int, QString>> seriesNames;
};

// The trend picture: temperature, humidity and CO2 over time in three panels on one time axis, each
// axis labelled with its unit, every unanswered poll marked under the curves and no line drawn across
// it. Samples of several stations give a line per station in each panel. Its colours and sizes are in
// TrendLook.h. The command line draws it into a PNG (draw()); the window paints it live (paint()).
class TrendPicture
{
public:
    // The command line's picture: white, `size`, the samples' whole time.
    static QImage draw(const std::vector<TrendSample>& samples, QSize size, const QString& title,
                       const QString& caption = QString());
    // The same picture drawn as `view` says (the window's saved picture: its samples placed by the monotonic
    // clock, labelled by the wall clock).
    static QImage draw(const std::vector<TrendSample>& samples, QSize size, const TrendView& view);

    // Paints [first, last) into `area` with the painter's font family. Samples lie in axis-time order.
    static void paint(QPainter& p, const QRect& area, const TrendSample* first, const TrendSample* last,
                      const TrendView& view);

    // The text under the time axis: "time (2026-12-31, UTC+01:00)", both dates when the samples pass
    // midnight.
    static QString timeAxisText(const std::vector<TrendSample>& samples);
};
