#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

// Conversions between the window's texts and numbers, in the user's locale. Every handler uses these so
// that the decimal separator, the rounding rules and the text forms agree everywhere.
namespace Numbers {

// The locale used for parsing and formatting; the system's by default, replaceable by tests.
QLocale& Locale();

// Numeric in the locale's sense; the empty text is not. Surrounding blanks are allowed, as is an exponent.
bool IsNumeric(const QString& text);

// Locale-aware conversion; 0 for a text that is not numeric.
double ToDouble(const QString& text);

// Nearest single-precision value of the text (parsed directly as a float, not through a double).
std::optional<float> ToSingle(const QString& text);

// Integer part in the board's sense: toward minus infinity (-0.5 gives -1).
double IntPart(double value);

// Nearest integer, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
double RoundEven(double value);

// A numeric text whose integer part (toward minus infinity) is 0 to 255.
std::optional<std::uint8_t> ByteFromIntPart(const QString& text);

// A numeric text that rounds (ties to even) to 0 to 255.
std::optional<std::uint8_t> ByteFromRounded(const QString& text);

// value / 10^decimals as "#0.00" (decimals 2) or "#0.0000" (decimals 4): at least one integer digit,
// exactly that many decimals, a leading "-" when negative, no grouping, the locale's separator.
QString FormatScaled(std::int64_t value, int decimals);

// Plain decimal digits, "-" when negative, no grouping.
QString FormatInteger(std::int64_t value);

} // namespace Numbers
