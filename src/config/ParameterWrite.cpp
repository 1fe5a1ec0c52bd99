#include "config/Configuration.h"

#include "exchange/Numbers.h"
#include "exchange/StationMessage.h"
#include "exchange/Transmission.h"

#include <QLineEdit>

#include <cmath>
#include <limits>

namespace {

const QString kNotNumericMessage = QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
const QString kCorrectionRangeMessage = QStringLiteral("你输入的值有误，正确的值范围为-10到10!");
const QString kBaudMessage = QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
const QString kRegisterRangeMessage = QStringLiteral("你输入的值有误，超出了寄存器的取值范围!");

constexpr int kRows = 14;

// The board keeps each parameter as an integer in the unit the measurement read shows it in: the two
// air corrections in hundredths, the two coefficients in ten-thousandths, the rest as they are.
float Factor(int k)
{
    switch (k) {
    case 0:
    case 1:
        return 100.0f;
    case 2:
    case 7:
        return 10000.0f;
    default:
        return 1.0f;
    }
}

bool IsBaudRate(float v)
{
    for (const float rate : {2400.0f, 4800.0f, 9600.0f, 19200.0f, 38400.0f}) {
        if (v == rate)
            return true;
    }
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

} // namespace

void ParameterWrite(ToolContext& ctx, int k)
{
    if (k < 0 || k >= kRows)
        return;
    Controls& ui = ctx.ui;
    auto refuse = [&ctx](const QString& text) { ctx.message(PlainMessage(text)); };

    const QString text = ui.txtValue[std::size_t(k + 5)]->text();
    if (!Numbers::IsNumeric(text))
        return refuse(kNotNumericMessage);

    // The working value is a single-precision number and every step is rounded to it: "1.005" is
    // 1.00499999523 as a float, its product with 100 rounds to exactly 100.5, and that goes out as 100.
    float v = ToWorkingValue(text);
    if ((k == 0 || k == 1) && !(v >= -10.0f && v <= 10.0f))
        return refuse(kCorrectionRangeMessage);
    v = v * Factor(k);
    if (k == 9 && !IsBaudRate(v))
        return refuse(kBaudMessage);

    // Negative values go out in two's complement: -1 as 0xFFFF.
    if (v < 0.0f)
        v = v + 65536.0f;
    const double n = Numbers::RoundEven(double(v));
    if (!std::isfinite(n) || n < 0.0 || n > 65535.0)
        return refuse(kRegisterRangeMessage);

    const auto station = Numbers::ByteFromRounded(ui.txtStationID->text());
    if (!station)
        return refuse(kStationMessage);

    SendPlain(ctx, km::ParameterWriteHeader(*station, static_cast<std::uint8_t>(k), static_cast<std::uint16_t>(n)),
              ctAddrEcho);
}
