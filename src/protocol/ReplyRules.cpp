/*
 * Derives from a request what its reply must look like, judges received bytes against that, and
 * works out how long to wait for them. One routine serves both framings, differing only in whether
 * a CRC is counted and checked. The checks run in a fixed order and the first failure gives the
 * verdict, so a later status implies that the earlier checks passed. The timing functions stand
 * apart and depend only on their arguments.
 */
#include "protocol/ReplyRules.h"

#include <algorithm>

namespace km {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint8_t kWriteSingle = 0x06;

// Fills in the fields common to both reply shapes. A function-3 read sent to the address-read
// station accepts a reply from any station. A write to the address register accepts both the old
// station and the new one, taken from the low byte of the value written.
ExpectedReply StationsOf(const RequestFrame& frame, ExpectedReply expected)
{
    expected.function = frame[1];
    expected.station = frame[0];
    expected.anyStation = frame[0] == kAddressReadStation && frame[1] == 0x03;
    if (frame[1] == kWriteSingle && frame[2] == kAddressRegisterHigh && frame[3] == 0x00)
        expected.newStation = frame[5];
    return expected;
}

// Needs all length bytes present, which Judge ensures by returning Incomplete first. The CRC
// travels low byte first.
bool CrcMatches(const std::uint8_t* bytes, std::size_t length)
{
    std::int32_t low = 0;
    std::uint8_t high = 0;
    Crc16(bytes, static_cast<std::int16_t>(length - 3), low, high);
    return bytes[length - 2] == low && bytes[length - 1] == high;
}

} // namespace

bool StationMatches(const ExpectedReply& expected, std::uint8_t station)
{
    return expected.anyStation || station == expected.station ||
           (expected.newStation && station == *expected.newStation);
}

ExpectedReply RegistersReplyTo(const RequestFrame& frame)
{
    ExpectedReply expected;
    expected.shape = ExpectedReply::Shape::Registers;
    // The register count is sent high byte first: 0x00 0x13 gives 19.
    expected.registers = frame[4] << 8 | frame[5];
    return StationsOf(frame, expected);
}

ExpectedReply EchoReplyTo(const RequestFrame& frame)
{
    ExpectedReply expected;
    expected.shape = ExpectedReply::Shape::Echo;
    expected.echo = {frame[2], frame[3], frame[4], frame[5]};
    return StationsOf(frame, expected);
}

ExpectedReply ReplyTo(const RequestFrame& frame)
{
    return frame[1] == kWriteSingle ? EchoReplyTo(frame) : RegistersReplyTo(frame);
}

int WholeLength(const ExpectedReply& expected)
{
    return expected.shape == ExpectedReply::Shape::Echo ? int(RequestFrame().size())
                                                        : ExpectedReplyLength(expected.registers);
}

namespace {

// `crcBytes` is 2 for an RTU frame and 0 for a message carried without its CRC (Modbus TCP).
ReplyVerdict Judge(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count, int crcBytes)
{
    // Until the function byte arrives, the missing count assumes a normal reply; it can shrink
    // once that byte shows an exception.
    ReplyVerdict verdict;
    // The function byte tells an exception reply from a normal one, so nothing is decided before it.
    const bool exception = count >= 2 && (bytes[1] & kExceptionBit) != 0;
    const int whole = exception ? kExceptionReplyLength : WholeLength(expected);
    // The whole length includes a CRC, so 2 is taken off and crcBytes added back: an 8-byte write
    // echo is 8 bytes over RTU and 6 as a message.
    const std::size_t length = std::size_t(whole - 2 + crcBytes);
    if (count < length) {
        verdict.status = ReplyStatus::Incomplete;
        verdict.missing = int(length - count);
        return verdict;
    }
    // The CRC covers just the expected length, so extra bytes after a good frame end as
    // WrongLength, not BadCrc. The exception bit is masked off for the function check, letting
    // 0x83 answer function 3.
    if (crcBytes > 0 && !CrcMatches(bytes, length))
        verdict.status = ReplyStatus::BadCrc;
    else if (!StationMatches(expected, bytes[0]))
        verdict.status = ReplyStatus::WrongStation;
    else if ((bytes[1] & ~kExceptionBit) != expected.function)
        verdict.status = ReplyStatus::WrongFunction;
    else if (count > length)
        verdict.status = ReplyStatus::WrongLength;
    else if (exception) {
        verdict.status = ReplyStatus::Exception;
        verdict.exceptionCode = bytes[2];
    } else if (expected.shape == ExpectedReply::Shape::Registers && bytes[2] != 2 * expected.registers)
        verdict.status = ReplyStatus::WrongLength;
    else if (expected.shape == ExpectedReply::Shape::Echo &&
             !std::equal(expected.echo.begin(), expected.echo.end(), bytes + 2))
        verdict.status = ReplyStatus::WrongEcho; // a board that took the write echoes its register and value
    else
        verdict.status = ReplyStatus::Ok;
    return verdict;
}

} // namespace

ReplyVerdict JudgeReply(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count)
{
    return Judge(expected, bytes, count, 2);
}

ReplyVerdict JudgeMessage(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count)
{
    return Judge(expected, bytes, count, 0);
}

// The byte count separates silence from a reply that broke off, since both have the status
// Incomplete.
std::string StatusWord(const ReplyVerdict& verdict, std::size_t bytesReceived)
{
    switch (verdict.status) {
    case ReplyStatus::Ok:
        return "ok";
    case ReplyStatus::Incomplete:
        return bytesReceived == 0 ? "timeout" : "torn";
    case ReplyStatus::BadCrc:
        return "bad-crc";
    case ReplyStatus::WrongStation:
        return "wrong-station";
    case ReplyStatus::WrongFunction:
        return "wrong-function";
    case ReplyStatus::WrongLength:
        return "wrong-length";
    case ReplyStatus::WrongEcho:
        return "wrong-echo";
    case ReplyStatus::Exception:
        return "exception " + std::to_string(verdict.exceptionCode);
    case ReplyStatus::OutOfStep:
        return "out-of-step";
    }
    return "?";
}

// Ten bits per character, rounded up so that a wait is never cut short: 9600 baud gives 1042
// microseconds. A rate of 0 means no wire time.
std::chrono::microseconds CharacterTime(int baud)
{
    return std::chrono::microseconds(baud > 0 ? (10'000'000LL + baud - 1) / baud : 0);
}

// 3.5 characters of ten bits are 35 bits, so 9600 baud gives 3646 microseconds. Above 19200 baud
// the silence is a fixed 1750.
std::chrono::microseconds FrameSilence(int baud)
{
    if (baud > 19200)
        return std::chrono::microseconds(1750);
    return std::chrono::microseconds(baud > 0 ? (35'000'000LL + baud - 1) / baud : 0);
}

// Allows for both frames, a silence for each, and the turnaround. At 9600 baud, 8 bytes out and 7
// back take 15 * 1042 + 2 * 3646 = 22922 microseconds before the turnaround; at rate 0 only the
// turnaround remains.
std::chrono::microseconds ReplyDeadline(int baud, int requestBytes, int replyBytes, std::chrono::microseconds turnaround)
{
    return CharacterTime(baud) * (requestBytes + replyBytes) + 2 * FrameSilence(baud) + turnaround;
}

} // namespace km
