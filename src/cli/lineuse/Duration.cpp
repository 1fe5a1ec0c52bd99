/*
 * Turns a typed duration into whole milliseconds and back into text. Both readers share one
 * grammar step that works in double and sets no upper limit, and each applies its own bounds
 * before converting to an integer. One reader answers only yes or no, while the other keeps bad
 * grammar apart from a value out of range, so its message can say which it was.
 */
#include "cli/lineuse/Duration.h"

#include "cli/lineuse/TextScan.h"

#include <cmath>

namespace {

// The grammar alone: the milliseconds a text names, however many; nothing when it is no duration.
std::optional<double> DurationMs(const QString& text)
{
    // A number (digits, or digits, a point and digits), a unit or none, blanks around either.
    TextScan scan(text);
    scan.skipBlanks();
    const int start = scan.at();
    // A sign is no digit, so "-1s" fails here, as does ".5s".
    if (scan.digits() == 0)
        return std::nullopt;
    if (scan.take(QLatin1String(".")) && scan.digits() == 0)
        return std::nullopt;
    const double number = scan.from(start).toDouble();
    scan.skipBlanks();
    double scale = 0;
    if (scan.take(QLatin1String("ms")))
        scale = 1.0;
    else if (scan.take(QLatin1String("min")))
        scale = 60000.0;
    else if (scan.take(QLatin1String("s")))
        scale = 1000.0;
    else if (scan.take(QLatin1String("h")))
        scale = 3600000.0;
    scan.skipBlanks();
    if (!scan.atEnd())
        return std::nullopt;
    // Without a unit only nothing at all is understood.
    if (scale == 0) {
        // "0" and "0.0" pass without a unit; "1500" does not.
        if (number != 0.0)
            return std::nullopt;
        scale = 1.0;
    }
    // Rounding comes before any range check: "0.4ms" becomes 0, which a range starting at 1 ms
    // then refuses.
    return std::round(number * scale);
}

} // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const QString& text)
{
    const auto ms = DurationMs(text);
    // Checked while still a double, because casting a value too large for long long is undefined.
    if (!ms || !std::isfinite(*ms) || *ms > double(kLongestDuration.count()))
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(*ms));
}

std::optional<std::chrono::milliseconds> ReadDuration(const QString& option, const QString& text,
                                                      DurationRange range, QString& error)
{
    const QString span = DurationText(range.low) + QStringLiteral(" to ") + DurationText(range.high);
    const auto ms = DurationMs(text);
    if (!ms) {
        // Concatenated rather than filled in with arg(), since the user's text may itself hold a
        // "%1".
        error = option + QStringLiteral(" takes a duration from ") + span +
                QStringLiteral(" with its unit (ms, s, min, h), such as 1500ms or 1.5s, not \"") + text +
                QLatin1Char('"');
        return std::nullopt;
    }
    // Written as a negation so that a NaN would be refused too.
    if (!(*ms <= double(range.high.count()))) {
        error = option + QLatin1Char(' ') + text.trimmed() + QStringLiteral(" is beyond its longest, ") +
                DurationText(range.high) + QStringLiteral(" (it takes ") + span + QLatin1Char(')');
        return std::nullopt;
    }
    if (*ms < double(range.low.count())) {
        error = option + QLatin1Char(' ') + text.trimmed() + QStringLiteral(" is below its shortest, ") +
                DurationText(range.low) + QStringLiteral(" (it takes ") + span + QLatin1Char(')');
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(*ms));
}

QString DurationText(std::chrono::milliseconds duration)
{
    const long long ms = duration.count();
    // The largest unit that divides evenly wins: 5400000 ms reads "90 min", 1500 ms stays "1500
    // ms". Zero divides by everything and would read "0 h", so it is kept for the last line.
    if (ms != 0 && ms % 3600000 == 0)
        return QStringLiteral("%1 h").arg(ms / 3600000);
    if (ms != 0 && ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    if (ms != 0 && ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}
