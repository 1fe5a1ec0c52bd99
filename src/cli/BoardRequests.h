#pragma once

#include "cli/BoardAnswer.h"
#include "cli/BoardLink.h"
#include "cli/Reading.h"

#include <QString>

#include <cstdint>
#include <optional>

// The requests the subcommands share, with the English messages for their failures.
class BoardRequests
{
public:
    // Opens the line at the options' speed; false with the message printed.
    static bool open(BoardLink& link, int baud);

    // The measurement read: the 19 registers from register 0 with function 3.
    static km::RequestHeader measurementRead(std::uint8_t station);

    // "station 1 at 9600 baud did not answer (timeout after 2 attempts)", and the like.
    static QString failure(const QString& what, const BoardAnswer& answer);
};
