#pragma once

#include "line/LineExchange.h"
#include "line/SerialComponent.h"
#include "window/Controls.h"
#include "window/MeasurementNotice.h"
#include "window/StatusLamp.h"
#include "window/ToolState.h"
#include "window/UserMessage.h"

#include <functional>

// What every handler acts on: the state record, the serial component, the window's fields, the lamp and
// the message box. Built once by the window.
struct ToolContext {
    ToolState& state;
    SerialComponent& MSComm1;
    Controls& ui;
    StatusLamp& lamp;
    MessageSink message;
    // The line: the request outstanding, its deadline, and the commands waiting for it to end.
    LineExchange& exchange;
    // Selection handlers of the two lists, run when an entry is chosen or selected by the program.
    std::function<void()> Combo1_Click;
    std::function<void()> Combo2_Click;
    // Told of every measurement reply the grid shows, every measurement read that left it stale and every
    // lost line (the live trend); empty when nobody follows.
    std::function<void(const MeasurementNotice&)> measured;
};
