#pragma once

#include "trend/TrendSample.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <array>

// What a watch saw: polls, replies, misses by status, and min/mean/max of the three measurements.
class WatchSummary
{
public:
    void add(const TrendSample& sample);

    // A round polls every station of the watch once; a station polled again begins the next one (also
    // for rows read back from a log, whose rounds are not written down).
    int rounds() const { return m_rounds; }
    int polls() const { return m_polls; }
    int replies() const { return m_replies; }
    int misses() const { return m_polls - m_replies; }

    // withRounds: several boards, and the first line counts the rounds before the polls.
    QString text(bool withRounds = false) const;

private:
    int m_rounds = 0;
    QSet<int> m_roundStations; // the stations polled in the round under way
    int m_polls = 0;
    int m_replies = 0;
    int m_echoed = 0;
    QMap<QString, int> m_missesByStatus;
    std::array<double, TrendSample::kSeries> m_min{}, m_max{}, m_sum{};
};
