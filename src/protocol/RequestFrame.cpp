/*
 * Builds eight-byte Modbus RTU requests and the hex text that shows bytes sent and received. The
 * header functions only fill in six bytes; CompleteFrame() copies such a header and appends the
 * checksum from Crc16(), so a request needs both steps before it can go on the line. No function
 * here keeps state between calls.
 */
#include "protocol/RequestFrame.h"

namespace km {

void Crc16(const std::uint8_t* cmdstring, std::int16_t j, std::int32_t& HiByte, std::uint8_t& LoByte)
{
    std::uint16_t crc = 0xFFFF;
    // j is the index of the last byte, not a count: j = 5 covers six bytes.
    for (int i = 0; i <= j; ++i) {
        crc ^= cmdstring[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    HiByte = crc & 0xFF;
    LoByte = static_cast<std::uint8_t>(crc >> 8);
}

std::string FormatHex(std::uint8_t bb)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[bb >> 4], digits[bb & 0x0F]};
}

std::string RequestEcho(const RequestFrame& frame)
{
    std::string text;
    text.reserve(frame.size() * 3);
    for (std::uint8_t b : frame) {
        text += FormatHex(b);
        text += ' ';
    }
    return text;
}

std::string ReplyEcho(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += ' ';
        text += FormatHex(bytes[i]);
    }
    return text;
}

std::string ShownReply(const std::uint8_t* bytes, std::size_t count, std::size_t more)
{
    const std::size_t shown = count < kShownBytes ? count : kShownBytes;
    std::string text = ReplyEcho(bytes, shown);
    // With count 70 and more 5, 64 bytes are shown and the text ends in "... and 11 more bytes".
    const std::size_t rest = count - shown + more;
    if (rest > 0)
        text += " ... and " + std::to_string(rest) + (rest == 1 ? " more byte" : " more bytes");
    return text;
}

RequestHeader MeasurementReadHeader(std::uint8_t station, std::uint8_t function, std::uint8_t start,
                                    std::uint8_t count)
{
    // The high bytes stay 0, so start and count reach 255 at most.
    return {station, function, 0, start, 0, count};
}

RequestHeader VoltageReadHeader(std::uint8_t station) { return {station, 0x03, 0x00, kProbeRegister, 0x00, 0x01}; }

RequestHeader ParameterWriteHeader(std::uint8_t station, std::uint8_t k, std::uint16_t value)
{
    // Registers travel high byte first: a value of 300 (0x012C) becomes 01 2C.
    return {station, 0x06, kParameterRegisterHigh, k, static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value & 0xFF)};
}

RequestHeader AddressReadHeader() { return {kAddressReadStation, 0x03, 0x00, 0x00, 0x00, 0x01}; }

RequestHeader AddressChangeHeader(std::uint8_t oldAddress, std::uint8_t newAddress)
{
    return {oldAddress, 0x06, kAddressRegisterHigh, 0x00, 0x00, newAddress};
}

RequestFrame CompleteFrame(const RequestHeader& header)
{
    RequestFrame frame{};
    for (std::size_t i = 0; i < header.size(); ++i)
        frame[i] = header[i];
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    // Runs after the header is copied, since the CRC is taken from the frame's own first six
    // bytes.
    Crc16(frame.data(), kLastHeaderByte, HiByte, LoByte);
    frame[6] = static_cast<std::uint8_t>(HiByte);
    frame[7] = LoByte;
    return frame;
}

std::vector<std::uint8_t> FrameBytes(const RequestFrame& frame) { return {frame.begin(), frame.end()}; }

} // namespace km
