#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"

#include <QString>

#include <cstdint>
#include <optional>

// The requests the subcommands share, with the English messages for their failures.
class BoardRequests
{
public:
    // Opens the line at the options' speed; false with the message printed.
    static bool open(BoardLink& link, int baud);
    // Why the line would not open at `baud`, as open() prints it.
    static QString openFailure(const BoardLink& link, int baud);
    // The same reason alone: the COM-name file, the converter's connection, or the serial device.
    static QString openTrouble(const BoardLink& link);

    // The whole frame of a request, CRC included, as it goes out.
    static QByteArray frame(const km::RequestHeader& header);

    // The measurement read: the 19 registers from register 0 with function 3.
    static km::RequestHeader measurementRead(std::uint8_t station);

    // A garbled answer to the address query: "several boards may be on the line" and how to find them
    // one by one (or that the sweep under way does).
    static QString collisionHint(bool sweeping);

    // "read (station 1 on /dev/ttyUSB0 at 9600 baud): no answer (timeout, 2 attempts)" and what to
    // try next: the scan for silence, the address for another station's answer.
    static QString failure(const BoardLink& link, int station, const QString& what, const BoardAnswer& answer);

    // Why the address query through a Modbus TCP gateway tells no address, and how to find it instead.
    static QString gatewayHidesAddress(const BoardLink& link);
};
