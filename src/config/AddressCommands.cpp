#include "config/Configuration.h"

#include "exchange/Numbers.h"
#include "exchange/Transmission.h"

#include <QLineEdit>

namespace {

const QString kOldAddressMessage = QStringLiteral("你输入的原设备地址格式有误!");
const QString kNewAddressMessage = QStringLiteral("你输入的目标设备地址格式有误!");
const QString kZeroAddressMessage = QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
const QString kAddressRangeMessage = QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");

} // namespace

void AddressRead(ToolContext& ctx) { SendPlain(ctx, km::AddressReadHeader(), ctAddrEcho); }

void AddressChange(ToolContext& ctx)
{
    Controls& ui = ctx.ui;
    auto refuse = [&ctx](const QString& text) { ctx.message(PlainMessage(text)); };

    const QString oldText = ui.txtSetID[0]->text();
    const QString newText = ui.txtSetID[1]->text();
    if (!Numbers::IsNumeric(oldText))
        return refuse(kOldAddressMessage);
    if (!Numbers::IsNumeric(newText))
        return refuse(kNewAddressMessage);

    const double oldAddress = Numbers::IntPart(Numbers::ToDouble(oldText));
    const double newAddress = Numbers::IntPart(Numbers::ToDouble(newText));
    // 0 is the broadcast address: every board on the line would take the new address.
    if (oldAddress == 0 || newAddress == 0)
        return refuse(kZeroAddressMessage);
    if (newAddress > 250)
        return refuse(kAddressRangeMessage);
    // Neither address fits the station byte. An old address of 251 to 255 is still a byte, and a board
    // that somehow carries one can only be reached under it, so it goes out.
    if (oldAddress < 0 || oldAddress > 255 || newAddress < 0)
        return refuse(kAddressRangeMessage);

    SendPlain(ctx,
              km::AddressChangeHeader(static_cast<std::uint8_t>(oldAddress), static_cast<std::uint8_t>(newAddress)),
              ctAddrChange);
}
