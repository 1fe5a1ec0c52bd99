#include "window/Transmission.h"

#include "window/ShownText.h"

#include <QPlainTextEdit>

namespace {

// Bytes still buffered (the tail of a late reply, noise) must never be joined to the next reply.
void PrepareReceive(SerialComponent& MSComm1)
{
    MSComm1.setInBufferCount(0);
    MSComm1.setRThreshold(0);
}

} // namespace

void SendGuarded(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind)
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

    const km::RequestFrame frame = km::CompleteFrame(header);
    st.RecLength = static_cast<std::int16_t>(km::ExpectedReplyLength(frame[5]));
    MSComm1.setRThreshold(st.RecLength);
    st.CmdType = kind;
    // The one send path: the frame goes out, the clock starts, the exchange holds the line.
    if (!ctx.exchange.send(frame, km::RegistersReplyTo(frame), st.CommRate))
        ctx.lamp.Show(LampColour::Red); // the adapter vanished while the frame went out
    st.SendHex += QString::fromStdString(km::RequestEcho(frame));
    ShowText(ctx.ui.txtCommand, st.SendHex);
}

void SendPlain(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind)
{
    ToolState& st = ctx.state;
    SerialComponent& MSComm1 = ctx.MSComm1;

    st.CmdType = kind;
    st.SendHex.clear();
    ShowText(ctx.ui.txtState, QString());
    PrepareReceive(MSComm1);

    const km::RequestFrame frame = km::CompleteFrame(header);
    st.RecLength = km::kPlainReplyThreshold;
    st.SendHex = QString::fromStdString(km::RequestEcho(frame));
    MSComm1.setRThreshold(km::kPlainReplyThreshold);
    ShowText(ctx.ui.txtCommand, st.SendHex);

    if (MSComm1.PortOpen()) {
        ctx.lamp.Show(LampColour::Green);
        // The adapter can vanish while the frame goes out; the component has closed the port by then.
        if (!ctx.exchange.send(frame, km::ReplyTo(frame), st.CommRate))
            ctx.lamp.Show(LampColour::Red);
    } else {
        ctx.lamp.Show(LampColour::Red);
    }
}
