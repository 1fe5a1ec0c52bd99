#include "board/BoardMap.h"

#include "board/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace board {

const std::array<Position, kPositions>& Positions()
{
    static const std::array<Position, kPositions> positions{{
        {"temperature", "温度值", "℃", 20000, 2, Meaning::Measured},
        {"humidity", "湿度值", "%Rh", 20000, 2, Meaning::Measured},
        {"co2", "二氧化碳", "ppm", 0, 0, Meaning::Measured},
        {"soil-temperature", "土壤温度", "℃", 32768, 2, Meaning::Measured},
        {"illuminance", "光照度", "Lux", 32768, 2, Meaning::Measured},
        {"temperature-offset", "环境温度校准", "", 32768, 2, Meaning::Correction},
        {"humidity-offset", "环境湿度校准", "", 32768, 2, Meaning::Correction},
        {"soil-coefficient", "土壤温度系数", "", 0, 4, Meaning::Setting},
        {"soil-offset", "土壤温度偏移", "", 0, 0, Meaning::Setting},
        // "实时值": the probe's and the CO2 sensor's raw readings, live.
        {"soil-voltage", "土壤温度电压实时值", "", 0, 0, Meaning::Measured},
        {"soil-voltage-max", "土壤温度电压最大值", "", 0, 0, Meaning::Setting},
        {"baud-rate", "波特率", "", 0, 0, Meaning::LineSpeed},
        {"co2-moisture-coefficient", "CO2水分系数", "", 0, 4, Meaning::Setting},
        {"co2-moisture-offset", "CO2水分偏移值", "", 0, 0, Meaning::Setting},
        {"co2-voltage", "CO2电压实时值", "", 0, 0, Meaning::Measured},
        {"co2-voltage-min", "CO2电压最小值", "", 0, 0, Meaning::Setting},
        {"co2-voltage-max", "CO2电压最大值", "", 0, 0, Meaning::Setting},
        {"co2-display-min", "CO2显示最小值", "", 0, 0, Meaning::Setting},
        {"co2-display-max", "CO2显示最大值", "", 0, 0, Meaning::Setting},
    }};
    return positions;
}

std::optional<int> PositionByKey(const QString& key)
{
    for (int k = 0; k < kPositions; ++k)
        if (key == QLatin1String(Positions()[std::size_t(k)].key))
            return k;
    return std::nullopt;
}

namespace {

Position RuleOf(int k)
{
    return (k >= 0 && k < kPositions) ? Positions()[std::size_t(k)]
                                      : Position{"", "", "", 0, 0, Meaning::Measured};
}

} // namespace

std::int32_t DecodedValue(int k, int raw)
{
    if (raw >= kNoValue)
        raw = 0;
    const Position rule = RuleOf(k);
    return (rule.threshold > 0 && raw > rule.threshold) ? raw - 65536 : raw;
}

double DecodedNumber(int k, int raw)
{
    return double(DecodedValue(k, raw)) / std::pow(10.0, RuleOf(k).decimals);
}

QString DecodeRegister(int k, int raw)
{
    const std::int32_t value = DecodedValue(k, raw);
    const int decimals = RuleOf(k).decimals;
    return decimals == 0 ? Numbers::FormatInteger(value) : Numbers::FormatScaled(value, decimals);
}

std::vector<int> ReplyRegisters(const QByteArray& reply)
{
    std::vector<int> raw;
    if (reply.size() < 3)
        return raw;
    const auto byteAt = [&](int i) { return int(static_cast<std::uint8_t>(reply.at(i))); };
    for (int i = 3; i <= byteAt(2) + 1 && i + 1 < reply.size(); i += 2)
        raw.push_back(byteAt(i) * 256 + byteAt(i + 1));
    return raw;
}

ParameterRow Parameter(int k)
{
    const Position& shown = Positions()[std::size_t(k + kParameterPositionOffset)];
    const float factor = shown.decimals == 4 ? 10000.0f : shown.decimals == 2 ? 100.0f : 1.0f;
    // The window's checks. The line-speed test sits on row 9 as the board's tool has always had it; the
    // row the board shows at "波特率" (row 6) takes any number that fits its register.
    const ParameterCheck check = shown.meaning == Meaning::Correction ? ParameterCheck::Correction
                                 : k == 9                             ? ParameterCheck::BaudRate
                                                                      : ParameterCheck::None;
    return {k, shown, factor, check};
}

std::optional<int> ParameterByKey(const QString& key)
{
    const auto position = PositionByKey(key);
    if (!position || *position < kParameterPositionOffset)
        return std::nullopt;
    return *position - kParameterPositionOffset;
}

namespace {

bool IsBaudRate(float v)
{
    for (const int rate : kBaudRates)
        if (v == float(rate))
            return true;
    return false;
}

// The text rounded to single precision the IEEE way: a magnitude beyond the single range becomes an
// infinity (refused below as beyond the register), one below it becomes zero or a subnormal.
float ToWorkingValue(const QString& text)
{
    if (const auto single = Numbers::ToSingle(text))
        return *single;
    const double value = Numbers::ToDouble(text);
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), float(value));
    return static_cast<float>(value);
}

