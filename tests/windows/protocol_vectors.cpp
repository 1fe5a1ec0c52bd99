// The frame codec's vectors without Qt: the Windows protocol build runs this under wine on every change,
// before (and without) a Qt for MinGW. The rows are tst_codec's own (support/ProtocolVectors.h).
#include "../support/ProtocolVectors.h"
#include "protocol/RequestFrame.h"

#include <cstdio>
#include <string>

namespace {

int g_failures = 0;
int g_checks = 0;

void Check(bool ok, const std::string& what)
{
    ++g_checks;
    if (!ok) {
        ++g_failures;
        std::printf("FAIL  %s\n", what.c_str());
    }
}

std::string Hex(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

} // namespace

int main()
{
    for (const vectors::CrcVector& row : vectors::Crc()) {
        std::int32_t HiByte = -1;
        std::uint8_t LoByte = 0;
        km::Crc16(row.header.data(), km::kLastHeaderByte, HiByte, LoByte);
        Check(HiByte == (row.crc & 0xFF) && LoByte == (row.crc >> 8),
              std::string("crc ") + row.frame + ": got " + Hex((LoByte << 8) | HiByte));
        const km::RequestFrame frame = km::CompleteFrame(row.header);
        Check(frame[6] == row.byte6 && frame[7] == row.byte7, std::string("frame ") + row.frame);
        // A reply that carries this frame's bytes as its own is judged by the same CRC: one bit off fails it.
        km::RequestFrame garbled = frame;
        garbled[3] ^= 0x01;
        std::int32_t hi = 0;
        std::uint8_t lo = 0;
        km::Crc16(garbled.data(), km::kLastHeaderByte, hi, lo);
        Check(hi != HiByte || lo != LoByte, std::string("crc sees a flipped bit in ") + row.frame);
    }
    {
        std::int32_t HiByte = 0;
        std::uint8_t LoByte = 0;
        km::Crc16(reinterpret_cast<const std::uint8_t*>(vectors::kCheckInput), 8, HiByte, LoByte);
        Check(((LoByte << 8) | HiByte) == vectors::kCheckValue, "crc check value of 123456789");
    }
    for (const vectors::HexVector& row : vectors::Hex())
        Check(km::FormatHex(std::uint8_t(row.value)) == row.text, "hex " + std::to_string(row.value));
    for (const vectors::ReplyLengthVector& row : vectors::ReplyLength())
        Check(km::ExpectedReplyLength(row.registers) == row.length, "reply length " + std::to_string(row.registers));
    for (const vectors::CatalogueVector& row : vectors::Catalogue()) {
        Check(km::RequestEcho(km::CompleteFrame(row.header)) == row.echo,
              std::string("catalogue ") + row.name);
    }
    Check(km::ReplyEcho({0x01, 0x83, 0x02, 0x00, 0x00}) == " 01 83 02 00 00", "reply echo");

    std::printf("%s: %d checks, %d failed\n", g_failures ? "FAIL" : "PASS", g_checks, g_failures);
    return g_failures == 0 ? 0 : 1;
}
