#pragma once

#include <array>
#include <chrono>

namespace km {

// What the exchange has learnt of one open line from its answers; a line opened again starts afresh.
// The window and the command line keep one each, inside their exchange.
class LineModel
{
public:
    using Time = std::chrono::microseconds;

    // A two-wire RS-485 adapter that hears itself returns every request before the answer. A board answers
    // a function-6 write with the request itself, so only a read tells an echo from an answer: the line
    // echoes once a read's answer began with its request, and no longer once a read's answer came without.
    enum class Echo { Unknown, Echoes, Silent };
    Echo echo() const { return m_echo; }
    void learnEcho(bool echoes) { m_echo = echoes ? Echo::Echoes : Echo::Silent; }

    // The round trip, from handing a request over to its answer being whole, of the answers taken lately,
    // for each kind of request: a 19-register read and a one-register read cross the wire in different
    // times, and a board stores a write before it answers.
    static int Shape(int function, int replyLength) { return function << 16 | replyLength; }
    void answered(int shape, Time roundTrip);
    bool knowsRoundTrip(int shape) const { return find(shape) != nullptr; }
    Time longestRoundTrip(int shape) const;
    Time shortestRoundTrip(int shape) const;

    // A line that answers sooner than any wire could carry the frames is a software bridge or a
    // simulator: learnt from a lone early answer. From then on the line's own timing is trusted.
    bool fasterThanWire() const { return m_fasterThanWire; }
    void learnFasterThanWire() { m_fasterThanWire = true; }

    void forget() { *this = LineModel(); }

private:
    static constexpr int kKept = 8;   // round trips of one kind
    static constexpr int kShapes = 4; // kinds of request kept, the one used longest ago replaced first

    struct Kind {
        int shape = -1;
        std::array<Time, kKept> roundTrips{};
        int count = 0;
        int next = 0;
        unsigned used = 0;
    };
    const Kind* find(int shape) const;

    Echo m_echo = Echo::Unknown;
    std::array<Kind, kShapes> m_kinds{};
    unsigned m_uses = 0;
    bool m_fasterThanWire = false;
};

} // namespace km
