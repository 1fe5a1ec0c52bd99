#pragma once

#include "trend/TrendPicture.h"

#include <QWidget>

#include <optional>

class TrendHistory;

// The trend's three panels on screen, painted by the shared trend drawing from the history kept: the
// last 1, 10 or 60 minutes, or everything kept, up to now, or up to the moment it was paused.
class TrendChart : public QWidget
{
    Q_OBJECT

public:
    explicit TrendChart(const TrendHistory& history, QWidget* parent = nullptr);

    // 0: everything kept.
    void setSpanMs(qint64 span);
    qint64 spanMs() const { return m_spanMs; }
    // Paused, the chart stays as it is while the history goes on growing; resumed, it shows now again.
    void setPaused(bool paused);
    bool paused() const { return m_frozen.has_value(); }

    // What the chart shows now: its stretch of the history, and how it is drawn.
    struct Shown {
        std::size_t first = 0, last = 0; // the samples [first, last)
        TrendView view;
    };
    Shown shown() const;

    // How often a repaint can show something new: the time of one pixel column of the span shown, at
    // least a second (a reading) and at most ten.
    qint64 repaintGapMs() const;

    QSize sizeHint() const override { return {900, 600}; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Moment {
        qint64 steadyMs;
        qint64 wallOffsetMs;
    };
    Moment now() const;

    const TrendHistory& m_history;
    qint64 m_spanMs = 10 * 60 * 1000;
    std::optional<Moment> m_frozen;
};
