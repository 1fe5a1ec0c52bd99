#pragma once

#include "protocol/RequestFrame.h"
#include "window/ToolContext.h"

#include <array>
#include <optional>

// Header value of a guarded read: a byte, or nothing when the command's conversion gave no byte
// (that frame byte then stays 0).
using GuardedHeader = std::array<std::optional<std::uint8_t>, 6>;

// Measurement and voltage reads: refuses a closed port with a message, yellow lamp, threshold at the
// full reply length. The command has emptied SendHex and txtState before.
void SendGuarded(ToolContext& ctx, const GuardedHeader& header, RequestKind kind);
void SendGuarded(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind);

// Configuration requests: everything is prepared and echoed first; a closed port only shows red.
void SendPlain(ToolContext& ctx, const km::RequestHeader& header, RequestKind kind);
