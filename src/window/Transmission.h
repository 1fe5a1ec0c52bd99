#pragma once

#include "protocol/RequestFrame.h"
#include "window/ToolContext.h"

// Measurement and voltage reads: refuses a closed port with a message, yellow lamp, threshold at the
// full reply length. The command has emptied SendHex and txtState before.
void SendGuarded(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind);

// Configuration requests: everything is prepared and echoed first; a closed port only shows red.
void SendPlain(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind);
