#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial 0xFFFF), sent low byte first on the wire.
inline std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// True when the last two bytes of the frame are the CRC of the rest.
inline bool hasValidCrc(const std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4)
        return false;
    const std::uint16_t crc = crc16(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

// Replaces the last two bytes with the CRC of the rest.
inline void resealCrc(std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4)
        return;
    const std::uint16_t crc = crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = std::uint8_t(crc & 0xFF);
    frame[frame.size() - 1] = std::uint8_t(crc >> 8);
}
