#include "window/config/Configuration.h"

#include "board/Numbers.h"
#include "window/StationMessage.h"
#include "window/Transmission.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

const QString kPanelFieldMessage = QStringLiteral("你输入的电压或电阻值格式有误!");
const QString kDivisorMessage = QStringLiteral("除数不能为零");
const QString kResultRangeMessage = QStringLiteral("计算结果超出范围!");

// The result as the integer the board's parameter takes, or nothing when it is not finite or does not
// fit a 32-bit signed integer.
std::optional<std::int32_t> ToInt32(double value)
{
    if (!(value >= double(std::numeric_limits<std::int32_t>::min()) &&
          value <= double(std::numeric_limits<std::int32_t>::max())))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

void ReadReferenceVoltage(ToolContext& ctx, RequestKind kind)
{
    // Station 0 is the broadcast address, which no board answers; a field that gives no station byte is
    // refused rather than sent there.
    const auto station = Numbers::ByteFromIntPart(ctx.ui.txtStationID->text());
    if (!station) {
        ctx.message(PlainMessage(kStationMessage));
        return;
    }
    ctx.state.SendHex.clear();
    ctx.ui.txtState->clear();
    SendGuarded(ctx, km::VoltageReadHeader(*station), kind);
}

void ComputeCalibration(ToolContext& ctx)
{
    Controls& ui = ctx.ui;
    auto refuse = [&ctx](const QString& text) { ctx.message(PlainMessage(text)); };

    for (const QLineEdit* field : {ui.txtDisplayLS, ui.txtDisplayHS, ui.txtVoltageL, ui.txtVoltageH}) {
        if (!Numbers::IsNumeric(field->text()))
            return refuse(kPanelFieldMessage);
    }
    const double resistanceLow = Numbers::ToDouble(ui.txtDisplayLS->text());
    const double resistanceHigh = Numbers::ToDouble(ui.txtDisplayHS->text());
    const double readingLow = Numbers::ToDouble(ui.txtVoltageL->text());
    const double readingHigh = Numbers::ToDouble(ui.txtVoltageH->text());

    // The high reference point must have the larger reading; equal or swapped readings give no slope.
    const double dR = resistanceHigh - resistanceLow;
    const double dV = readingHigh - readingLow;
    if (!(dV > 0))
        return refuse(kDivisorMessage);

    // Ohms per count of the probe reading; the board takes it in millionths.
    const double ratio = dR / dV;
    const auto coefficient = ToInt32(std::floor(ratio * 1000000.0));

    // The resistance at reading 0, kept in single precision before it is scaled to hundredths of an
    // ohm: 0.7 is 0.699999988 as a float and gives 69, not 70. A float times 100 is exact in double.
    std::optional<std::int32_t> offset;
    const double zeroResistance = resistanceHigh - readingHigh * ratio;
    if (std::isfinite(zeroResistance) && std::fabs(zeroResistance) <= double(std::numeric_limits<float>::max())) {
        const float s = static_cast<float>(zeroResistance);
        offset = ToInt32(std::floor(double(s) * 100.0));
    }

    if (!coefficient || !offset)
        return refuse(kResultRangeMessage);
    ui.txtValue[7]->setText(Numbers::FormatInteger(*coefficient));
    ui.txtValue[8]->setText(Numbers::FormatInteger(*offset));
}
