/*
 * Turns a written station list into numbers and words the refusal of station 250. ParseStations()
 * itself lets 250 through; LineOptions asks StationRefusal() about each station afterwards.
 */
#include "cli/lineuse/StationList.h"

#include "protocol/RequestFrame.h"

#include <QStringList>

#include <set>

std::optional<std::vector<int>> ParseStations(const QString& text)
{
    std::vector<int> stations;
    std::set<int> seen;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        bool okLow = false, okHigh = false;
        const int low = ends[0].trimmed().toInt(&okLow);
        // A single number is a range of itself; the comma expression copies okLow into okHigh so
        // that the check below treats both forms alike.
        const int high = ends.size() == 2 ? ends[1].trimmed().toInt(&okHigh) : (okHigh = okLow, low);
        if (!okLow || !okHigh || low < 1 || high > 255 || low > high)
            return std::nullopt;
        // The set drops repeats while the vector keeps the order: "5,1-3,2" gives 5, 1, 2, 3.
        for (int s = low; s <= high; ++s)
            if (seen.insert(s).second)
                stations.push_back(s);
    }
    return stations;
}

QString StationRefusal(int station)
{
    if (station != km::kAddressReadStation)
        return QString();
    return QStringLiteral(
        "250 is the address query's station, which every board answers under its own address: "
        "it names no one board (km7420t-cli address asks it)");
}
