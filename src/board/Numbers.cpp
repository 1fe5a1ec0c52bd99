/*
 * Turns typed text into numbers and numbers back into text through one shared QLocale. The byte
 * and single-precision conversions first ask IsNumeric and give nothing when it refuses; the byte
 * ones then go through a double, while ToSingle rewrites the text into the ASCII form
 * std::from_chars reads. Formatting takes integers already scaled to the smallest unit, so no
 * floating-point rounding happens there. Replacing the object behind Locale() changes parsing and
 * the decimal separator together.
 */
#include "board/Numbers.h"

#include <QStringView>

#include <charconv>
#include <cfenv>
#include <cmath>
#include <string>
#include <system_error>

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
    QLocale locale = Locale();
    // Set again on a copy because a caller can replace Locale() with one that accepts group
    // separators; 1,234 could then pass as 1234 in an English locale.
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
    // QLocale also reads inf and nan as numbers, and neither may get past this check.
    return ok && std::isfinite(value);
}

double ToDouble(const QString& text)
{
    bool ok = false;
    const double value = ParsingLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

namespace {

// The text as std::from_chars reads it: every digit the locale accepts (its own and ASCII) as an ASCII
// digit, its separator as '.', its signs and exponent mark as '-', '+' and 'e'. Empty when some character
// has no such form.
std::string CForm(QStringView rest, const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    const QString minus = locale.negativeSign();
    const QString plus = locale.positiveSign();
    const QString exponent = locale.exponential();
    const QList<uint> zeroDigit = locale.zeroDigit().toUcs4();
    const char32_t zero = zeroDigit.isEmpty() ? U'0' : char32_t(zeroDigit.front());

    // Removes the token from the front of rest when it matches. An empty token has to fail:
    // startsWith would accept it and the loop would never advance.
    auto take = [&rest](const QString& token, Qt::CaseSensitivity cs = Qt::CaseSensitive) {
        if (token.isEmpty() || !rest.startsWith(token, cs))
            return false;
        rest = rest.mid(token.size());
        return true;
    };
    std::string plain;
    while (!rest.isEmpty()) {
        // A locale's digits may lie outside the 16-bit range, where one digit takes two UTF-16
        // units; both are joined for the comparison and skipped together.
        const bool pair = rest.size() > 1 && rest[0].isHighSurrogate() && rest[1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(rest[0], rest[1]) : char32_t(rest[0].unicode());
        if (c >= U'0' && c <= U'9') {
            plain += char(c);
            rest = rest.mid(1);
        } else if (c >= zero && c <= zero + 9) {
            plain += char('0' + (c - zero));
            rest = rest.mid(pair ? 2 : 1);
        } else if (take(point)) {
            plain += '.';
        } else if (take(minus) || take(QStringLiteral("-")) || take(QStringLiteral("\u2212"))) {
            plain += '-';
        } else if (take(plus) || take(QStringLiteral("+"))) {
            plain += '+';
        } else if (take(exponent, Qt::CaseInsensitive) || take(QStringLiteral("e"), Qt::CaseInsensitive)) {
            plain += 'e';
        } else {
            return {};
        }
    }
    return plain;
}

} // namespace

std::optional<float> ToSingle(const QString& text)
{
    if (!IsNumeric(text))
        return std::nullopt;
    // The locale has accepted the text; from_chars then picks the nearest float straight from the digits,
    // so the value is rounded to single precision once (not through a double first), whatever the
    // process's C locale says a decimal point is.
    std::string plain = CForm(QStringView(text).trimmed(), ParsingLocale());
    if (plain.empty())
        return std::nullopt;
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    if (*first == '+') // from_chars takes a sign only for a negative number
        ++first;
    float value = 0.0f;
    // 1e39 passes IsNumeric as a double but exceeds a float, so it gives nothing here; end must
    // reach last, or a partly read text would count.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double IntPart(double value) { return std::floor(value); }

double RoundEven(double value)
{
    // nearbyint follows the current rounding mode, so ties-to-even is set for this one call and
    // the caller's mode is put back afterwards.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return rounded;
}

namespace {

std::optional<std::uint8_t> ToByte(double value)
{
    // Tested after the rounding and before the cast, which is undefined for a value out of range;
    // the negated form also refuses NaN. 255.9 passes as 255 by its integer part, while 255.5
    // rounds to 256 and is refused; -0.5 is refused by its integer part but rounds to zero and is
    // taken.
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

// With decimals 0 this would still write a separator and a 0, so whole numbers belong in
// FormatInteger; above 18 the divisor overflows.
QString FormatScaled(std::int64_t value, int decimals)
{
    std::int64_t divisor = 1;
    for (int i = 0; i < decimals; ++i)
        divisor *= 10;
    const bool negative = value < 0;
    // Negating as unsigned keeps the smallest int64 from overflowing. For -5 with two decimals the
    // whole part is 0 and the fraction 05; the sign is added separately because a zero whole part
    // cannot carry it, giving -0.05.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const QString whole = QString::number(magnitude / static_cast<std::uint64_t>(divisor));
    const QString fraction =
        QStringLiteral("%1").arg(magnitude % static_cast<std::uint64_t>(divisor), decimals, 10, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + whole + Locale().decimalPoint() + fraction;
}

QString FormatInteger(std::int64_t value) { return QString::number(value); }

} // namespace Numbers
