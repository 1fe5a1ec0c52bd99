#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A duration as the command line takes it: a number and a unit of ms, s, min or h ("500ms", "1s",
// "2.5min", "8h"); a bare number is milliseconds. Nothing for any other text or a negative value.
std::optional<std::chrono::milliseconds> ParseDuration(const QString& text);

// The same spelled back for messages: "500 ms", "1 s", "2.5 min", "8 h".
QString DurationText(std::chrono::milliseconds duration);
