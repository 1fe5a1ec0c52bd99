#pragma once

#include "protocol/RequestFrame.h"

#include <cstdint>
#include <vector>

// The frame's CRC as the tool's codec computes it (CRC-16/MODBUS, sent low byte first): one procedure for
// both ends of the line.
inline void frameCrc(const std::vector<std::uint8_t>& frame, std::uint8_t& low, std::uint8_t& high)
{
    std::int32_t first = 0;
    km::Crc16(frame.data(), static_cast<std::int16_t>(frame.size() - 3), first, high);
    low = static_cast<std::uint8_t>(first);
}

// True when the last two bytes of the frame are the CRC of the rest.
inline bool hasValidCrc(const std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4)
        return false;
    std::uint8_t low = 0, high = 0;
    frameCrc(frame, low, high);
    return frame[frame.size() - 2] == low && frame[frame.size() - 1] == high;
}

// Replaces the last two bytes with the CRC of the rest.
inline void resealCrc(std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4)
        return;
    frameCrc(frame, frame[frame.size() - 2], frame[frame.size() - 1]);
}
