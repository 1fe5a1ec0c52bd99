/*
 * Turns the text of one settings row into a register write. The value is encoded first and the
 * station field read second, so when both are bad only the value's message appears. A refused
 * value or station ends the call before anything is sent.
 */
#include "window/config/Configuration.h"

#include "board/BoardMap.h"
#include "board/Numbers.h"
#include "window/StationMessage.h"
#include "window/Transmission.h"

#include <QLineEdit>

namespace {

const QString kNotNumericMessage = QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
const QString kCorrectionRangeMessage = QStringLiteral("你输入的值有误，正确的值范围为-10到10!");
const QString kBaudMessage = QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
const QString kRegisterRangeMessage = QStringLiteral("你输入的值有误，超出了寄存器的取值范围!");

} // namespace

void ParameterWrite(ToolContext& ctx, int k)
{
    // Tested before the box lookup below, since k + 5 indexes txtValue directly; a row outside the
    // range is ignored without a message.
    if (k < 0 || k >= board::kParameterRows)
        return;
    Controls& ui = ctx.ui;
    auto refuse = [&ctx](const QString& text) { ctx.message(PlainMessage(text)); };

    // Row 2 reads txtValue[7] and row 3 reads txtValue[8], the two boxes ComputeCalibration fills.
    const board::EncodedParameter encoded = board::EncodeParameter(k, ui.txtValue[std::size_t(k + 5)]->text());
    switch (encoded.error) {
    case board::ParameterError::None:
        break;
    case board::ParameterError::NotNumeric:
        return refuse(kNotNumericMessage);
    case board::ParameterError::CorrectionRange:
        return refuse(kCorrectionRangeMessage);
    case board::ParameterError::BaudRate:
        return refuse(kBaudMessage);
    case board::ParameterError::RegisterRange:
        return refuse(kRegisterRangeMessage);
    }

    const auto station = Numbers::ByteFromRounded(ui.txtStationID->text());
    if (!station)
        return refuse(kStationMessage);

    SendPlain(ctx, km::ParameterWriteHeader(*station, static_cast<std::uint8_t>(k), encoded.value), ctAddrEcho);
}
