// The simulator's request handling: any frame that passes the line's CRC check reaches the board's
// answer, whose replies libmodbus builds from the request's fields. Beyond "no crash, no read past the
// frame" (ASan) this checks that every reply is a frame a master can take: a correct CRC, the board's
// own address, the function asked (or its exception), and the length its kind has.
//
// Input: byte 0 bit 0 seals the frame with its CRC (most requests the board sees have a right one),
// bit 1 asks for the exception fault's reply instead of the answer, bit 2 moves the board to station
// 37 first. The rest is the frame as it came off the line.

#include "BoardModel.h"
#include "Crc16.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void Fail(const char* what, const std::vector<std::uint8_t>& request, const std::vector<std::uint8_t>& reply)
{
    std::fprintf(stderr, "INVARIANT: %s\n  request:", what);
    for (const std::uint8_t b : request)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n  reply:");
    for (const std::uint8_t b : reply)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
#ifndef KM_FUZZ_REPLAY
    std::abort();
#endif
}

BoardSettings Still()
{
    BoardSettings settings;
    settings.drift = false;
    return settings;
}

// The length a reply of that function must have, from its third byte where it tells.
bool WellFormed(const std::vector<std::uint8_t>& reply)
{
    if (reply.size() < 5)
        return false;
    const int function = reply[1];
    if (function & 0x80)
        return reply.size() == 5;
    if (function == 0x03)
        return reply.size() == std::size_t(reply[2]) + 5 && reply[2] % 2 == 0;
    if (function == 0x06)
        return reply.size() == 8;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 300)
        return 0;
    const std::uint8_t flags = data[0];
    // A request the board sees is at least what the line's CRC check lets through.
    std::vector<std::uint8_t> request(data + 1, data + size);
    if (request.size() < 4)
        return 0;
    if (flags & 1)
        resealCrc(request);
    if (!hasValidCrc(request))
        return 0;

    static BoardModel board(Still());
    static BoardModel moved(Still());
    static const bool movedOnce = [] {
        // 01 06 0B 00 00 25: the address change to 37.
        std::vector<std::uint8_t> change{0x01, 0x06, 0x0B, 0x00, 0x00, 0x25, 0, 0};
        resealCrc(change);
        return !moved.answer(change).empty();
    }();
    if (!movedOnce)
        Fail("the address change to 37 was not answered", {}, {});
    BoardModel& target = (flags & 4) ? moved : board;
    const int address = target.address();

    if (!target.isAddressed(request))
        return 0;
    // The parameter and address writes change the board; each one goes to a board of its own.
    const bool write = request[1] == 0x06;
    if (write && (flags & 4))
        return 0;
    std::optional<BoardModel> fresh;
    if (write)
        fresh.emplace(Still());
    BoardModel& asked = write ? *fresh : target;

    const std::vector<std::uint8_t> reply = (flags & 2) ? asked.failureReply(request) : asked.answer(request);
    if (reply.empty())
        return 0;
    if (!hasValidCrc(reply))
        Fail("a reply with a wrong CRC", request, reply);
    if (reply[0] != (write ? 1 : address))
        Fail("a reply from another station than the board's own", request, reply);
    if ((reply[1] | 0x80) != (request[1] | 0x80))
        Fail("a reply to another function", request, reply);
    if (!WellFormed(reply))
        Fail("a reply of the wrong length for its kind", request, reply);
    return 0;
}
