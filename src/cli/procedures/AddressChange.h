#pragma once

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The change of a board's bus address: first a read at the new address, which must go unanswered
// (unless forced), then the change, then a read at the new address that confirms it. The first read
// costs the line's deadline and no more: what follows goes to the old address. `address --set`
// and `commission` both change an address through here.
namespace AddressChange
{

struct Result {
    int exitCode = 1; // 0 done; 2 the new address answers already (the change not sent); 1 otherwise
    QString failure;  // the message, when not done
    // The frames as they went out and came back: the check that the new address is free, the read that
    // told whether the line echoes (when nothing had yet), the change, and the read that confirms it.
    QByteArray probeSent, probeReply, echoProbeSent, echoProbeReply, changeSent, changeReply, confirmSent,
        confirmReply;
};

// The change of `change.oldAddress` to `change.newAddress` on an open link. `beforeChange`, when given,
// runs right before the change goes out (commissioning notes it in its journal there); when it says no,
// the change is not sent.
Result Change(BoardLink& link, const board::AddressChange& change, bool force,
              const std::function<bool()>& beforeChange = {});

} // namespace AddressChange
