#pragma once

#include "protocol/RequestFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Modbus TCP's framing, as a codec: the MBAP header (transaction id, protocol id 0, the length of what
// follows, the unit id) before the PDU, and no CRC. The length field cuts the stream into frames; the
// transaction id tells which request a reply answers.
namespace km::mbap {

constexpr int kHeaderBytes = 7;     // transaction (2), protocol (2), length (2), unit (1); all high byte first
constexpr int kShortestLength = 2;  // the unit id and a function code
constexpr int kLongestLength = 254; // the unit id and a PDU of at most 253 bytes
constexpr int kLongestAdu = 6 + kLongestLength;
constexpr int kExceptionLength = 3; // the unit id, the function with its top bit set, the exception code

// The request as a Modbus TCP gateway takes it: the station becomes the unit id and the CRC is dropped.
std::vector<std::uint8_t> Encode(const RequestFrame& frame, std::uint16_t transaction);

// How long the ADU of the answer is whose RTU frame is `rtuLength` bytes (station, PDU, CRC).
constexpr int AduLength(int rtuLength) { return 6 + rtuLength - 2; }

// One frame of the stream, as it came.
struct Adu {
    std::vector<std::uint8_t> bytes;

    std::uint16_t transaction() const { return std::uint16_t(bytes[0] << 8 | bytes[1]); }
    std::uint8_t unit() const { return bytes[6]; }
    // The reply in an RTU frame's layout without its CRC: the unit id, the function, the data.
    const std::uint8_t* message() const { return bytes.data() + 6; }
    std::size_t messageSize() const { return bytes.size() - 6; }
};

// Cuts what a gateway sends into ADUs by each header's length. A header can only start a reply when its
// protocol id is 0, its length is one a frame can have and its transaction id is one of the requests sent
// lately; bytes that cannot start one are junk, dropped up to the next plausible header, so that junk
// never costs an answer that is whole, and an answer behind junk is still found.
class StreamCutter
{
public:
    // How many of the ids sent lately a reply may still carry.
    static constexpr int kRemembered = 16;

    // A request went out under `transaction`; its answer's message (unit id and PDU) is `answerLength`
    // bytes long. A header of that transaction with any other length than the answer's or an exception's
    // cannot start its reply.
    void sent(std::uint16_t transaction, int answerLength);
    void append(const std::uint8_t* bytes, std::size_t count);

    enum class Piece { None, Adu, Junk };
    // The next piece of the stream: a whole ADU, or junk dropped on the way to the next plausible header
    // (with why it could start no reply), or None while what is left may still become an ADU.
    Piece next(Adu& adu, std::vector<std::uint8_t>& junk, std::string& why);

    std::size_t pending() const { return m_buffer.size(); }
    void clear() { m_buffer.clear(); }
    // Forgets the ids too: a new connection.
    void reset();

private:
    // Whether `count` bytes at `at` may begin a header (all of it when count >= kHeaderBytes).
    bool mayBeginHeader(std::size_t at, std::size_t count) const;
    std::string whyNoHeader() const;

    std::vector<std::uint8_t> m_buffer;
    struct Sent {
        std::uint16_t transaction = 0;
        int answerLength = 0;
    };
    const Sent* find(std::uint16_t id) const;

    Sent m_sent[kRemembered] = {};
    int m_sentCount = 0;
    int m_next = 0;
};

} // namespace km::mbap
