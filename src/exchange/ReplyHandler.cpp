#include "exchange/ReplyHandler.h"

#include "exchange/Numbers.h"
#include "protocol/RequestFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <limits>

namespace {

int ByteAt(const QByteArray& bytes, int i) { return static_cast<std::uint8_t>(bytes.at(i)); }

void ShowAddress(Controls& ui, int address)
{
    ui.txtSetID[0]->setText(QString::number(address));
    ui.txtStationID->setText(QString::number(address));
}

// A board answers the address change (function 6 to register 0x0B00) with the echo of the request,
// whose byte 3 is the register's low byte 0x00; the new address is then the value's low byte.
bool IsAddressChangeEcho(const QByteArray& reply)
{
    return reply.size() >= 6 && ByteAt(reply, 1) == 0x06 && ByteAt(reply, 2) == km::kAddressRegisterHigh &&
           ByteAt(reply, 3) == 0x00;
}

} // namespace

void ReplyHandler(ToolContext& ctx)
{
    ToolState& st = ctx.state;
    Controls& ui = ctx.ui;

    // Every event counts, errors and line notices included.
    if (st.RecvCount < std::numeric_limits<std::int32_t>::max())
        ++st.RecvCount;
    ui.lblErrCounter->setText(QString::number(st.RecvCount));

    if (ctx.MSComm1.CommEvent() != SerialComponent::comEvReceive)
        return;

    const QByteArray reply = ctx.MSComm1.Input();
    ctx.MSComm1.setInBufferCount(0);
    ui.txtState->setPlainText(QString::fromStdString(
        km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(reply.constData()), std::size_t(reply.size()))));

    switch (st.CmdType) {
    case ctMeasure:
        RegisterDisplay(ui, reply);
        break;
    case ctVoltLow:
    case ctVoltHigh:
        // The probe reading is an unsigned register: 0 to 65535.
        if (reply.size() >= 5) {
            QLineEdit* field = st.CmdType == ctVoltLow ? ui.txtVoltageL : ui.txtVoltageH;
            field->setText(QString::number(ByteAt(reply, 3) * 256 + ByteAt(reply, 4)));
        }
        break;
    case ctAddrChange:
        if (IsAddressChangeEcho(reply))
            ShowAddress(ui, ByteAt(reply, 5));
        else if (reply.size() >= 4)
            ShowAddress(ui, ByteAt(reply, 3));
        break;
    case ctAddrEcho:
        if (!reply.isEmpty())
            ShowAddress(ui, ByteAt(reply, 0));
        break;
    default:
        break;
    }

    ctx.lamp.Show(LampColour::Green);
}

QString DecodeRegister(int k, int raw)
{
    struct Rule {
        int threshold; // raw values above it are negative (two's complement); 0: unsigned
        int decimals;  // 0: integer, 2: hundredths, 4: ten-thousandths
    };
    static const Rule rules[19] = {
        {20000, 2}, {20000, 2}, {0, 0}, {32768, 2}, {32768, 2}, {32768, 2}, {32768, 2}, {0, 4}, {0, 0}, {0, 0},
        {0, 0},     {0, 0},     {0, 4}, {0, 0},     {0, 0},     {0, 0},     {0, 0},     {0, 0}, {0, 0},
    };
    const Rule rule = (k >= 0 && k < 19) ? rules[k] : Rule{0, 0};
    const int value = (rule.threshold > 0 && raw > rule.threshold) ? raw - 65536 : raw;
    return rule.decimals == 0 ? Numbers::FormatInteger(value) : Numbers::FormatScaled(value, rule.decimals);
}

void RegisterDisplay(Controls& ui, const QByteArray& reply)
{
    if (reply.size() < 3)
        return;
    const int byteCount = ByteAt(reply, 2);
    int k = 0;
    // Only complete pairs are decoded; a count announcing more bytes than arrived leaves the rest alone.
    for (int i = 3; i <= byteCount + 1 && i + 1 < reply.size(); i += 2, ++k) {
        int raw = ByteAt(reply, i) * 256 + ByteAt(reply, i + 1);
        if (raw >= 65535)
            raw = 0; // the board sends 0xFFFF for a channel without a value
        if (k >= int(ui.txtValue.size()))
            continue;
        QLineEdit* box = ui.txtValue[std::size_t(k)];
        box->setText(DecodeRegister(k, raw));
        QPalette palette = box->palette();
        palette.setColor(QPalette::Text, Qt::black);
        box->setPalette(palette);
    }
}
