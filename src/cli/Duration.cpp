#include "cli/Duration.h"

#include "cli/TextScan.h"

#include <cmath>

std::optional<std::chrono::milliseconds> ParseDuration(const QString& text)
{
    // A number (digits, or digits, a point and digits), a unit or none, blanks around either.
    TextScan scan(text);
    scan.skipBlanks();
    const int start = scan.at();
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
        if (number != 0.0)
            return std::nullopt;
        scale = 1.0;
    }
    const double ms = std::round(number * scale);
    // A week is far beyond any log a technician leaves running; it also keeps the timers in range.
    if (!std::isfinite(ms) || ms > 7.0 * 24 * 3600000.0)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

QString DurationError(const QString& option, const QString& text)
{
    return option + QStringLiteral(" takes a duration with its unit (ms, s, min, h), such as 1500ms or 1.5s, not \"") +
           text + QLatin1Char('"');
}

QString DurationText(std::chrono::milliseconds duration)
{
    const long long ms = duration.count();
    if (ms != 0 && ms % 3600000 == 0)
        return QStringLiteral("%1 h").arg(ms / 3600000);
    if (ms != 0 && ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    if (ms != 0 && ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}
