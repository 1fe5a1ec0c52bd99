#pragma once

#include "window/ToolContext.h"

#include <QByteArray>

// OnComm of the serial component: counts the event, takes the bytes and, once they make a whole frame,
// echoes them and puts a correct reply where the request's kind says. A reply that fails a check goes
// into no field and is handled like a missed deadline.
void ReplyHandler(ToolContext& ctx);

// The deadline of the outstanding request passed: whatever arrived is taken, judged and echoed; without
// a correct reply the lamp turns red and a measurement grid takes the stale look.
void DeadlineHandler(ToolContext& ctx);

// The measurement reply's register pairs into the value grid, decoded by position.
void RegisterDisplay(Controls& ui, const QByteArray& reply);
