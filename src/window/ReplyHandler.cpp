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
void MarkUnanswered(ToolContext& ctx, const km::ReplyVerdict& verdict)
{
    ctx.lamp.Show(LampColour::Red);
    if (ctx.state.CmdType == ctMeasure) {
        for (QLineEdit* box : ctx.ui.txtValue)
            SetReadingLook(box, ReadingLook::Stale);
        Tell(ctx, {MeasurementNotice::Kind::Unanswered, {},
                   QString::fromStdString(km::StatusWord(verdict, std::size_t(ctx.exchange.received().size())))});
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
    if (ctx.exchange.outstanding()) {
        ShowEcho(ctx.ui, ctx.exchange.taken());
        ctx.exchange.end();
    }
}

// The exchange is decided: echo the bytes as they came (an adapter's echo of the request included), use
// the reply only when it passed every check.
void Conclude(ToolContext& ctx, const km::ReplyVerdict& verdict)
{
    const QByteArray reply = ctx.exchange.received();
    ShowEcho(ctx.ui, ctx.exchange.taken());
    if (verdict.ok()) {
        Dispatch(ctx, reply);
        ctx.lamp.Show(LampColour::Green);
    } else {
        MarkUnanswered(ctx, verdict);
    }
    // Back to the request's own threshold: a tail of bytes after the frame waits below it, unjudged, until
    // the next request discards it. After a missed deadline the exchange holds the line and asks for
    // every late byte instead.
    ctx.MSComm1.setRThreshold(ctx.state.RecLength);
    ctx.exchange.end();
}

} // namespace

void ReplyHandler(ToolContext& ctx)
{
    ToolState& st = ctx.state;
    Controls& ui = ctx.ui;

    // Every event counts, errors and line notices included; a late reply counts once, at its first piece.
    const bool receive = ctx.MSComm1.CommEvent() == SerialComponent::comEvReceive;
    const bool latePiece = receive && !ctx.exchange.outstanding() && ctx.exchange.settling() &&
                           !ctx.exchange.lateBytes().isEmpty();
    if (!latePiece && st.RecvCount < std::numeric_limits<std::int32_t>::max())
        ++st.RecvCount;
    ui.lblErrCounter->setText(QString::number(st.RecvCount));

    if (ctx.MSComm1.CommEvent() == SerialComponent::comEventDeviceLost) {
        LineLost(ctx);
        return;
    }
    if (ctx.MSComm1.CommEvent() != SerialComponent::comEvReceive)
        return;

    // Bytes nobody asked for (line noise, a reply after its deadline) are shown and go nowhere; the
    // lamp keeps telling how the last exchange ended. A late reply that comes in pieces is shown whole:
    // what came by the deadline and every late piece so far.
    if (!ctx.exchange.outstanding()) {
        const bool late = ctx.exchange.settling();
        const QByteArray bytes = ctx.exchange.takeUnasked(ctx.MSComm1);
        ShowEcho(ui, late ? ctx.exchange.received() + ctx.exchange.lateBytes() : bytes);
        return;
    }

    // The configuration requests trigger at 6 bytes, before a 7- or 8-byte reply is whole: the exchange
    // then waits for the rest, up to the deadline.
    const km::ReplyVerdict verdict = ctx.exchange.takeFrom(ctx.MSComm1);
    if (verdict.status != km::ReplyStatus::Incomplete)
        Conclude(ctx, verdict);
}

void DeadlineHandler(ToolContext& ctx)
{
    if (!ctx.exchange.outstanding())
        return;
    // What arrived below the receive threshold, such as a 5-byte exception reply to a 43-byte read.
    Conclude(ctx, ctx.exchange.takeFrom(ctx.MSComm1));
}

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
