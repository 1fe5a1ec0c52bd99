#include "exchange/Numbers.h"

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <string>
#include <cmath>

namespace Numbers {

QLocale& Locale()
{
    static QLocale locale = [] {
        QLocale system;
        system.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return system;
    }();
    return locale;
}

namespace {

QLocale ParsingLocale()
{
    // Works on a copy, so group separators are refused here even if a caller changed the options
    // through the reference Locale() returns.
    QLocale locale = Locale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

bool IsNumeric(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    const double value = ParsingLocale().toDouble(trimmed, &ok);
    return ok && std::isfinite(value);
}

double ToDouble(const QString& text)
{
    bool ok = false;
    const double value = ParsingLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

std::optional<float> ToSingle(const QString& text)
{
    if (!IsNumeric(text))
        return std::nullopt;
    // Spell the number the C way and let strtof pick the nearest float, so the text is rounded to single
    // precision once rather than through a double first.
    const QLocale locale = ParsingLocale();
    const QString zero = locale.zeroDigit();
    std::string plain;
    for (const QChar c : text.trimmed()) {
        if (QString(c) == locale.decimalPoint())
            plain += '.';
        else if (QString(c) == locale.negativeSign())
            plain += '-';
        else if (QString(c) == locale.positiveSign())
            plain += '+';
        else if (QString(c).compare(locale.exponential(), Qt::CaseInsensitive) == 0)
            plain += 'e';
        else if (c.isDigit())
            plain += char('0' + (c.unicode() - zero.at(0).unicode()));
        else
            plain += char(c.toLatin1());
    }
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(plain.c_str(), &end);
    // "1e39" passes IsNumeric as a double but overflows a float: strtof sets ERANGE and the result
    // is nullopt.
    if (errno == ERANGE || end == plain.c_str() || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Rounds down, not toward zero: -0.5 becomes -1, which ByteFromIntPart then refuses.
double IntPart(double value) { return std::floor(value); }

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. nearbyint follows the thread's rounding
// mode, so that is set first and restored after.
double RoundEven(double value)
{
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return rounded;
}

namespace {

std::optional<std::uint8_t> ToByte(double value)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused before the cast.
    if (!(value >= 0.0 && value <= 255.0))
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<std::uint8_t> ByteFromIntPart(const QString& text)
{
    if (!IsNumeric(text))
        return std::nullopt;
    return ToByte(IntPart(ToDouble(text)));
}

std::optional<std::uint8_t> ByteFromRounded(const QString& text)
{
    if (!IsNumeric(text))
        return std::nullopt;
    return ToByte(RoundEven(ToDouble(text)));
}

QString FormatScaled(std::int64_t value, int decimals)
{
    std::int64_t divisor = 1;
    for (int i = 0; i < decimals; ++i)
        divisor *= 10;
    const bool negative = value < 0;
    // Negated as unsigned, since the lowest int64 has no positive counterpart. The sign is kept
    // apart because the whole part can be 0: -5 with 2 decimals gives "0" and "05", shown as -0.05
    // where the decimal point is a dot.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const QString whole = QString::number(magnitude / static_cast<std::uint64_t>(divisor));
    const QString fraction =
        QStringLiteral("%1").arg(magnitude % static_cast<std::uint64_t>(divisor), decimals, 10, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + whole + Locale().decimalPoint() + fraction;
}

QString FormatInteger(std::int64_t value) { return QString::number(value); }

} // namespace Numbers
