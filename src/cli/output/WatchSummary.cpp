/*
 * Keeps running totals of a watch and turns them into its closing text. add() takes polls one at a
 * time and stores counts, minimum, maximum and sum, not the samples; text() can be called at any
 * point and works the mean out from the sum. Polls must be added in the order they were made,
 * because rounds are recognised from the sequence of stations.
 */
#include "cli/output/WatchSummary.h"

#include "board/BoardMap.h"
#include "cli/system/Console.h"

#include <QStringList>

#include <algorithm>

void WatchSummary::add(const TrendSample& sample)
{
    // A station that comes round again opens a new round: stations 1, 2, 1, 2 count as two, begun
    // by the first and third polls. With a single station every poll is a round.
    if (m_polls == 0 || m_roundStations.contains(sample.station)) {
        ++m_rounds;
        m_roundStations.clear();
    }
    m_roundStations.insert(sample.station);
    ++m_polls;
    if (sample.echoed)
        ++m_echoed;
    // A miss leaves before the values are touched, so minimum, mean and maximum cover answered
    // polls only.
    if (!sample.ok()) {
        ++m_missesByStatus[sample.status];
        return;
    }
    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const double v = sample.values[std::size_t(s)];
        // The first reply sets both limits instead of being compared with their starting values.
        // That works only while m_replies is raised after the loop.
        m_min[std::size_t(s)] = m_replies == 0 ? v : std::min(m_min[std::size_t(s)], v);
        m_max[std::size_t(s)] = m_replies == 0 ? v : std::max(m_max[std::size_t(s)], v);
        m_sum[std::size_t(s)] += v;
    }
    ++m_replies;
}

QString WatchSummary::text(bool withRounds) const
{
    QString out = (withRounds ? QStringLiteral("rounds ") + QString::number(m_rounds) + QStringLiteral(", ")
                              : QString()) +
                  QStringLiteral("polls ") + QString::number(m_polls) + QStringLiteral(": ") +
                  Console::counted(m_replies, "reply", "replies") + QStringLiteral(", ") +
                  Console::counted(misses(), "miss", "misses");
    if (!m_missesByStatus.isEmpty()) {
        QStringList parts;
        for (auto it = m_missesByStatus.cbegin(); it != m_missesByStatus.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        out += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // An adapter that hears itself: worth knowing, and harmless, since its echo is dropped.
    if (m_echoed > 0)
        out += QStringLiteral("; ") + QString::number(m_echoed) + QStringLiteral(" of ") + QString::number(m_polls) +
               QStringLiteral(" polls echoed by the adapter");
    out += QLatin1Char('\n');
    // Without a reply there are no limits to show, and the mean would divide by zero.
    if (m_replies == 0)
        return out;
    for (int s = 0; s < TrendSample::kSeries; ++s) {
        const board::Position& position = board::Positions()[std::size_t(s)];
        const int decimals = position.decimals;
        const auto i = std::size_t(s);
        // The width of -12 pads the key on its right, so the columns line up. The mean has one
        // decimal more than the limits: with one decimal, 25.3 and 25.4 give 25.35.
        out += QStringLiteral("%1 min %2  mean %3  max %4 %5\n")
                   .arg(QString::fromUtf8(position.key), -12)
                   .arg(m_min[i], 0, 'f', decimals)
                   .arg(m_sum[i] / m_replies, 0, 'f', decimals + 1)
                   .arg(m_max[i], 0, 'f', decimals)
                   .arg(QString::fromUtf8(position.unit));
    }
    return out;
}