// The text as row k's register value under `check`: the scaling, every step in single precision,
// negative values in two's complement, ties to even.
EncodedParameter Encode(int k, const QString& text, ParameterCheck check)
{
    if (k < 0 || k >= kParameterRows || !Numbers::IsNumeric(text))
        return {ParameterError::NotNumeric, 0};
    const ParameterRow row = Parameter(k);

    // The working value is a single-precision number and every step is rounded to it: "1.005" is
    // 1.00499999523 as a float, its product with 100 rounds to exactly 100.5, and that goes out as 100.
    float v = ToWorkingValue(text);
    if (check == ParameterCheck::Correction && !(v >= -kCorrectionLimit && v <= kCorrectionLimit))
        return {ParameterError::CorrectionRange, 0};
    v = v * row.factor;
    if (check == ParameterCheck::BaudRate && !IsBaudRate(v))
        return {ParameterError::BaudRate, 0};

    // Negative values go out in two's complement: -1 as 0xFFFF.
    if (v < 0.0f)
        v = v + 65536.0f;
    const double n = Numbers::RoundEven(double(v));
    if (!std::isfinite(n) || n < 0.0 || n > 65535.0)
        return {ParameterError::RegisterRange, 0};
    return {ParameterError::None, static_cast<std::uint16_t>(n)};
}

// A line speed as the command line takes it: one of the five, as a whole number.
bool IsLineSpeedText(const QString& text)
{
    bool ok = false;
    const int rate = text.trimmed().toInt(&ok);
    return ok && std::find(kBaudRates.begin(), kBaudRates.end(), rate) != kBaudRates.end();
}

} // namespace

EncodedParameter EncodeParameter(int k, const QString& text)
{
    return Encode(k, text, k >= 0 && k < kParameterRows ? Parameter(k).check : ParameterCheck::None);
}

ParameterReadBack ReadBackOf(int k, const QString& text, std::uint16_t raw)
{
    const int shownAt = k + kParameterPositionOffset;
    const ParameterReadBack back{ReadBack::Same, DecodeRegister(shownAt, raw)};
    const double shown = DecodedNumber(shownAt, raw);
    const double typed = Numbers::ToDouble(text);
    const double step = 1.0 / std::pow(10.0, RuleOf(shownAt).decimals);
    const double off = std::fabs(shown - typed);
    // A little room for the decimal text's binary approximation (and the single-precision steps).
    const double slack = 1e-6 * std::max(1.0, std::fabs(typed));
    if (off <= slack)
        return back;
    if (off <= step / 2 + slack)
        return {ReadBack::Rounded, back.shown};
    return {ReadBack::Other, back.shown};
}

ShownRange ParameterShownRange(int k)
{
    const int shownAt = k + kParameterPositionOffset;
    const int threshold = RuleOf(shownAt).threshold;
    // Signed: raw values above the threshold are negative, the lowest of them 0x10000 - (threshold + 1)
    // below zero; 0xFFFF itself is the board's "no value".
    const int lowRaw = threshold > 0 ? threshold + 1 : 0;
    const int highRaw = threshold > 0 ? threshold : kNoValue - 1;
    return {DecodeRegister(shownAt, lowRaw), DecodeRegister(shownAt, highRaw)};
}

ParameterValue CheckParameterValue(int k, const QString& text)
{
    ParameterValue value;
    if (k < 0 || k >= kParameterRows) {
        value.error = ParameterError::NotNumeric;
        return value;
    }
    const Meaning meaning = Parameter(k).shownAt.meaning;
    if (meaning == Meaning::Measured) {
        value.measured = true;
        return value;
    }
    if (meaning == Meaning::LineSpeed && !IsLineSpeedText(text)) {
        value.error = ParameterError::BaudRate;
        return value;
    }
    const EncodedParameter encoded =
        Encode(k, text, meaning == Meaning::Correction ? ParameterCheck::Correction : ParameterCheck::None);
    value.error = encoded.error;
    if (encoded.error != ParameterError::None)
        return value;
    value.encoded = encoded.value;
    value.back = ReadBackOf(k, text, encoded.value);
    value.shownAsOther = value.back.kind == ReadBack::Other;
    return value;
}

AddressChange CheckAddressChange(const QString& oldText, const QString& newText)
{
    if (!Numbers::IsNumeric(oldText))
        return {AddressError::OldNotNumeric};
    if (!Numbers::IsNumeric(newText))
        return {AddressError::NewNotNumeric};
    const double oldAddress = Numbers::IntPart(Numbers::ToDouble(oldText));
    const double newAddress = Numbers::IntPart(Numbers::ToDouble(newText));
    if (oldAddress == 0 || newAddress == 0)
        return {AddressError::Zero};
    if (newAddress > kHighestAddress)
        return {AddressError::NewAbove250};
    // An old address of 251 to 255 is still a byte, and a board that somehow carries one can only be
    // reached under it, so it goes out.
    if (oldAddress < 0 || oldAddress > 255 || newAddress < 0)
        return {AddressError::NotAByte};
    return {AddressError::None, static_cast<std::uint8_t>(oldAddress), static_cast<std::uint8_t>(newAddress)};
}

} // namespace board
