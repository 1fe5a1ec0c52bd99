#pragma once

#include <QString>

#include <chrono>
#include <optional>

// The longest duration the command line takes: a watch may log for weeks, up to a year. It keeps the
// schedule's sums far from any overflow.
inline constexpr std::chrono::milliseconds kLongestDuration = std::chrono::hours(8760);

// A duration as the command line takes it: a number and a unit of ms, s, min or h ("500ms", "1s",
// "2.5min", "8h"); a bare 0 needs none. Nothing for any other text, a negative value, a number without
// its unit (is "1500" a second and a half or 25 minutes?) or one beyond kLongestDuration.
std::optional<std::chrono::milliseconds> ParseDuration(const QString& text);

// What an option takes, both ends included.
struct DurationRange {
    std::chrono::milliseconds low;
    std::chrono::milliseconds high;
};
// --interval (0: as fast as the line allows) and --duration (above 0).
inline constexpr DurationRange kIntervalRange{std::chrono::milliseconds(0), kLongestDuration};
inline constexpr DurationRange kWatchRange{std::chrono::milliseconds(1), kLongestDuration};
// The board's allowance (--timeout, --sweep-timeout): a board starts its answer within milliseconds and
// a converter within seconds; a minute is far beyond both.
inline constexpr DurationRange kAllowanceRange{std::chrono::milliseconds(0), std::chrono::minutes(1)};

// Reads an option's duration within its range; nothing with the reason in `error`: "--interval takes a
// duration from 0 ms to 8760 h with its unit (ms, s, min, h), such as 1500ms or 1.5s, not "1500"", or
// "--timeout 1000h is beyond its longest, 1 min (it takes 0 ms to 1 min)".
std::optional<std::chrono::milliseconds> ReadDuration(const QString& option, const QString& text,
                                                      DurationRange range, QString& error);

// The same spelled back for messages: "500 ms", "1 s", "2.5 min", "8 h".
QString DurationText(std::chrono::milliseconds duration);
