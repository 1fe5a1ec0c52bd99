/*
 * Works out which stretch of the history is visible and hands it to the shared drawing code.
 * Painting and the repaint interval both start from shown(), which takes its end time either from
 * the clocks or from the moment frozen at pause. The chart copies no samples: it holds a reference
 * to the history, which must outlive it.
 */
#include "window/trend/TrendChart.h"

#include "trend/TrendLook.h"
#include "window/ReadingLook.h"
#include "window/trend/TrendHistory.h"

#include <QPainter>

#include <algorithm>

TrendChart::TrendChart(const TrendHistory& history, QWidget* parent) : QWidget(parent), m_history(history)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TrendChart::minimumSizeHint() const
{
    return TrendLook::kSmallest;
}

void TrendChart::setSpanMs(qint64 span)
{
    m_spanMs = std::max<qint64>(0, span);
    update();
}

void TrendChart::setPaused(bool paused)
{
    // A second pause keeps the first frozen moment, so the picture does not jump forward.
    if (paused && !m_frozen)
        m_frozen = now();
    else if (!paused)
        m_frozen.reset();
    update();
}

qint64 TrendChart::repaintGapMs() const
{
    const Shown s = shown();
    const qint64 span = *s.view.to - *s.view.from;
    // At a width of 900, 800 columns share the span: 60 minutes gives 3600000 / 800 = 4500 ms,
    // while 10 minutes gives 750, raised to 1000.
    return std::clamp<qint64>(span / std::max(1, width() - 100), 1000, 10000);
}

TrendChart::Moment TrendChart::now() const
{
    const qint64 steady = m_history.clocks().steadyMs();
    // Adding this offset to a time on the monotonic axis gives wall time for the labels.
    return {steady, m_history.clocks().wall().toMSecsSinceEpoch() - steady};
}

TrendChart::Shown TrendChart::shown() const
{
    const std::vector<TrendSample>& samples = m_history.samples();
    const Moment at = m_frozen.value_or(now());
    Shown shown;
    TrendView& view = shown.view;
    view.to = at.steadyMs;
    // With span 0 the axis starts at the oldest sample but is at least a second wide, so the span
    // is never zero; an empty history shows one minute.
    view.from = m_spanMs > 0      ? at.steadyMs - m_spanMs
                : samples.empty() ? at.steadyMs - 60 * 1000
                                  : std::min(at.steadyMs - 1000, samples.front().axisMs());
    view.wallOffsetMs = at.wallOffsetMs;
    // The samples lie in the order of the monotonic clock.
    const auto byTime = [](const TrendSample& sample, qint64 t) { return sample.axisMs() < t; };
    shown.first =
        std::size_t(std::lower_bound(samples.begin(), samples.end(), *view.from, byTime) - samples.begin());
    // Searching for the end plus 1 ms keeps a sample that lies exactly on the end.
    shown.last =
        std::size_t(std::lower_bound(samples.begin(), samples.end(), *view.to + 1, byTime) - samples.begin());

    view.rowLabels = true;
    view.paintedLive = true;
    view.missText = QStringLiteral("未应答");
    view.noPortText = QStringLiteral("串口断开");
    view.stationText = QStringLiteral("设备地址 %1");
    view.staleColour = ReadingGround(ReadingLook::Stale);
    view.staleText = QStringLiteral("未更新");
    for (int s = 0; s < TrendSample::kSeries; ++s)
        view.latest[std::size_t(s)] = m_history.latestText(s, shown.last);
    for (const auto& [series, line] : m_history.series())
        view.seriesNames.emplace_back(series, TrendHistory::lineName(line));
    return shown;
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const Shown s = shown();
    const TrendSample* data = m_history.samples().data();
    TrendPicture::paint(p, rect(), data + s.first, data + s.last, s.view);
}
