#pragma once

#include "cli/output/Reading.h"
#include "cli/output/WatchSummary.h"
#include "trend/TrendSample.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

// The watch's lines as it prints them: the live line, a poll as JSON, the stations of the picture's
// title, and the summary of several boards.
namespace WatchLines
{

// The live line: the time, the three measurements, the replies and misses so far.
QString LiveText(const TrendSample& last, const WatchSummary& summary);
// One poll as a line of JSON for --format jsonl: its time, station, status and the 19 values (null
// when it was not answered).
QString JsonLine(const TrendSample& sample, int station, const Reading* reading);
// "1", "1, 2, 7": the stations as the picture's title names them.
QString StationsText(const std::vector<std::uint8_t>& stations);
// Several boards: the totals, then each board's own summary.
QString StationSummaries(const WatchSummary& total, const std::map<int, WatchSummary>& byStation);

} // namespace WatchLines
