/*
 * Turns RTU request frames into Modbus TCP ones and cuts the incoming byte stream back into whole
 * replies. The cutter judges a possible header against a ring of recent requests, so each request
 * has to be registered with sent() before its reply is cut. Received bytes collect in one buffer
 * through append(), and next() takes one piece off its front per call, so a caller repeats it
 * until it returns None.
 */
#include "protocol/ModbusTcp.h"

#include <algorithm>
#include <cstdio>

namespace km::mbap {

namespace {

std::uint16_t Word(const std::uint8_t* at) { return std::uint16_t(at[0] << 8 | at[1]); }

void AppendWord(std::vector<std::uint8_t>& to, std::uint16_t value)
{
    to.push_back(std::uint8_t(value >> 8));
    to.push_back(std::uint8_t(value & 0xFF));
}

std::string Hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

// The frame must hold at least a station and a two-byte CRC, or the subtraction below wraps. An
// 8-byte request has a 5-byte PDU, so the length field says 6 and the ADU is 12 bytes.
std::vector<std::uint8_t> Encode(const RequestFrame& frame, std::uint16_t transaction)
{
    // The PDU is the frame without its station and its CRC.
    const std::size_t pdu = frame.size() - 3;
    std::vector<std::uint8_t> adu;
    adu.reserve(6 + 1 + pdu);
    AppendWord(adu, transaction);
    AppendWord(adu, 0);
    AppendWord(adu, std::uint16_t(pdu + 1));
    adu.push_back(frame[0]);
    adu.insert(adu.end(), frame.begin() + 1, frame.begin() + 1 + std::ptrdiff_t(pdu));
    return adu;
}

void StreamCutter::sent(std::uint16_t transaction, int answerLength)
{
    // Once the ring is full, the oldest request is overwritten and a late reply to it is treated
    // as junk.
    m_sent[m_next] = {transaction, answerLength};
    m_next = (m_next + 1) % kRemembered;
    m_sentCount = std::min(m_sentCount + 1, kRemembered);
}

void StreamCutter::reset()
{
    m_buffer.clear();
    m_sentCount = 0;
    m_next = 0;
}

void StreamCutter::append(const std::uint8_t* bytes, std::size_t count)
{
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
}

const StreamCutter::Sent* StreamCutter::find(std::uint16_t id) const
{
    for (int i = 0; i < m_sentCount; ++i)
        if (m_sent[i].transaction == id)
            return &m_sent[i];
    return nullptr;
}

// Tests as much of the header as has arrived, so a split header is kept until a byte rules it out.
// The unit id, the seventh byte, is not checked.
bool StreamCutter::mayBeginHeader(std::size_t at, std::size_t count) const
{
    const std::uint8_t* b = m_buffer.data() + at;
    const Sent* sent = count >= 2 ? find(Word(b)) : nullptr;
    if (count >= 2 && !sent)
        return false;
    // With one byte only the high half of a transaction id is known, so it need match just one
    // remembered id.
    if (count == 1) {
        bool any = false;
        for (int i = 0; i < m_sentCount && !any; ++i)
            any = (m_sent[i].transaction >> 8) == b[0];
        if (!any)
            return false;
    }
    if (count >= 3 && b[2] != 0)
        return false;
    if (count >= 4 && b[3] != 0)
        return false;
    if (count >= 5 && b[4] != 0) // no length reaches 256
        return false;
    // The answer to that request, or an exception: unit id, function, code.
    if (count >= 6 && b[5] != sent->answerLength && b[5] != kExceptionLength)
        return false;
    return true;
}

std::string StreamCutter::whyNoHeader() const
{
    const std::uint8_t* b = m_buffer.data();
    if (m_buffer.size() < std::size_t(kHeaderBytes))
        return "bytes that begin no header";
    const int protocol = Word(b + 2);
    const int length = Word(b + 4);
    if (protocol != 0)
        return "protocol id " + std::to_string(protocol) + ", not 0";
    if (length < kShortestLength || length > kLongestLength)
        return "length " + std::to_string(length) + ", no Modbus TCP frame has it";
    // The checks run in header order, so reaching the last return means that only the length
    // disagrees with the request.
    const Sent* sent = find(Word(b));
    if (!sent)
        return "transaction " + Hex4(Word(b)) + ", not one asked";
    return "length " + std::to_string(length) + ", not " + std::to_string(sent->answerLength);
}

StreamCutter::Piece StreamCutter::next(Adu& adu, std::vector<std::uint8_t>& junk, std::string& why)
{
    if (m_buffer.empty())
        return Piece::None;
    const std::size_t held = m_buffer.size();
    if (mayBeginHeader(0, std::min(held, std::size_t(kHeaderBytes)))) {
        if (held < std::size_t(kHeaderBytes))
            return Piece::None;
        // The length field counts from the unit id, after the first six bytes: an exception's
        // length of 3 makes 9 bytes in all.
        const std::size_t whole = 6 + Word(m_buffer.data() + 4);
        if (held < whole)
            return Piece::None;
        adu.bytes.assign(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(whole));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(whole));
        return Piece::Adu;
    }
    // Junk: dropped up to the first place that may begin a header, or whole when none does.
    why = whyNoHeader();
    // Position 0 has already been refused, so starting at 1 drops at least one byte and repeated
    // calls always advance. A tail that could be the start of a header stays buffered.
    std::size_t at = 1;
    while (at < held && !mayBeginHeader(at, std::min(held - at, std::size_t(kHeaderBytes))))
        ++at;
    junk.assign(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(at));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(at));
    return Piece::Junk;
}

} // namespace km::mbap
