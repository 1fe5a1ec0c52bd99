#pragma once

#include "window/ToolContext.h"

#include <QObject>
#include <QTimer>

#include <functional>

// "单次", and the read every polling tick runs: validates the MODBUS fields, advances the loop count,
// then sends through SendGuarded. False when a field test refused the read (its message was shown).
bool MeasurementRead(ToolContext& ctx);

// The window's periodic timer. Interval 0 means no ticks even while enabled (the window is designed with
// interval 0 and enabled). A tick whose handler is still running (a message box open) runs nothing more.
class PollTimer : public QObject
{
    Q_OBJECT

public:
    explicit PollTimer(QObject* parent = nullptr);

    void setInterval(int milliseconds);
    int interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isTicking() const { return m_timer.isActive(); }

    void setTickHandler(std::function<void()> handler) { m_tick = std::move(handler); }

private:
    void apply();
    void onTimeout();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true;
    bool m_inTick = false;
    std::function<void()> m_tick;
};

// "循环": resets both counts, tests the interval, arms the timer.
void StartPolling(ToolContext& ctx, PollTimer& Timer2);
// "停止": disarms the timer only.
void StopPolling(PollTimer& Timer2);
// One tick: repair a non-numeric length, bound the loop count, read while PollEnabled. A read refused by
// a field test disarms the timer as "停止" does, so its message is shown once, not at every tick.
void PollTick(ToolContext& ctx, PollTimer& Timer2);
