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
    const double raw = range / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    return 10.0 * power;
}

// Time steps a technician reads at a glance, in milliseconds.
qint64 TimeStep(qint64 span, int count)
{
    static const qint64 steps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                   60000,   120000,  300000,   600000,   900000,   1800000,
                                   3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    for (const qint64 step : steps)
        if (span / step <= count)
            return step;
    return steps[std::size(steps) - 1];
}

// The stations of the samples, in the order they were first polled.
std::vector<int> StationsOf(const std::vector<TrendSample>& samples)
{
    std::vector<int> stations;
    for (const TrendSample& sample : samples)
        if (std::find(stations.begin(), stations.end(), sample.station) == stations.end())
            stations.push_back(sample.station);
    return stations;
}

QString OffsetText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QImage TrendPicture::draw(const std::vector<TrendSample>& samples, QSize size, const QString& title,
                          const QString& caption)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(std::clamp(size.height() / 50, 10, 16));
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();

    const int left = metrics.horizontalAdvance(QStringLiteral("00000.00")) + 2 * line;
    const int right = 20;
    const int top = 2 * line + 8;
    const int bottom = caption.isEmpty() ? 3 * line : 4 * line + 4;
    const int gap = line + 4;
    const int plotWidth = std::max(10, size.width() - left - right);
    const int panelHeight = std::max(10, (size.height() - top - bottom - 2 * gap) / TrendSample::kSeries);

    p.setPen(Qt::black);
    p.drawText(QRect(left, 4, plotWidth, line), Qt::AlignLeft | Qt::AlignVCenter, title);
    // Legend of the misses' mark, top right.
    const QString missText = QStringLiteral("unanswered poll");
    const int missX = left + plotWidth - metrics.horizontalAdvance(missText);
    p.drawText(QRect(missX, line + 6, metrics.horizontalAdvance(missText), line), Qt::AlignLeft, missText);
    p.fillRect(QRect(missX - 10, line + 8, 4, line - 4), QColor(TrendLook::kMissColour));
    const QString noPortText = QStringLiteral("no port");
    const int noPortX = missX - 30 - metrics.horizontalAdvance(noPortText);
    p.drawText(QRect(noPortX, line + 6, metrics.horizontalAdvance(noPortText), line), Qt::AlignLeft,
               noPortText);
    p.fillRect(QRect(noPortX - 14, line + 8, 10, line - 4), QColor(TrendLook::kNoPortColour));
    const std::vector<int> stations = StationsOf(samples);
    const bool several = stations.size() > 1;
    if (several) {
        // The stations' legend, on the same row, left of the no-port mark.
        int x = noPortX - 14 - line;
        for (auto it = stations.rbegin(); it != stations.rend(); ++it) {
            const std::size_t i = std::size_t(stations.rend() - it - 1);
            const QString name = QStringLiteral("station %1").arg(*it);
            const int w = metrics.horizontalAdvance(name);
            x -= w;
            p.setPen(Qt::black);
            p.drawText(QRect(x, line + 6, w, line), Qt::AlignLeft, name);
            p.fillRect(QRect(x - line - 4, line + 6 + line / 2 - 1, line, 3),
                       QColor(TrendLook::kStationColours[i % TrendLook::kStationColours.size()]));
            x -= 2 * line + 4;
        }
    }

    qint64 t0 = 0, t1 = 1000;
    if (!samples.empty()) {
        t0 = samples.front().time.toMSecsSinceEpoch();
        t1 = std::max(t0 + 1000, samples.back().time.toMSecsSinceEpoch());
    }
    const auto xOf = [&](qint64 t) { return left + double(t - t0) / double(t1 - t0) * plotWidth; };

    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const board::Position& position = board::Positions()[std::size_t(s)];
        const QRect panel(left, top + s * (panelHeight + gap), plotWidth, panelHeight);
        // The time without a port, from each such poll to the next poll.
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].status == QLatin1String("no-port")) {
                const double x0 = xOf(samples[i].time.toMSecsSinceEpoch());
                const double x1 =
                    i + 1 < samples.size() ? xOf(samples[i + 1].time.toMSecsSinceEpoch()) : x0 + 1;
                p.fillRect(QRectF(x0, panel.top(), std::max(1.0, x1 - x0), panel.height()),
                           QColor(TrendLook::kNoPortColour));
            }

        double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
        for (const TrendSample& sample : samples)
            if (sample.ok()) {
                low = std::min(low, sample.values[std::size_t(s)]);
                high = std::max(high, sample.values[std::size_t(s)]);
            }
        if (low > high)
            low = 0, high = 1;
        if (high - low < 1e-9)
            low -= 1, high += 1;
        const double step = NiceStep(high - low, 4);
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
        const auto yOf = [&](double v) { return panel.bottom() - (v - low) / (high - low) * panel.height(); };

        // Grid and value axis.
        const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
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
        p.rotate(-90);
        const QString axis =
            QStringLiteral("%1 (%2)").arg(QString::fromUtf8(position.key), QString::fromUtf8(position.unit));
        p.drawText(QRect(-panel.height() / 2, -line / 2, panel.height(), line), Qt::AlignCenter, axis);
        p.restore();

        // The series, one a station, broken at every miss of that station; a lone reply between misses is
        // a dot.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const QColor colour(several ? TrendLook::kStationColours[i % TrendLook::kStationColours.size()]
                                        : TrendLook::kSeriesColours[std::size_t(s)]);
            p.setPen(QPen(colour, 2));
            QPolygonF run;
            const auto flush = [&] {
                if (run.size() == 1)
                    p.fillRect(QRectF(run[0].x() - 2, run[0].y() - 2, 4, 4), colour);
                else if (run.size() > 1)
                    p.drawPolyline(run);
                run.clear();
            };
            for (const TrendSample& sample : samples) {
                if (sample.station != stations[i])
                    continue;
                if (!sample.ok()) {
                    flush();
                    continue;
                }
                run << QPointF(xOf(sample.time.toMSecsSinceEpoch()), yOf(sample.values[std::size_t(s)]));
            }
            flush();
        }
        for (const TrendSample& sample : samples)
            if (!sample.ok()) {
                const int x = int(std::lround(xOf(sample.time.toMSecsSinceEpoch())));
                p.fillRect(QRect(x - 1, panel.bottom() - 8, 3, 8), QColor(TrendLook::kMissColour));
            }
    }

    // Time axis under the last panel.
    const int axisY = top + TrendSample::kSeries * panelHeight + (TrendSample::kSeries - 1) * gap;
    const qint64 step = TimeStep(
        t1 - t0, std::max(2, plotWidth / (metrics.horizontalAdvance(QStringLiteral("00:00:00")) * 2)));
    const QDateTime first = samples.empty() ? QDateTime::currentDateTime() : samples.front().time;
    const qint64 offsetMs = qint64(first.offsetFromUtc()) * 1000;
    const bool days =
        !samples.empty() && samples.back().time.toOffsetFromUtc(first.offsetFromUtc()).date() != first.date();
    QDate shownDate = first.date();
    p.setPen(Qt::black);
    for (qint64 t = ((t0 + offsetMs + step - 1) / step) * step - offsetMs; t <= t1; t += step) {
        const int x = int(std::lround(xOf(t)));
        p.drawLine(x, axisY, x, axisY + 4);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(t, Qt::OffsetFromUTC, first.offsetFromUtc());
        QString label = at.toString(step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        // A run past midnight: the first mark of each new day carries its date.
        if (days && at.date() != shownDate) {
            label = at.toString(QStringLiteral("MM-dd ")) + label;
            shownDate = at.date();
        }
        const int w = metrics.horizontalAdvance(label);
        p.drawText(QRect(x - w / 2, axisY + 6, w, line), Qt::AlignCenter, label);
    }
    p.drawText(QRect(left, axisY + line + 10, plotWidth, line), Qt::AlignCenter, timeAxisText(samples));
    if (!caption.isEmpty()) {
        p.setPen(QColor(TrendLook::kMissColour).darker(130));
        p.drawText(QRect(left, axisY + 2 * line + 12, plotWidth, line), Qt::AlignCenter, caption);
    }
    p.end();
    return image;
}

QString TrendPicture::timeAxisText(const std::vector<TrendSample>& samples)
{
    const QDateTime first = samples.empty() ? QDateTime::currentDateTime() : samples.front().time;
    const QDateTime last =
        samples.empty() ? first : samples.back().time.toOffsetFromUtc(first.offsetFromUtc());
    QString dates = first.toString(QStringLiteral("yyyy-MM-dd"));
    if (last.date() != first.date())
        dates += QStringLiteral(" to ") + last.toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("time (") + dates + QStringLiteral(", ") + OffsetText(first) + QLatin1Char(')');
}
