#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"

#include <QString>

// What the commands say when the line or the board fails them, in a technician's words: why a port
// would not open, why a request was not answered as it should be, and what to try next.
namespace FailureText
{

// Opens the line at `baud`; false with the message printed.
bool OpenOrSay(BoardLink& link, int baud);
// Why the line would not open at `baud`, as OpenOrSay() prints it.
QString OpenFailure(const BoardLink& link, int baud);
// The same reason alone: the COM-name file, the converter's connection, or the serial device.
QString OpenTrouble(const BoardLink& link);

// A garbled answer to the address query: "several boards may be on the line" and how to find them
// one by one (or that the sweep under way does).
QString CollisionHint(bool sweeping);

// "read (station 1 on /dev/ttyUSB0 at 9600 baud): no answer (timeout, 2 attempts)" and what to
// try next: the scan for silence, the address for another station's answer.
QString Failure(const BoardLink& link, int station, const QString& what, const BoardAnswer& answer);

// Why the address query through a Modbus TCP gateway tells no address, and how to find it instead.
QString GatewayHidesAddress(const BoardLink& link);

} // namespace FailureText
