#pragma once

#include "board/BoardMap.h"
#include "protocol/RequestFrame.h"

#include <QByteArray>

#include <cstdint>

// The requests the commands share, and a request's whole frame as it goes out.
namespace RequestFrames
{

// The whole frame of a request, CRC included, as it goes out.
inline QByteArray Frame(const km::RequestHeader& header)
{
    const km::RequestFrame frame = km::CompleteFrame(header);
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

// The measurement read: the 19 registers from register 0 with function 3.
inline km::RequestHeader MeasurementRead(std::uint8_t station)
{
    return km::MeasurementReadHeader(station, 0x03, 0, std::uint8_t(board::kPositions));
}

// A read of one register at `station`: the sweep's probe, the address change's check that a station is
// free and its confirmation.
inline km::RequestHeader OneRegisterRead(std::uint8_t station)
{
    return km::MeasurementReadHeader(station, 0x03, 0, 1);
}

} // namespace RequestFrames
