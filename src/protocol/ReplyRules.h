#pragma once

#include "protocol/RequestFrame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace km {

// What a correct answer to one request looks like. A Modbus RTU master may take a reply only when it is
// whole, its CRC is right and it comes from the station asked with the function asked.
struct ExpectedReply {
    enum class Shape {
        Registers, // station, function, byte count 2N, 2N data bytes, CRC: 2N + 5 bytes
        Echo,      // function 6 answers with the request itself: 8 bytes
    };
    Shape shape = Shape::Registers;
    std::uint8_t function = 0x03;
    std::uint8_t station = 1;
    bool anyStation = false;                 // the address query: the board answers under its own address
    std::optional<std::uint8_t> newStation;  // the address change: the board may answer from its new address
    int registers = 0;                       // Shape::Registers
    // Shape::Echo: the register and value of the write (request bytes 2 to 5), which a board that took the
    // write sends back; a reply naming another register or value is no answer to this write.
    std::array<std::uint8_t, 4> echo{};
};

// True when a reply from `station` may be the answer: the station asked, the new address of an address
// change, or any station for the address query.
bool StationMatches(const ExpectedReply& expected, std::uint8_t station);

// A register-read reply to the frame's read (register count in bytes 4 and 5, function as sent).
ExpectedReply RegistersReplyTo(const RequestFrame& frame);
// The echo a function 6 write is answered with.
ExpectedReply EchoReplyTo(const RequestFrame& frame);
// By the frame's function code: the echo for function 6, a register-read reply otherwise.
ExpectedReply ReplyTo(const RequestFrame& frame);

// Length of the whole frame of the expected kind, and of an exception reply (station, function | 0x80,
// exception code, CRC).
int WholeLength(const ExpectedReply& expected);
constexpr int kExceptionReplyLength = 5;

enum class ReplyStatus {
    Ok,
    Incomplete,    // not yet a whole frame; at the deadline this means silence (no byte) or a torn reply
    BadCrc,
    WrongStation,
    WrongFunction,
    WrongLength,   // a byte count other than 2N, or more bytes than the frame holds
    WrongEcho,     // a write's answer naming another register or value than the write's
    Exception,     // a Modbus exception reply; exceptionCode tells which
    OutOfStep,     // through a converter, another frame came right behind the answer: it may be any poll's
};

struct ReplyVerdict {
    ReplyStatus status = ReplyStatus::Incomplete;
    int missing = 0;               // Incomplete: bytes still needed at least for a whole frame
    std::uint8_t exceptionCode = 0; // Exception
    bool ok() const { return status == ReplyStatus::Ok; }
};

// Judges what has arrived so far for the outstanding request. The CRC is checked first: in a garbled
// frame the station and function bytes mean nothing.
ReplyVerdict JudgeReply(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count);
// The same for a reply carried without a CRC, as Modbus TCP carries it: the unit id (in the station's
// place), the function and the data, `count` bytes in all (the message's length, as its header gave it).
ReplyVerdict JudgeMessage(const ExpectedReply& expected, const std::uint8_t* bytes, std::size_t count);

// A short English word for a verdict, as logs and the command line print it: "ok", "timeout" (nothing
// came), "torn" (part of a frame), "bad-crc", "wrong-station", "wrong-function", "wrong-length",
// "wrong-echo", "exception N", "out-of-step".
std::string StatusWord(const ReplyVerdict& verdict, std::size_t bytesReceived);

// Character time at 10 bits a character (start, 8 data, stop), and the silence that ends an RTU frame:
// 3.5 characters, fixed at 1.75 ms above 19200 baud as Modbus over serial line prescribes.
std::chrono::microseconds CharacterTime(int baud);
std::chrono::microseconds FrameSilence(int baud);

// Time the board is given between the end of a request and the start of its answer. Small boards of
// this kind answer a read within a few milliseconds, but a parameter write is stored in EEPROM before it
// is echoed; 500 ms is also the response timeout libmodbus and most Modbus masters start from.
constexpr std::chrono::milliseconds kBoardTurnaround{500};

// How long an exchange may take before the request counts as unanswered: the request and the whole
// expected reply on the wire, the silence after each, and the board's turnaround.
std::chrono::microseconds ReplyDeadline(int baud, int requestBytes, int replyBytes,
                                        std::chrono::microseconds turnaround = kBoardTurnaround);

} // namespace km
