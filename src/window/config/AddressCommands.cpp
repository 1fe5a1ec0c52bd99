#include "window/config/Configuration.h"

#include "board/BoardMap.h"
#include "window/Transmission.h"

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

    const board::AddressChange change = board::CheckAddressChange(ui.txtSetID[0]->text(), ui.txtSetID[1]->text());
    switch (change.error) {
    case board::AddressError::None:
        break;
    case board::AddressError::OldNotNumeric:
        return refuse(kOldAddressMessage);
    case board::AddressError::NewNotNumeric:
        return refuse(kNewAddressMessage);
    case board::AddressError::Zero:
        return refuse(kZeroAddressMessage);
    case board::AddressError::NewAbove250:
    case board::AddressError::NotAByte:
        return refuse(kAddressRangeMessage);
    }
    SendPlain(ctx, km::AddressChangeHeader(change.oldAddress, change.newAddress), ctAddrChange);
}
