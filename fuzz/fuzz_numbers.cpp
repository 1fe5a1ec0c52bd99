// The number and text helpers of the window under many locales: every parameter text the technician types
// goes through them, and every register value shown comes out of FormatScaled. Beyond "no crash" this
// checks that the helpers agree with each other and with an independent parse of the same text.
//
// Input: byte 0 picks the locale, bytes 1..8 a register value, byte 9 how it is shown (bit 2: FormatInteger,
// else FormatScaled with 2 or, bit 1, 4 decimals; bits 6 and 7: 16, 32 or 64 bits). The rest is the typed
// text, either raw UTF-8 (bit 0) or tokens that spell numbers in the locale's own digits, separators and
// signs, so that most inputs get past the parser.

#include "board/Numbers.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

// Comma decimals (de_DE, fr_FR with a narrow no-break group space, sv_SE with U+2212 as minus),
// non-ASCII digits (ar_EG, fa_IR, bn_BD, mr_IN), and the plain ones.
const char* const kLocales[] = {"C",     "en_US", "de_DE", "ar_EG", "fr_FR", "sv_SE", "de_CH",
                                "fa_IR", "bn_BD", "mr_IN", "ru_RU", "ja_JP", "pt_BR", "hi_IN"};
constexpr std::size_t kLocaleCount = sizeof kLocales / sizeof kLocales[0];

const char* g_locale = "";
std::string g_text;

// A broken invariant is a crash for the fuzzer, which keeps the input. The line-coverage build only replays
// a corpus and goes on, so that a known finding does not cut the replay short.
void Fail(const char* what)
{
    std::fprintf(stderr, "INVARIANT: %s\n  locale %s, text \"%s\" (UTF-8 bytes:", what, g_locale,
                 g_text.c_str());
    for (unsigned char c : g_text)
        std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, ")\n");
#ifndef KM_FUZZ_REPLAY
    std::abort();
#endif
}

#define CHECK(condition, what) \
    do {                       \
        if (!(condition)) {    \
            Fail(what);        \
            return;            \
        }                      \
    } while (0)

void Use(const char* name)
{
    QLocale locale(QString::fromLatin1(name));
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    Numbers::Locale() = locale;
    g_locale = name;
}

// Tokens that spell numbers the way this locale and its neighbours do.
QString Spell(const std::uint8_t* data, std::size_t size)
{
    const QLocale& locale = Numbers::Locale();
    const QString zero = locale.zeroDigit();
    QString text;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b < 40) { // ASCII digits, more often than anything else
            text += QChar(u'0' + b % 10);
        } else if (b < 80) { // the locale's own digits
            text += QChar(char16_t(zero.at(0).unicode() + b % 10));
        } else {
            switch (b % 16) {
            case 0: text += locale.decimalPoint(); break;
            case 1: text += QLatin1Char('.'); break;
            case 2: text += QLatin1Char(','); break;
            case 3: text += locale.negativeSign(); break;
            case 4: text += QLatin1Char('-'); break;
            case 5: text += QLatin1Char('+'); break;
            case 6: text += locale.exponential(); break;
            case 7: text += QLatin1Char('e'); break;
            case 8: text += QLatin1Char(' '); break;
            case 9: text += locale.groupSeparator(); break;
            case 10: text += QChar(u'\u00A0'); break;
            case 11: text += QLatin1String("inf"); break;
            case 12: text += QLatin1String("nan"); break;
            case 13: text += QLatin1Char('\t'); break;
            case 14: text += locale.positiveSign(); break;
            default: text += QChar(char16_t(0x0600 + b)); break; // Arabic block: separators, digits, signs
            }
        }
    }
    return text;
}

// The text in C spelling when it is made of ASCII digits (or, with `localeDigits`, the locale's own), ASCII
// signs and exponent, and the locale's decimal separator only; empty otherwise.
std::string PlainAscii(const QString& trimmed, bool localeDigits = false)
{
    const QLocale& locale = Numbers::Locale();
    const QString point = locale.decimalPoint();
    const char16_t zero = locale.zeroDigit().at(0).unicode();
    std::string plain;
    for (const QChar c : trimmed) {
        if (QString(c) == point)
            plain += '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E')
            plain += char(c.unicode());
        else if (localeDigits && c.unicode() >= zero && c.unicode() <= zero + 9)
            plain += char('0' + (c.unicode() - zero));
        else
            return {};
    }
    return plain;
}

bool IsDigit(QChar c)
{
    const char16_t zero = Numbers::Locale().zeroDigit().at(0).unicode();
    return (c >= u'0' && c <= u'9') || (c.unicode() >= zero && c.unicode() <= zero + 9);
}

// The float nearest to the exact decimal value of a C-spelled text, when it is a normal float.
std::optional<float> NearestFloat(const std::string& plain)
{
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    if (first != last && *first == '+')
        ++first; // from_chars takes no plus sign
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    if (value != 0 && std::fabs(value) < std::numeric_limits<float>::min())
        return std::nullopt;
    return value;
}

