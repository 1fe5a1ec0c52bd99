#pragma once

#include <QString>

#include <optional>
#include <vector>

// "1-247", "37", "1-10,37": stations 1 to 255 in the order given, each once; nothing for any other text.
std::optional<std::vector<int>> ParseStations(const QString& text);

// Station 250 is the address query's own: every board answers it under its own address, so a request to
// it reaches whichever boards are on the line, never one of them. Why a station cannot be one board's
// address to ask or to give ("250 is the address query's station, ..."), after the name of what gave it;
// empty for every other station. The one rule of --station, address --set and a plan's stations.
QString StationRefusal(int station);
