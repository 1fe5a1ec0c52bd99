#include "cli/Duration.h"

#include <QRegularExpression>

#include <cmath>

std::optional<std::chrono::milliseconds> ParseDuration(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d+(?:\.\d+)?)\s*(ms|s|min|h)?\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    if (match.captured(2).isEmpty() && match.captured(1).toDouble() != 0.0)
        return std::nullopt;
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    const double scale = unit == QLatin1String("h")     ? 3600000.0
                         : unit == QLatin1String("min") ? 60000.0
                         : unit == QLatin1String("s")   ? 1000.0
                                                        : 1.0;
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
