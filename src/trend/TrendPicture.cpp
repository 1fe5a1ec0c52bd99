/*
 * Turns time-ordered poll samples into a chart of stacked panels over one time axis. Both draw()
 * overloads make a white image and hand it to paint(), which does all the layout and drawing.
 * paint() works from the back forwards: the legend, then for each panel the shading, grid, curves,
 * miss marks and latest value, and at the end the series marks and the time axis. The same pixel
 * mapping of axis time serves all of these, so they line up. Nothing is kept between calls.
 */
#include "trend/TrendPicture.h"

#include "board/BoardMap.h"
#include "trend/TrendLook.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// 1, 2 or 5 times a power of ten, near range / count.
double NiceStep(double range, int count)
{
    // The range must be above zero, as its logarithm is taken; paint() widens a flat range before
    // it calls. A range of 7 over 4 steps gives raw 1.75 and power 1, so the step is 2.
    const double raw = range / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    // Reached only if rounding in log10 or pow leaves raw just above ten times the power.
    return 10.0 * power;
}

// Time steps a technician reads at a glance, in milliseconds.
qint64 TimeStep(qint64 span, int count)
{
    static const qint64 steps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                   60000,   120000,  300000,   600000,   900000,   1800000,
                                   3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    // The first step that fits count times or fewer wins, by whole-number division: an hour
    // (3,600,000 ms) with count 8 passes over 5 minutes (12 times) and takes 10 minutes (6 times).
    // A span too long for the table gets one-day steps, however many that makes.
    for (const qint64 step : steps)
        if (span / step <= count)
            return step;
    return steps[std::size(steps) - 1];
}

// The stations of the samples, in the order they were first polled.
std::vector<int> StationsOf(const TrendSample* first, const TrendSample* last)
{
    // The position in this list picks a station's colour and its place in the legend, so the order
    // must follow the samples and not the station numbers.
    std::vector<int> stations;
    for (const TrendSample* sample = first; sample != last; ++sample)
        if (std::find(stations.begin(), stations.end(), sample->station) == stations.end())
            stations.push_back(sample->station);
    return stations;
}

QString OffsetText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The sign is taken off first, so that hours and minutes divide as positive numbers: -5400
    // seconds become 90 minutes and print as "UTC-01:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString AxisText(const QDateTime& first, const QDateTime& lastAnyOffset)
{
    // Both ends are read at the first one's offset, the only one printed; otherwise a change to or
    // from summer time could show a second date that does not belong to that offset.
    const QDateTime last = lastAnyOffset.toOffsetFromUtc(first.offsetFromUtc());
    QString dates = first.toString(QStringLiteral("yyyy-MM-dd"));
    if (last.date() != first.date())
        dates += QStringLiteral(" to ") + last.toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("time (") + dates + QStringLiteral(", ") + OffsetText(first) + QLatin1Char(')');
}

} // namespace

QImage TrendPicture::draw(const std::vector<TrendSample>& samples, QSize size, const QString& title,
                          const QString& caption)
{
    TrendView view;
    view.title = title;
    view.caption = caption;
    return draw(samples, size, view);
}

QImage TrendPicture::draw(const std::vector<TrendSample>& samples, QSize size, const TrendView& view)
{
    QImage image(size, QImage::Format_RGB32);
    // paint() fills no background of its own, so the image must be white beforehand.
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p, QRect(QPoint(0, 0), size), samples.data(), samples.data() + samples.size(), view);
    // The painter has to let go of the image before the image is returned.
    p.end();
    return image;
}

