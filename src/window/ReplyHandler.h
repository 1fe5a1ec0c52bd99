#pragma once

#include "window/ToolContext.h"

#include <QByteArray>

// OnComm of the serial component: counts the event, takes the bytes and, once they make a whole frame,
// echoes them and puts a correct reply where the request's kind says. A reply that fails a check goes
// into no field and is handled like a missed deadline.
void ReplyHandler(ToolContext& ctx);

// The exchange was decided by the time (its deadline passed, or an answer through a converter stayed
// alone long enough): what came is echoed; without a correct reply the lamp turns red and a measurement
// grid takes the stale look.
void DeadlineHandler(ToolContext& ctx);

// The exchange is decided: echo what came, use the reply only when it passed every check.
void Conclude(ToolContext& ctx);

// The measurement reply's register pairs into the value grid, decoded by position.
void RegisterDisplay(Controls& ui, const QByteArray& reply);
