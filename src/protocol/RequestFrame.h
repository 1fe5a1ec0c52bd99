#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace km {

// The six bytes a command supplies: station, function, register address (high, low), and either the
// register count (high, low) for function 3 or the value (high, low) for function 6.
using RequestHeader = std::array<std::uint8_t, 6>;

// A complete Modbus RTU request as it goes on the line: the header, then the CRC low byte and high byte.
using RequestFrame = std::array<std::uint8_t, 8>;

// Index of the last header byte the CRC covers; every request of the tool passes it.
constexpr std::int16_t kLastHeaderByte = 5;

// CRC-16/MODBUS over cmdstring[0..j]. The board's naming is kept: HiByte receives the CRC's low-order
// byte (sent first) and LoByte its high-order byte (sent second).
void Crc16(const std::uint8_t* cmdstring, std::int16_t j, std::int32_t& HiByte, std::uint8_t& LoByte);

// Two uppercase hexadecimal digits of one byte.
std::string FormatHex(std::uint8_t bb);

// Each frame byte as two digits followed by a space: "01 03 00 00 00 13 04 07 ".
std::string RequestEcho(const RequestFrame& frame);

// Each received byte as a space followed by two digits: " 01 03 04 ..."; empty for no bytes.
std::string ReplyEcho(const std::uint8_t* bytes, std::size_t count);
inline std::string ReplyEcho(const std::vector<std::uint8_t>& bytes)
{
    return ReplyEcho(bytes.data(), bytes.size());
}

// Length of a function 3 reply carrying n registers: station, function, byte count, 2n data, 2 CRC.
constexpr int ExpectedReplyLength(int n) { return 2 * n + 5; }

// The most a line can owe one request: the adapter's echo of it, then the longest reply a request can
// ask for (255 registers). Anything beyond is noise, counted and not kept.
constexpr int kLongestExchange = 8 + ExpectedReplyLength(255);

// Messages and trace lines show at most this many bytes of what came, then how many more there were.
constexpr std::size_t kShownBytes = 64;
// The reply echo of the first kShownBytes bytes, then " ... and N more bytes" for the rest.
std::string ShownReply(const std::uint8_t* bytes, std::size_t count, std::size_t more = 0);

// Receive threshold of the configuration requests: a write's echo is 8 bytes and the address read's
// reply 7, but the board's answer is taken once its first 6 bytes are in.
constexpr int kPlainReplyThreshold = 6;

// The requests the tool sends.
constexpr std::uint8_t kAddressReadStation = 0xFA; // the board answers station 250 under its own address
constexpr std::uint8_t kParameterRegisterHigh = 0x0A;
constexpr std::uint8_t kAddressRegisterHigh = 0x0B;
constexpr std::uint8_t kProbeRegister = 9;

RequestHeader MeasurementReadHeader(std::uint8_t station, std::uint8_t function, std::uint8_t start,
                                    std::uint8_t count);
RequestHeader VoltageReadHeader(std::uint8_t station);
RequestHeader ParameterWriteHeader(std::uint8_t station, std::uint8_t k, std::uint16_t value);
RequestHeader AddressReadHeader();
RequestHeader AddressChangeHeader(std::uint8_t oldAddress, std::uint8_t newAddress);

// Header plus CRC: bytes 6 and 7 are Crc16's HiByte and LoByte.
RequestFrame CompleteFrame(const RequestHeader& header);

// The frame's bytes as a plain vector, the form the framings and the engine pass bytes in.
std::vector<std::uint8_t> FrameBytes(const RequestFrame& frame);

} // namespace km
