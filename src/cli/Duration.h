#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A duration as the command line takes it: a number and a unit of ms, s, min or h ("500ms", "1s",
// "2.5min", "8h"); a bare 0 needs none. Nothing for any other text, a negative value or a number without
// its unit (is "1500" a second and a half or 25 minutes?).
std::optional<std::chrono::milliseconds> ParseDuration(const QString& text);

// The usage error for an option's value that is no duration: "--interval takes a duration with its
// unit, such as 1500ms or 1.5s, not "1500"".
QString DurationError(const QString& option, const QString& text);

// The same spelled back for messages: "500 ms", "1 s", "2.5 min", "8 h".
QString DurationText(std::chrono::milliseconds duration);
