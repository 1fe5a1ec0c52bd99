#pragma once

#include <QString>

#include <optional>
#include <vector>

// "1-247", "37", "1-10,37": stations 1 to 255 in the order given, each once; nothing for any other text.
std::optional<std::vector<int>> ParseStations(const QString& text);
