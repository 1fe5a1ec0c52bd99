#pragma once

#include "exchange/ToolContext.h"

#include <QByteArray>

// OnComm of the serial component: counts the event, takes and echoes the bytes, dispatches by CmdType.
void ReplyHandler(ToolContext& ctx);

// The measurement reply's register pairs into the value grid, decoded by position.
void RegisterDisplay(Controls& ui, const QByteArray& reply);

// Text of one register at position k of a measurement reply.
QString DecodeRegister(int k, int raw);
