/*
 * Turns the two address commands into requests for SendPlain, or into one message and no request
 * when a check fails. The kind sent along tells the reply handler where the address sits:
 * ctAddrEcho takes reply byte 0, ctAddrChange byte 5 of the echoed write.
 */
#include "window/config/Configuration.h"

#include "board/BoardMap.h"
#include "window/Transmission.h"

#include <QLineEdit>

namespace {

const QString kOldAddressMessage = QStringLiteral("你输入的原设备地址格式有误!");
const QString kNewAddressMessage = QStringLiteral("你输入的目标设备地址格式有误!");
const QString kZeroAddressMessage = QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
const QString kAddressRangeMessage = QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");
const QString kGatewayAddressMessage =
    QStringLiteral("经Modbus TCP网关无法读取设备地址，请改用rtu-tcp://连接，或逐个站号读取!");

} // namespace

void AddressRead(ToolContext& ctx)
{
    // A Modbus TCP gateway answers station 250 under unit 250, whatever address the board answered under:
    // the answer would put 250 into both address fields. Nothing is sent; the fields stay as they are.
    if (ctx.MSComm1.PortOpen() && ctx.MSComm1.lineFacts().hidesBoardAddress()) {
        ctx.message(PlainMessage(kGatewayAddressMessage));
        return;
    }
    // A closed port skips the gateway check and ends here too: SendPlain echoes the request and
    // shows red.
    SendPlain(ctx, km::AddressReadHeader(), ctAddrEcho);
}

void AddressChange(ToolContext& ctx)
{
    Controls& ui = ctx.ui;
    auto refuse = [&ctx](const QString& text) { ctx.message(PlainMessage(text)); };

    // Checked before anything is sent, so a refusal leaves CmdType and the echo boxes untouched.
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
    // Changing 1 to 7 shows 7 in txtSetID[0] and txtStationID only once the board's echo arrives.
    SendPlain(ctx, km::AddressChangeHeader(change.oldAddress, change.newAddress), ctAddrChange);
}
