#include "protocol/ReplyRules.h"

namespace km {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint8_t kWriteSingle = 0x06;

ExpectedReply StationsOf(const RequestFrame& frame, ExpectedReply expected)
{
    expected.function = frame[1];
    expected.station = frame[0];
    expected.anyStation = frame[0] == kAddressReadStation && frame[1] == 0x03;
    if (frame[1] == kWriteSingle && frame[2] == kAddressRegisterHigh && frame[3] == 0x00)
        expected.newStation = frame[5];
    return expected;
}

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
    expected.registers = frame[4] << 8 | frame[5];
    return StationsOf(frame, expected);
}

ExpectedReply EchoReplyTo(const RequestFrame& frame)
{
    ExpectedReply expected;
    expected.shape = ExpectedReply::Shape::Echo;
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

ReplyVerdict JudgeReply(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count)
{
    ReplyVerdict verdict;
    // The function byte tells an exception reply from a normal one, so nothing is decided before it.
    const bool exception = count >= 2 && (bytes[1] & kExceptionBit) != 0;
    const std::size_t length = exception ? std::size_t(kExceptionReplyLength) : std::size_t(WholeLength(expected));
    if (count < length) {
        verdict.status = ReplyStatus::Incomplete;
        verdict.missing = int(length - count);
        return verdict;
    }
    if (!CrcMatches(bytes, length))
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
    else
        verdict.status = ReplyStatus::Ok;
    return verdict;
}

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
    case ReplyStatus::Exception:
        return "exception " + std::to_string(verdict.exceptionCode);
    }
    return "?";
}

std::chrono::microseconds CharacterTime(int baud)
{
    return std::chrono::microseconds(baud > 0 ? (10'000'000LL + baud - 1) / baud : 0);
}

std::chrono::microseconds FrameSilence(int baud)
{
    if (baud > 19200)
        return std::chrono::microseconds(1750);
    return std::chrono::microseconds(baud > 0 ? (35'000'000LL + baud - 1) / baud : 0);
}

std::chrono::microseconds ReplyDeadline(int baud, int requestBytes, int replyBytes, std::chrono::microseconds turnaround)
{
    return CharacterTime(baud) * (requestBytes + replyBytes) + 2 * FrameSilence(baud) + turnaround;
}

} // namespace km
