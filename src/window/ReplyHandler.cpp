#include "window/ReplyHandler.h"

#include "board/BoardMap.h"
#include "protocol/RequestFrame.h"
#include "window/ReadingLook.h"
#include "window/ShownText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <limits>

namespace {

int ByteAt(const QByteArray& bytes, int i) { return static_cast<std::uint8_t>(bytes.at(i)); }

void ShowAddress(Controls& ui, int address)
{
    ShowText(ui.txtSetID[0], QString::number(address));
    ShowText(ui.txtStationID, QString::number(address));
}

// A board answers the address change (function 6 to register 0x0B00) with the echo of the request,
// whose byte 3 is the register's low byte 0x00; the new address is then the value's low byte.
bool IsAddressChangeEcho(const QByteArray& reply)
{
    return reply.size() >= 6 && ByteAt(reply, 1) == 0x06 && ByteAt(reply, 2) == km::kAddressRegisterHigh &&
           ByteAt(reply, 3) == 0x00;
}

void ShowEcho(Controls& ui, const QByteArray& bytes)
{
    ShowText(ui.txtState, QString::fromStdString(
        km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))));
}

void Tell(ToolContext& ctx, const MeasurementNotice& notice)
{
    if (ctx.measured)
        ctx.measured(notice);
}

// A correct reply to the outstanding request: its payload goes where the kind says.
void Dispatch(ToolContext& ctx, const QByteArray& reply)
{
    ToolState& st = ctx.state;
    Controls& ui = ctx.ui;
    switch (st.CmdType) {
    case ctMeasure:
        RegisterDisplay(ui, reply);
        Tell(ctx, {MeasurementNotice::Kind::Reading, reply, {}});
        break;
    case ctVoltLow:
    case ctVoltHigh: {
        // The probe reading is an unsigned register: 0 to 65535.
        QLineEdit* field = st.CmdType == ctVoltLow ? ui.txtVoltageL : ui.txtVoltageH;
        ShowText(field, QString::number(ByteAt(reply, 3) * 256 + ByteAt(reply, 4)));
        break;
    }
    case ctAddrChange:
        ShowAddress(ui, IsAddressChangeEcho(reply) ? ByteAt(reply, 5) : ByteAt(reply, 3));
        break;
    case ctAddrEcho:
        ShowAddress(ui, ByteAt(reply, 0));
        break;
    default:
        break;
    }
}

// No correct reply to the outstanding request: the readings on screen are no longer current.
void MarkUnanswered(ToolContext& ctx, const km::Outcome& outcome)
{
    ctx.lamp.Show(LampColour::Red);
    if (ctx.state.CmdType == ctMeasure) {
        for (QLineEdit* box : ctx.ui.txtValue)
            SetReadingLook(box, ReadingLook::Stale);
        // In the command line's words ("out-of-step" for an answer in doubt: the engine judges it so).
        const std::string word = km::StatusWord(outcome.verdict, outcome.reply.size());
        Tell(ctx, {MeasurementNotice::Kind::Unanswered, {},
                   word == "ok" ? QStringLiteral("no-answer") : QString::fromStdString(word)});
    }
}

// The adapter went away (unplugged, the line hung up): the component has closed the port. Nothing on
// screen may look connected or current meanwhile, also not while the next read's message box is open.
void LineLost(ToolContext& ctx)
{
    ctx.lamp.Show(LampColour::Red);
    for (QLineEdit* box : ctx.ui.txtValue)
        SetReadingLook(box, ReadingLook::Stale);
    Tell(ctx, {MeasurementNotice::Kind::LineLost, {}, {}});
    const bool wasOutstanding = ctx.exchange.outstanding();
    ctx.exchange.lineLost();
    if (wasOutstanding)
        ShowEcho(ctx.ui, ctx.exchange.shown());
}

} // namespace

void Conclude(ToolContext& ctx)
{
    // The receive box shows every byte taken for the request, once: the adapter's echo, then the reply.
    ShowEcho(ctx.ui, ctx.exchange.shown());
    if (ctx.exchange.outcome().ok()) {
        Dispatch(ctx, ctx.exchange.reply());
        ctx.lamp.Show(LampColour::Green);
    } else {
        MarkUnanswered(ctx, ctx.exchange.outcome());
    }
}

void ReplyHandler(ToolContext& ctx)
{
    ToolState& st = ctx.state;
    Controls& ui = ctx.ui;
    const auto count = [&] {
        if (st.RecvCount < std::numeric_limits<std::int32_t>::max())
            ++st.RecvCount;
        ui.lblErrCounter->setText(QString::number(st.RecvCount));
    };

    if (ctx.MSComm1.CommEvent() != SerialComponent::comEvReceive) {
        // Errors and line notices count too.
        count();
        if (ctx.MSComm1.CommEvent() == SerialComponent::comEventDeviceLost)
            LineLost(ctx);
        return;
    }

    // An exchange counts one receive event however its bytes were split (the echo, then the reply), and
    // so does a late reply; bytes nobody asked for count at every event. What came is shown as the
    // exchange has it; the lamp and the fields change only when the exchange is decided.
    const LineExchange::Taken taken = ctx.exchange.take();
    if (taken.countsEvent)
        count();
    if (taken.decided)
        Conclude(ctx);
    else if (taken.shownChanged && !ctx.exchange.outstanding())
        ShowEcho(ui, ctx.exchange.shown()); // a late reply, or bytes nobody asked for, as they come
}

void DeadlineHandler(ToolContext& ctx) { Conclude(ctx); }

void RegisterDisplay(Controls& ui, const QByteArray& reply)
{
    if (reply.size() < 3)
        return;
    const int byteCount = ByteAt(reply, 2);
    int k = 0;
    // Only complete pairs are decoded; a count announcing more bytes than arrived leaves the rest alone.
    for (int i = 3; i <= byteCount + 1 && i + 1 < reply.size(); i += 2, ++k) {
        const int raw = ByteAt(reply, i) * 256 + ByteAt(reply, i + 1);
        if (k >= int(ui.txtValue.size()))
            continue;
        QLineEdit* box = ui.txtValue[std::size_t(k)];
        ShowText(box, board::DecodeRegister(k, raw));
        SetReadingLook(box, ReadingLook::Current);
    }
}
