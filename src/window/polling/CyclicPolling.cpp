#include "window/polling/Polling.h"

#include "board/Numbers.h"

#include <QLabel>
#include <QLineEdit>

PollTimer::PollTimer(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &PollTimer::onTimeout);
}

void PollTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    apply();
}

void PollTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    apply();
}

void PollTimer::apply()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

void PollTimer::onTimeout()
{
    // A tick's read may be showing a modal message box, whose event loop delivers further ticks; those
    // run nothing, so the technician gets one box, not a pile of them.
    if (m_inTick || !m_tick)
        return;
    m_inTick = true;
    m_tick();
    m_inTick = false;
}

void StartPolling(ToolContext& ctx, PollTimer& Timer2)
{
    Controls& ui = ctx.ui;
    ui.lblCounter->setText(QStringLiteral("1"));
    ui.lblErrCounter->setText(QStringLiteral("1"));
    ctx.state.RecvCount = 1;

    const QString text = ui.txtTimerSet->text();
    if (!Numbers::IsNumeric(text)) {
        ctx.message(PlainMessage(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!")));
        return;
    }
    const double value = Numbers::ToDouble(text);
    const double whole = Numbers::IntPart(value);
    if (whole < 50 || whole > 60000) {
        ctx.message(PlainMessage(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!")));
        return;
    }
    ctx.state.PollEnabled = true;
    Timer2.setInterval(static_cast<int>(Numbers::RoundEven(value)));
    Timer2.setEnabled(true);
}

void StopPolling(PollTimer& Timer2) { Timer2.setEnabled(false); }

void PollTick(ToolContext& ctx, PollTimer& Timer2)
{
    Controls& ui = ctx.ui;
    if (!Numbers::IsNumeric(ui.txtDataLength->text()))
        ui.txtDataLength->setText(QStringLiteral("1"));

    // Bounding the loop count alone would leave the event count ahead of it, and the reads would hold
    // back for some 65535 ticks; both counts start again together.
    if (Numbers::ToDouble(ui.lblCounter->text()) > 65535) {
        ui.lblCounter->setText(QStringLiteral("0"));
        ui.lblErrCounter->setText(QStringLiteral("0"));
        ctx.state.RecvCount = 0;
    }

    if (ctx.state.PollEnabled && !MeasurementRead(ctx))
        StopPolling(Timer2);
}
