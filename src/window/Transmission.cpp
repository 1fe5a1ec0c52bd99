#include "window/Transmission.h"

#include "window/ShownText.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>

namespace {

QByteArray FrameBytes(const km::RequestFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

// Bytes still buffered (the tail of a late reply, noise) must never be joined to the next reply.
void PrepareReceive(SerialComponent& MSComm1)
{
    MSComm1.setInBufferCount(0);
    MSComm1.setInputLen(0);
    MSComm1.setInputMode(SerialComponent::comInputModeBinary);
    MSComm1.setRThreshold(0);
}

// Hands the frame to the port. The clock returned started just before: the exchange counts from it.
QElapsedTimer HandOver(SerialComponent& MSComm1, const km::RequestFrame& frame)
{
    QElapsedTimer handedAt;
    handedAt.start();
    MSComm1.setOutput(FrameBytes(frame));
    return handedAt;
}

// The board's allowance, and the network's when the line runs through a converter.
std::chrono::microseconds Turnaround(const ToolContext& ctx)
{
    return ctx.exchange.boardTurnaround() + ctx.MSComm1.networkAllowance();
}

} // namespace

void SendGuarded(ToolContext& ctx, const GuardedHeader& header, RequestKind kind)
{
    ToolState& st = ctx.state;
    SerialComponent& MSComm1 = ctx.MSComm1;

    if (!MSComm1.PortOpen()) {
        ctx.message(PlainMessage(QStringLiteral("打开串口出错，请确定串口是否已被占用")));
        ctx.lamp.Show(LampColour::Red);
        st.PollEnabled = false;
        return;
    }
    ctx.lamp.Show(LampColour::Yellow);
    PrepareReceive(MSComm1);

    km::RequestHeader bytes{};
    for (std::size_t i = 0; i < header.size(); ++i)
        bytes[i] = header[i].value_or(0);
    const km::RequestFrame frame = km::CompleteFrame(bytes, st.HiByte, st.LoByte);

    st.RecLength = static_cast<std::int16_t>(km::ExpectedReplyLength(frame[5]));
    MSComm1.setRThreshold(st.RecLength);
    st.CmdType = kind;
    const QElapsedTimer handedAt = HandOver(MSComm1, frame);
    if (MSComm1.PortOpen())
        ctx.exchange.begin(frame, km::RegistersReplyTo(frame), st.CommRate, Turnaround(ctx), handedAt);
    else
        ctx.lamp.Show(LampColour::Red); // the adapter vanished while the frame went out
    st.SendHex += QString::fromStdString(km::RequestEcho(frame));
    ShowText(ctx.ui.txtCommand, st.SendHex);
}

void SendGuarded(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind)
{
    GuardedHeader guarded;
    for (std::size_t i = 0; i < header.size(); ++i)
        guarded[i] = header[i];
    SendGuarded(ctx, guarded, kind);
}

void SendPlain(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind)
{
    ToolState& st = ctx.state;
    SerialComponent& MSComm1 = ctx.MSComm1;

    st.CmdType = kind;
    st.SendHex.clear();
    ShowText(ctx.ui.txtState, QString());
    PrepareReceive(MSComm1);

    const km::RequestFrame frame = km::CompleteFrame(header, st.HiByte, st.LoByte);
    st.RecLength = km::kPlainReplyThreshold;
    st.SendHex = QString::fromStdString(km::RequestEcho(frame));
    MSComm1.setRThreshold(km::kPlainReplyThreshold);
    ShowText(ctx.ui.txtCommand, st.SendHex);

    if (MSComm1.PortOpen()) {
        ctx.lamp.Show(LampColour::Green);
        const QElapsedTimer handedAt = HandOver(MSComm1, frame);
        // The adapter can vanish while the frame goes out; the component has closed the port by then.
        if (MSComm1.PortOpen())
            ctx.exchange.begin(frame, km::ReplyTo(frame), st.CommRate, Turnaround(ctx), handedAt);
        else
            ctx.lamp.Show(LampColour::Red);
    } else {
        ctx.lamp.Show(LampColour::Red);
    }
}