void CheckText(const QString& text)
{
    g_text = text.toStdString();
    const bool numeric = Numbers::IsNumeric(text);
    const double value = Numbers::ToDouble(text);
    const std::optional<float> single = Numbers::ToSingle(text);
    const std::optional<std::uint8_t> intPart = Numbers::ByteFromIntPart(text);
    const std::optional<std::uint8_t> rounded = Numbers::ByteFromRounded(text);

    if (!numeric) {
        CHECK(!single, "ToSingle gives a value for a text that is not numeric");
        CHECK(!intPart && !rounded, "a byte from a text that is not numeric");
        CHECK(value == 0.0, "ToDouble of a text that is not numeric is not 0");
        return;
    }
    CHECK(std::isfinite(value), "ToDouble of a numeric text is not finite");
    CHECK(Numbers::IsNumeric(QLatin1Char(' ') + text + QLatin1Char('\t')),
          "surrounding blanks change IsNumeric");

    // Bytes: the integer part toward minus infinity, or the nearest with ties to even, when 0 to 255.
    const double floorValue = std::floor(value);
    const bool half = value - floorValue == 0.5;
    const double evenValue =
        half ? (std::fmod(floorValue, 2.0) == 0 ? floorValue : floorValue + 1) : std::round(value);
    if (floorValue >= 0 && floorValue <= 255) {
        CHECK(intPart && *intPart == floorValue, "ByteFromIntPart is not the integer part");
    } else {
        CHECK(!intPart, "ByteFromIntPart outside 0..255");
    }
    if (evenValue >= 0 && evenValue <= 255) {
        CHECK(rounded && *rounded == evenValue, "ByteFromRounded is not the value rounded half to even");
    } else {
        CHECK(!rounded, "ByteFromRounded outside 0..255");
    }

    // Single precision: within the float range it exists and is at most one step from the double read
    // rounded again (two roundings can differ from one by one step, no more).
    const double magnitude = std::fabs(value);
    const bool normalFloat =
        magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max() / 2;
    if (magnitude == 0 || normalFloat) {
        CHECK(single, "ToSingle is empty for a numeric text within the float range");
        const float viaDouble = float(value);
        CHECK(*single == viaDouble || std::nextafter(*single, viaDouble) == viaDouble,
              "ToSingle is more than one float step from ToDouble");
    }
    if (single) {
        const std::string plain = PlainAscii(text.trimmed());
        if (!plain.empty()) {
            if (const std::optional<float> nearest = NearestFloat(plain))
                CHECK(*single == *nearest, "ToSingle of an ASCII-digit text is not the nearest float");
        }
    }
}

void CheckScaled(std::int64_t value, int decimals)
{
    const QString text = Numbers::FormatScaled(value, decimals);
    g_text = text.toStdString();
    const QString point = Numbers::Locale().decimalPoint();

    // Shape: "-"?, at least one digit (ASCII or the locale's), the locale's separator, exactly `decimals`
    // digits.
    int i = 0;
    if (value < 0) {
        CHECK(text.startsWith(QLatin1Char('-')), "FormatScaled of a negative value has no leading -");
        i = 1;
    }
    const int digitsStart = i;
    while (i < text.size() && IsDigit(text.at(i)))
        ++i;
    CHECK(i > digitsStart, "FormatScaled has no integer digit");
    CHECK(text.mid(i, point.size()) == point, "FormatScaled does not use the locale's separator");
    i += int(point.size());
    CHECK(text.size() - i == decimals, "FormatScaled has the wrong number of decimals");
    for (; i < text.size(); ++i)
        CHECK(IsDigit(text.at(i)), "FormatScaled has a non-digit among its decimals");

    // It reads back, in the same locale, as the value it shows.
    CHECK(Numbers::IsNumeric(text), "FormatScaled output is not numeric in its own locale");
    double divisor = 1;
    for (int k = 0; k < decimals; ++k)
        divisor *= 10;
    const double back = Numbers::ToDouble(text);
    // Below 2^50, value / 10^decimals as a double times 10^decimals rounds back to value.
    constexpr std::int64_t exactLimit = std::int64_t(1) << 50;
    if (value > -exactLimit && value < exactLimit)
        CHECK(std::llround(back * divisor) == value, "FormatScaled output does not read back as its value");
    const std::string plain = PlainAscii(text, true);
    double exact = 0;
    const auto parsed = std::from_chars(plain.data(), plain.data() + plain.size(), exact);
    CHECK(parsed.ec == std::errc() && parsed.ptr == plain.data() + plain.size() && back == exact,
          "ToDouble of FormatScaled output is not the nearest double");
    if (const std::optional<float> nearest = NearestFloat(plain)) {
        const std::optional<float> single = Numbers::ToSingle(text);
        CHECK(single && *single == *nearest, "ToSingle of FormatScaled output is not the nearest float");
    }
    CheckText(text);
}

void CheckInteger(std::int64_t value)
{
    const QString text = Numbers::FormatInteger(value);
    g_text = text.toStdString();
    CHECK(Numbers::IsNumeric(text), "FormatInteger output is not numeric in its own locale");
    CHECK(Numbers::ToDouble(text) == double(value), "FormatInteger output does not read back as its value");
    CheckText(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10)
        return 0;
    Use(kLocales[data[0] % kLocaleCount]);

    std::int64_t value = 0;
    std::memcpy(&value, data + 1, sizeof value);
    const std::uint8_t shape = data[9];
    // Register values are 16 or 32 bits on the board; keep most inputs there, some anywhere in 64 bits.
    if (shape & 0x40)
        value = std::int32_t(value);
    else if (!(shape & 0x80))
        value = std::int16_t(value);
    if (shape & 0x04)
        CheckInteger(value);
    else
        CheckScaled(value, shape & 0x02 ? 4 : 2);

    const std::uint8_t* rest = data + 10;
    const std::size_t restSize = size - 10;
    const QString text = shape & 0x01
                             ? QString::fromUtf8(reinterpret_cast<const char*>(rest), qsizetype(restSize))
                             : Spell(rest, restSize);
    CheckText(text);
    return 0;
}