void TrendPicture::paint(QPainter& p, const QRect& area, const TrendSample* first, const TrendSample* last,
                         const TrendView& view)
{
    // With no samples, first must not be dereferenced; the uses below that would read it ask this
    // flag.
    const bool empty = first == last;
    // Which polls were answered, looked up once: the panels ask it of every sample again and again.
    std::vector<unsigned char> answered(std::size_t(last - first));
    for (const TrendSample* sample = first; sample != last; ++sample)
        answered[std::size_t(sample - first)] = sample->ok() ? 1 : 0;
    const auto ok = [&](const TrendSample* sample) { return answered[std::size_t(sample - first)] != 0; };
    // A value of series s to draw: an answered poll whose reply held that position.
    const auto drawn = [&](const TrendSample* sample, int s) {
        // An answered poll with a non-finite value breaks the curve, yet it gets no miss mark,
        // since those go by ok() alone.
        return ok(sample) && std::isfinite(sample->values[std::size_t(s)]);
    };
    p.save();
    // From here all coordinates count from the area's top left corner; the restore at the end
    // undoes this, along with the font and pen.
    p.translate(area.topLeft());
    const QSize size = area.size();
    QFont font = p.font();
    // A fiftieth of the height, held to 10 to 16 pixels: 800 high gives 16, and 240 high gives 10
    // rather than 4.
    font.setPixelSize(std::clamp(size.height() / 50, 10, 16));
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();

    // Room for the value labels, plus two line heights for the upright axis name and the space
    // between.
    const int left = metrics.horizontalAdvance(QStringLiteral("00000.00")) + 2 * line;
    const int right = 20;
    const int top = 2 * line + 8;
    const int bottom = view.caption.isEmpty() ? 3 * line : 4 * line + 4;
    const int gap = line + 4;
    // The floor of 10 pixels keeps the plot's width and height positive in an area smaller than
    // the margins.
    const int plotWidth = std::max(10, size.width() - left - right);
    const int panelHeight = std::max(10, (size.height() - top - bottom - 2 * gap) / TrendSample::kSeries);

    p.setPen(Qt::black);
    p.drawText(QRect(left, 4, plotWidth, line), Qt::AlignLeft | Qt::AlignVCenter, view.title);
    // The legend, top right: the misses' mark, the time without a port, the stale look, the stations.
    const int missX = left + plotWidth - metrics.horizontalAdvance(view.missText);
    p.drawText(QRect(missX, line + 6, metrics.horizontalAdvance(view.missText), line), Qt::AlignLeft,
               view.missText);
    p.fillRect(QRect(missX - 10, line + 8, 4, line - 4), QColor(TrendLook::kMissColour));
    const int noPortX = missX - 30 - metrics.horizontalAdvance(view.noPortText);
    p.drawText(QRect(noPortX, line + 6, metrics.horizontalAdvance(view.noPortText), line), Qt::AlignLeft,
               view.noPortText);
    p.fillRect(QRect(noPortX - 14, line + 8, 10, line - 4), QColor(TrendLook::kNoPortColour));
    int legendX = noPortX - 14;
    if (view.staleColour.isValid()) {
        const int w = metrics.horizontalAdvance(view.staleText);
        const int x = legendX - 16 - w;
        p.drawText(QRect(x, line + 6, w, line), Qt::AlignLeft, view.staleText);
        p.fillRect(QRect(x - 14, line + 8, 10, line - 4), view.staleColour);
        p.setPen(QColor(TrendLook::kMissColour));
        // An outline covers one pixel more than its rectangle's width and height, so 9 by line - 5
        // exactly frames the 10 by line - 4 swatch.
        p.drawRect(QRect(x - 14, line + 8, 9, line - 5));
        p.setPen(Qt::black);
        legendX = x - 14;
    }
    const std::vector<int> stations = StationsOf(first, last);
    const bool several = stations.size() > 1;
    if (several) {
        int x = legendX - line;
        // Walking backwards while moving left makes the names read from left to right in the order
        // first polled. For three stations the first one drawn is index 2, at the far right.
        for (auto it = stations.rbegin(); it != stations.rend(); ++it) {
            const std::size_t i = std::size_t(stations.rend() - it - 1);
            const QString name = view.stationText.arg(*it);
            const int w = metrics.horizontalAdvance(name);
            x -= w;
            p.setPen(Qt::black);
            p.drawText(QRect(x, line + 6, w, line), Qt::AlignLeft, name);
            // Colours repeat when they run out: with eight in the table, the ninth station takes
            // the first one again. The curves below use the same rule and must stay in step with
            // it.
            p.fillRect(QRect(x - line - 4, line + 6 + line / 2 - 1, line, 3),
                       QColor(TrendLook::kStationColours[i % TrendLook::kStationColours.size()]));
            x -= 2 * line + 4;
        }
    }

    qint64 t0 = view.from.value_or(empty ? 0 : first->axisMs());
    // At least one second wide, so xOf never divides by zero, not even for a single sample.
    qint64 t1 = std::max(t0 + 1000, view.to.value_or(empty ? t0 : (last - 1)->axisMs()));
    // Linear from axis time to pixels: with left 100, plotWidth 600 and a minute shown, 15 seconds
    // in lies at 250. Times outside the stretch land outside the plot, where the panels' clipping
    // cuts them off.
    const auto xOf = [&](qint64 t) { return left + double(t - t0) / double(t1 - t0) * plotWidth; };
    const double plotRight = left + plotWidth;

    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const board::Position& position = board::Positions()[std::size_t(s)];
        const QRect panel(left, top + s * (panelHeight + gap), plotWidth, panelHeight);
        p.save();
        p.setClipRect(panel);
        // The stale look: from an unanswered poll to the next answer (or to the axis' end while none came).
        if (view.staleColour.isValid())
            for (const TrendSample* sample = first; sample != last; ++sample) {
                // Only the first miss of a run starts a shade, so a run is filled once. The
                // neighbour before it is read only when there is one.
                if (ok(sample) || (sample != first && !ok(sample - 1)))
                    continue;
                const TrendSample* next = sample + 1;
                while (next != last && !ok(next))
                    ++next;
                const double x0 = xOf(sample->axisMs());
                const double x1 = next != last ? xOf(next->axisMs()) : plotRight;
                // At least one pixel wide, so that a short gap on a long axis does not vanish.
                p.fillRect(QRectF(x0, panel.top(), std::max(1.0, x1 - x0), panel.height()), view.staleColour);
            }
        // The time without a port, from each such poll to the next poll (or to the axis' end, live).
        for (const TrendSample* sample = first; sample != last; ++sample)
            if (sample->status == NoPortStatus()) {
                // Painted after the stale shade and so over it, as a missing port explains more
                // than a missing answer.
                const double x0 = xOf(sample->axisMs());
                // A last poll without a port has no later poll to end at: it is shaded to the
                // plot's edge when view.to is set, and one pixel wide otherwise.
                const double x1 = sample + 1 != last ? xOf((sample + 1)->axisMs())
                                  : view.to          ? plotRight
                                                     : x0 + 1;
                p.fillRect(QRectF(x0, panel.top(), std::max(1.0, x1 - x0), panel.height()),
                           QColor(TrendLook::kNoPortColour));
            }
        p.restore();

        // The start values are the wrong way round on purpose: if low is still above high after
        // the loop, no value could be drawn, and the scale becomes 0 to 1. All stations share the
        // scale, as do samples outside the stretch shown.
        double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
        for (const TrendSample* sample = first; sample != last; ++sample)
            if (drawn(sample, s)) {
                low = std::min(low, sample->values[std::size_t(s)]);
                high = std::max(high, sample->values[std::size_t(s)]);
            }
        if (low > high)
            low = 0, high = 1;
        // A flat curve would give a scale of no height and a division by zero in yOf. A constant
        // 21.5 becomes 20.5 to 22.5, with a step of 0.5.
        if (high - low < 1e-9)
            low -= 1, high += 1;
        const double step = NiceStep(high - low, 4);
        // Both ends move outwards to whole steps, so that grid lines fall on round values: 21.3 to
        // 24.1 has step 1 and becomes 21 to 25.
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
        const auto yOf = [&](double v) { return panel.bottom() - (v - low) / (high - low) * panel.height(); };

        // Grid and value axis.
        const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
        // Repeated addition gathers rounding errors; the half step of slack keeps the top line
        // from being lost to them.
        for (double v = low; v <= high + step / 2; v += step) {
            const int y = int(std::lround(yOf(v)));
            p.setPen(QColor(225, 225, 225));
            p.drawLine(panel.left(), y, panel.right(), y);
            p.setPen(Qt::black);
            p.drawText(QRect(0, y - line / 2, left - line - 6, line), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(v, 'f', decimals));
        }
        p.setPen(Qt::black);
        p.drawRect(panel.adjusted(0, 0, -1, -1));
        p.save();
        p.translate(line / 2 + 2, panel.center().y());
        // Turned a quarter to the left, the text runs upwards, so the rectangle below takes the
        // panel's height as its width.
        p.rotate(-90);
        const QString axis =
            QStringLiteral("%1 (%2)").arg(QString::fromUtf8(view.rowLabels ? position.name : position.key),
                                          QString::fromUtf8(position.unit));
        p.drawText(QRect(-panel.height() / 2, -line / 2, panel.height(), line), Qt::AlignCenter, axis);
        p.restore();

        // The series, one a station, broken at every miss of that station and at every new series; a lone
        // reply between misses is a dot.
        // Clipped to the panel and the width of a line beyond it: a line at an edge of the scale keeps its
        // whole width, and nothing of a live stretch's neighbours reaches the axes.
        p.save();
        p.setClipRect(panel.adjusted(-2, -3, 2, 3));
        // Smoothing would blend the edges of the lines with the background, and the curves are to
        // have their exact colours.
        p.setRenderHint(QPainter::Antialiasing, false);
        // The rightmost point of any station in this panel; the label of the latest value is
        // placed by it.
        std::optional<QPointF> latest;
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const QColor colour(several ? TrendLook::kStationColours[i % TrendLook::kStationColours.size()]
                                        : TrendLook::kSeriesColours[std::size_t(s)]);
            // A pen of width 0 is one pixel wide under any scaling; flush() draws such a line
            // twice.
            p.setPen(QPen(colour, view.paintedLive ? 0 : 2));
            QPolygonF run;
            // Live, the points of one pixel column are folded into what the column shows: its first, its
            // lowest and highest, its last (a day of readings is some 86,000 points on fewer than a
            // thousand columns).
            QPointF columnFirst, columnLast;
            double columnLow = 0, columnHigh = 0;
            int inColumn = 0;
            // The column's first point is already in the run, so a column with one point adds
            // nothing more. Heights of 50, 42, 61 and 55 in one column leave 50, 42, 61, 55; a
            // hundred points would still leave four.
            const auto closeColumn = [&] {
                if (inColumn > 1)
                    run << QPointF(columnFirst.x(), columnLow) << QPointF(columnFirst.x(), columnHigh)
                        << columnLast;
                inColumn = 0;
            };
            const auto add = [&](const QPointF& point) {
                if (view.paintedLive && inColumn > 0 &&
                    std::floor(point.x()) == std::floor(columnFirst.x())) {
                    // These are pixel heights, which grow downwards: columnLow belongs to the
                    // largest reading.
                    columnLow = std::min(columnLow, point.y());
                    columnHigh = std::max(columnHigh, point.y());
                    columnLast = point;
                    ++inColumn;
                } else {
                    closeColumn();
                    run << point;
                    columnFirst = columnLast = point;
                    columnLow = columnHigh = point.y();
                    inColumn = 1;
                }
                // Taken from each point, before any folding, so the label sits at the true last
                // reading.
                if (!latest || point.x() >= latest->x())
                    latest = point;
            };
            const auto flush = [&] {
                // Must come before the size is looked at, or the points still held in the open
                // column would be missing from the run.
                closeColumn();
                if (run.size() == 1) {
                    p.fillRect(QRectF(run[0].x() - 2, run[0].y() - 2, 4, 4), colour);
                } else if (run.size() > 1) {
                    p.drawPolyline(run);
                    if (view.paintedLive) {
                        // The second stroke lies one pixel lower and makes the line two pixels
                        // high; the shift is taken back at once, as later drawing uses the same
                        // painter.
                        p.translate(0, 1);
                        p.drawPolyline(run);
                        p.translate(0, -1);
                    }
                }
                run.clear();
            };
            int series = empty ? 0 : first->series;
            for (const TrendSample* sample = first; sample != last; ++sample) {
                // Samples of other stations are passed over before the break tests, so a miss at
                // one station does not cut another's curve.
                if (sample->station != stations[i])
                    continue;
                // Flushed before the new sample is added, so no line joins the two series.
                // Flushing an empty run draws nothing.
                if (sample->series != series)
                    flush();
                series = sample->series;
                if (!drawn(sample, s)) {
                    flush();
                    continue;
                }
                add(QPointF(xOf(sample->axisMs()), yOf(sample->values[std::size_t(s)])));
            }
            // The last run has no miss or series change after it to draw it.
            flush();
        }
        // The marks of all stations come after all curves, so no curve covers them; they appear in
        // each panel because a miss concerns the whole poll.
        for (const TrendSample* sample = first; sample != last; ++sample)
            if (!ok(sample)) {
                const int x = int(std::lround(xOf(sample->axisMs())));
                p.fillRect(QRect(x - 1, panel.bottom() - 8, 3, 8), QColor(TrendLook::kMissColour));
            }
        p.restore();

        // The latest value beside its point, inside the panel, on white so the curve never hides it.
        const QString& label = view.latest[std::size_t(s)];
        if (!label.isEmpty() && latest) {
            const QString text = QStringLiteral("%1 %2").arg(label, QString::fromUtf8(position.unit));
            const int w = metrics.horizontalAdvance(text) + 6;
            // Placed to the upper left of the point, then pushed inside the panel: a point at x
            // 500 with a box 80 wide starts the box at 414.
            const int x = std::clamp(int(latest->x()) - w - 6, panel.left() + 2, panel.right() - w - 2);
            const int y = std::clamp(int(latest->y()) - line - 4, panel.top() + 2, panel.bottom() - line - 2);
            const QRect box(x, y, w, line + 2);
            p.fillRect(box, Qt::white);
            p.setPen(QColor(TrendLook::kSeriesColours[std::size_t(s)]));
            p.drawRect(box.adjusted(0, 0, -1, -1));
            p.setPen(Qt::black);
            p.drawText(box, Qt::AlignCenter, text);
        }
    }

    // The start of each new series: a dashed mark across the panels, named at the top.
    if (!view.seriesNames.empty()) {
        const int panelsBottom = top + TrendSample::kSeries * panelHeight + (TrendSample::kSeries - 1) * gap;
        for (const TrendSample* sample = first; sample != last; ++sample) {
            // A mark belongs to the first sample and to each one whose series differs from its
            // neighbour's; a series without a name in the view gets none.
            if (sample != first && (sample - 1)->series == sample->series)
                continue;
            const auto named = std::find_if(view.seriesNames.begin(), view.seriesNames.end(),
                                            [&](const auto& name) { return name.first == sample->series; });
            if (named == view.seriesNames.end())
                continue;
            const double x = xOf(sample->axisMs());
            p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            p.drawLine(QPointF(x, top), QPointF(x, panelsBottom));
            const int w = metrics.horizontalAdvance(named->second) + 6;
            const QRect box(std::clamp(int(x) + 3, left, left + plotWidth - w), top + 2, w, line);
            p.fillRect(box, QColor(245, 245, 245));
            p.setPen(Qt::black);
            p.drawText(box, Qt::AlignCenter, named->second);
        }
    }

    // Time axis under the last panel.
    const int axisY = top + TrendSample::kSeries * panelHeight + (TrendSample::kSeries - 1) * gap;
    // Each label is allowed twice the width of "00:00:00", so that neighbours keep apart, and at
    // least two steps are asked for on a narrow plot.
    const qint64 step = TimeStep(
        t1 - t0, std::max(2, plotWidth / (metrics.horizontalAdvance(QStringLiteral("00:00:00")) * 2)));
    const QDateTime firstTime = empty ? QDateTime::currentDateTime() : first->time;
    // One offset, the first sample's, serves all labels, so the marks stay evenly spaced even if
    // the local offset changes on the way.
    const int utcOffset = firstTime.offsetFromUtc();
    const auto wallAt = [&](qint64 t) {
        return QDateTime::fromMSecsSinceEpoch(t + view.wallOffsetMs, Qt::OffsetFromUTC, utcOffset);
    };
    // The dates the axis spans: the samples' own, or the wall clock's at the ends of the stretch shown.
    const QDateTime spanStart = view.from ? wallAt(t0) : firstTime;
    const QDateTime spanEnd = view.to ? wallAt(t1) : empty ? firstTime : (last - 1)->time;
    // The end is brought to the same offset before the dates are compared, as a sample's own time
    // may carry another.
    const bool days = !empty && spanEnd.toOffsetFromUtc(utcOffset).date() != spanStart.date();
    const qint64 offsetMs = qint64(utcOffset) * 1000;
    // Starts at the first day, so that day gets no date on its marks; the line under the axis
    // names it.
    QDate shownDate = spanStart.date();
    p.setPen(Qt::black);
    const qint64 w0 = t0 + view.wallOffsetMs;
    // Rounded up to a whole step in local time, not UTC, then turned back. With offset +01:00, a
    // step of 6 hours and a start at 10:20 local, the first mark is 12:00 local, which is 11:00
    // UTC.
    for (qint64 w = ((w0 + offsetMs + step - 1) / step) * step - offsetMs; w - view.wallOffsetMs <= t1;
         w += step) {
        // The marks are counted in wall clock time, while xOf takes axis time, so the offset comes
        // off again.
        const int x = int(std::lround(xOf(w - view.wallOffsetMs)));
        p.drawLine(x, axisY, x, axisY + 4);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(w, Qt::OffsetFromUTC, utcOffset);
        // Steps of a minute or more fall on whole minutes, so seconds would add nothing.
        QString label = at.toString(step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        // A run past midnight: the first mark of each new day carries its date.
        if (days && at.date() != shownDate) {
            label = at.toString(QStringLiteral("MM-dd ")) + label;
            shownDate = at.date();
        }
        const int lw = metrics.horizontalAdvance(label);
        p.drawText(QRect(x - lw / 2, axisY + 6, lw, line), Qt::AlignCenter, label);
    }
    p.drawText(QRect(left, axisY + line + 10, plotWidth, line), Qt::AlignCenter,
               AxisText(spanStart, spanEnd));
    if (!view.caption.isEmpty()) {
        p.setPen(QColor(TrendLook::kMissColour).darker(130));
        p.drawText(QRect(left, axisY + 2 * line + 12, plotWidth, line), Qt::AlignCenter, view.caption);
    }
    p.restore();
}

QString TrendPicture::timeAxisText(const std::vector<TrendSample>& samples)
{
    // Goes by the samples' own times, with no view involved; without samples it names the current
    // day.
    const QDateTime first = samples.empty() ? QDateTime::currentDateTime() : samples.front().time;
    return AxisText(first, samples.empty() ? first : samples.back().time);
}
