#pragma once

#include "cli/WatchSample.h"

#include <QMap>
#include <QString>

#include <array>

// What a watch saw: polls, replies, misses by status, and min/mean/max of the three measurements.
class WatchSummary
{
public:
    void add(const WatchSample& sample);

    int polls() const { return m_polls; }
    int replies() const { return m_replies; }
    int misses() const { return m_polls - m_replies; }

    QString text() const;

private:
    int m_polls = 0;
    int m_replies = 0;
    int m_echoed = 0;
    QMap<QString, int> m_missesByStatus;
    std::array<double, WatchSample::kSeries> m_min{}, m_max{}, m_sum{};
};
