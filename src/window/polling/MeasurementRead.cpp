#include "window/polling/Polling.h"

#include "board/Numbers.h"
#include "window/ShownText.h"
#include "window/StationMessage.h"
#include "window/Transmission.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using Numbers::IntPart;
using Numbers::IsNumeric;
using Numbers::ToDouble;

namespace {

const QString kFunctionMessage = QStringLiteral("你输入的功能码格式有误!");
const QString kLengthMessage = QStringLiteral("你输入的数据长度格式有误!");
const QString kStartMessage = QStringLiteral("你输入的起始地址格式有误!");
const QString kLengthRangeMessage = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-30!");

} // namespace

bool MeasurementRead(ToolContext& ctx)
{
    Controls& ui = ctx.ui;
    ctx.state.SendHex.clear();

    auto refuse = [&ctx](const QString& text) {
        ctx.message(PlainMessage(text));
        return false;
    };

    // A header byte outside 0 to 255 is refused like a malformed field: sent as 0 it would address the
    // broadcast station or the wrong register.
    const auto station = Numbers::ByteFromIntPart(ui.txtStationID->text());
    if (!station)
        return refuse(kStationMessage);
    const auto function = Numbers::ByteFromRounded(ui.txtFunID->text());
    if (!function)
        return refuse(kFunctionMessage);
    if (!IsNumeric(ui.txtDataLength->text()))
        return refuse(kLengthMessage);
    const auto start = Numbers::ByteFromIntPart(ui.txtStartID->text());
    if (!start)
        return refuse(kStartMessage);
    const double count = IntPart(ToDouble(ui.txtDataLength->text()));
    if (count < 1 || count > 30)
        return refuse(kLengthRangeMessage);

    ShowText(ui.txtState, QString());
    const double loops = IntPart(ToDouble(ui.lblCounter->text())) + 1;
    ui.lblCounter->setText(Numbers::FormatInteger(static_cast<std::int64_t>(loops)));

    // The counts are only shown. Holding reads back while more events than reads were counted would stop
    // the reads after every configuration reply or burst of noise; one request at a time is kept by the
    // line exchange instead.
    SendGuarded(ctx, km::MeasurementReadHeader(*station, *function, *start, static_cast<std::uint8_t>(count)),
                ctMeasure);
    return true;
}
