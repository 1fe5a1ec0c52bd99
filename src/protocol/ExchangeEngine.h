#pragma once

#include "protocol/LineFacts.h"
#include "protocol/LineModel.h"
#include "protocol/ModbusTcp.h"
#include "protocol/ReplyRules.h"
#include "protocol/RequestFrame.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace km {

using Bytes = std::vector<std::uint8_t>;

// What a piece of what came was taken for.
enum class Heard {
    Answer,    // this request's answer: a whole, correct reply, or the board's exception reply
    Echo,      // the adapter's copy of the request
    Late,      // an answer after its deadline: while the line was held for it, or (Modbus TCP) under an
               // earlier request's transaction id
    Stray,     // bytes while nothing was asked, or a frame no request outstanding asked for
    TooSoon,   // whole sooner than the request and the reply could cross the wire: an earlier exchange's
    Torn,      // part of a frame, and the deadline passed
    Bad,       // a whole frame that fails a check: CRC, station, function, length, the write's echo
    Timeout,   // nothing came by the deadline
    OutOfStep, // through a converter another frame came right behind the answer: the answer is in doubt
    Lost,      // the line went away while the request was outstanding
    Learnt,    // not bytes: something the exchange learnt of the line, said once
};

// "answer", "echo", "late", "stray", "too soon", "torn", "bad", "timeout", "out of step", "lost", "learnt".
const char* HeardWord(Heard heard);

// Something the exchange set aside, dropped or learnt, for a trace: what came and why.
struct Finding {
    Heard heard = Heard::Stray;
    Bytes bytes;
    std::string why;
    int station = -1; // Heard::Late through Modbus TCP: the station whose answer it is
};

struct ExchangeTiming {
    int baud = 9600; // the request's rate: the wire time of the deadline, the frame silence
    // The board's allowance to start its answer, the network's share included.
    std::chrono::microseconds turnaround = kBoardTurnaround;
};

// How one exchange ended.
struct Outcome {
    Heard heard = Heard::Timeout; // Answer, Timeout, Torn, Bad, OutOfStep or Lost
    ReplyVerdict verdict;         // the reply checks on what was judged
    std::string why;              // why it is no answer, naming what came
    // What was judged: the reply in an RTU frame's layout (station, function, data; the CRC on RTU lines),
    // without the adapter's echo and the frames set aside.
    Bytes reply;
    bool echoed = false; // the adapter's echo came before it
    // A write to which one copy of the request came back, on a line whose echo is not known (the copy is
    // taken) or that echoes (the copy is taken for the echo): the board's answer, or the adapter's echo
    // with nothing behind it. Never a write the board is known to have taken.
    bool onlyCopy = false;
    std::chrono::microseconds roundTrip{0}; // hand-over to decision
    std::chrono::microseconds deadline{0};
    // What came while the line was held after a missed deadline (or a bad frame), and when its first
    // byte came, counted from the hand-over; final once the line is free again.
    Bytes late;
    std::optional<std::chrono::microseconds> lateAfter;
    bool lateIsAnswer = false; // the late bytes are a whole, correct answer to the request
    long long beyond = 0;      // bytes that came for the request beyond those kept
    long long lateBeyond = 0;

    bool ok() const { return heard == Heard::Answer && verdict.ok(); }
};

// The rules of one exchange on the line, in one place, and nothing else: no clock, no port, no Qt. Its
// user feeds it events with monotonic times (a request handed over, bytes that came, the time) and acts
// on what it answers: how the exchange ended, what the receive box shows, which deliveries count as a
// receive event, when it wants to be told the time, how many bytes are worth a wake, and when the line
// is free for the next request.
//
// The rules, in the order a newcomer meets them:
// 1. One request at a time. A request is outstanding from its hand-over until its outcome is decided.
// 2. The deadline: the request and the whole expected reply on the wire at the request's rate, the
//    3.5-character silence after each, and the board's allowance (the network's share included).
// 3. Only a whole, correct reply is the answer: right CRC, the station asked (the address query: any; an
//    address change: the old or the new address), the function asked, a register read's byte count, a
//    write's register and value echoed. A frame from another station is never this request's answer.
// 4. The adapter's echo. A read's answer never begins with the read itself, so bytes that do are the
//    adapter's copy: dropped, and the line learns it echoes; a read answered without the copy unlearns
//    it. A write's answer is the request itself: on a line that echoes the first copy is the adapter's,
//    on one not known to echo a lone copy is taken but marked onlyCopy, and a second copy right behind
//    it is the adapter's echo then the answer.
// 5. Too soon to be the answer. A frame whole sooner than the request and the frame could cross the
//    wire belongs to an earlier request. On a serial line whose rate is known it is dropped. Through a
//    converter the serial side's rate is not known: such a frame is set aside, and only if nothing else
//    comes by the deadline is it the answer, and the line then counts as faster than a wire (a software
//    bridge, a simulator): its own timing is trusted from then on.
// 6. Through a converter no transaction id tells one answer from the next: an answer is final only once
//    the line has stayed quiet after it for the line's own round trip (less what rule 5 already rules
//    out). A frame in that time puts the answer in doubt: out of step, and the line is held.
// 7. Modbus TCP: the stream is cut by each header's length; junk is dropped up to the next plausible
//    header; a reply is this request's only under its transaction id; an answer under an earlier id is
//    late, and tells that its station is there.
// 8. The hold. After a missed deadline, a bad frame, a frame dropped as too soon or an answer out of
//    step, the line is held until it has been silent for the board's allowance (starting again at every
//    byte, at most one allowance and one deadline), so that a late reply is shown as late and never taken
//    for the next request's answer. What comes then is late.
// 9. The gap: after an exchange the line stays silent for 3.5 characters before the next request.
// 10. What the receive box shows: every byte taken since the request, once, in order (the echo, the
//    reply, what came late), bounded; bytes while nothing was asked replace it. An exchange counts one
//    receive event, and so does a late reply, however many pieces either came in.
class ExchangeEngine
{
public:
    using Time = std::chrono::microseconds; // on the user's monotonic clock

    enum class Phase {
        Free,       // nothing outstanding, the line free
        Gap,        // an exchange is over; the line is kept silent for the frame silence
        Awaiting,   // a request is outstanding
        Confirming, // through a converter: the answer is whole, and waits to be final
        Holding,    // held after a missed deadline or a bad frame, until silent
    };

    struct Step {
        bool decided = false;      // the exchange's outcome became final in this step
        bool freed = false;        // the line became free in this step
        bool countsEvent = false;  // this delivery is its exchange's (or late reply's) receive event
        bool shownChanged = false; // shown() changed
        std::vector<Finding> findings;
    };

    // A line was opened: its facts, and a model that starts afresh.
    void setLine(const LineFacts& facts);
    const LineFacts& line() const { return m_facts; }
    const LineModel& model() const { return m_model; }

    // A request is about to be handed to the line at `handedAt` (the clock read just before the port
    // takes it): the bytes that go on the wire, the frame or its Modbus TCP ADU. The wire rule counts
    // from `handedAt`, so that whatever ran after the hand-over never makes a genuine answer look early.
    Bytes handOver(const RequestFrame& frame, const ExpectedReply& expected, const ExchangeTiming& timing,
                   Time handedAt);
    // The port has taken them at `now`: the deadline counts from here, so the board never gets less than
    // its allowance.
    void handedOver(Time now);
    Step bytes(const std::uint8_t* data, std::size_t count, Time now);
    Step tick(Time now);
    // The line went away (unplugged, hung up): an exchange outstanding ends as lost, a hold is over.
    Step lineLost(Time now);
    // Bytes that came but were let go of below (a receive buffer that overflowed), to be counted.
    void discarded(long long count);

    // Whether `next` at `baud` may be handed over now. The line is free; or it is held after a miss at
    // which nothing at all came, and `next` goes to another station or at another rate, as a sweep's next
    // probe does: a late answer to the miss would carry its own station (Modbus TCP: its own transaction
    // id), or come at a rate the line no longer runs at, and is never this request's. A hold after bytes
    // came is always waited out: the tail of a frame carries no station.
    bool mayHandOver(const RequestFrame& next, int baud) const;
    // Held after a miss at which nothing at all came (no echo, no piece, nothing late yet): the hold a
    // sweep's next probe need not wait out.
    bool heldAfterSilentMiss() const;
    // Held after a miss, and what came late since is a whole, correct answer to the request missed.
    bool heldForALateAnswer() const { return m_phase == Phase::Holding && lateIsAnswer(); }

    Phase phase() const { return m_phase; }
    bool outstanding() const { return m_phase == Phase::Awaiting || m_phase == Phase::Confirming; }
    bool holding() const { return m_phase == Phase::Holding; }
    bool isFree() const { return m_phase == Phase::Free; }
    // When the engine wants tick() next: a deadline, the end of a confirmation, a hold or a gap.
    std::optional<Time> nextWake() const;
    // How many more bytes are worth a wake (the receive threshold while the engine holds the line); 0
    // when the line is free. With `exceptionsEarly`, a wake comes once an exception reply could be whole,
    // before the answer could: one wake more a reply, for a refusal told at once instead of at the deadline.
    int wantBytes(bool exceptionsEarly = false) const;

    const Outcome& outcome() const { return m_outcome; }
    // What the receive box shows now.
    const Bytes& shown() const { return m_shown; }
    // The request outstanding, or the last one.
    const RequestFrame& request() const { return m_request; }
    Time deadlineDuration() const { return m_deadline; }

private:
    bool isWrite() const { return m_request[1] == 0x06; }
    bool converter() const { return m_facts.framing == Framing::RtuConverter; }
    bool modbusTcp() const { return m_facts.framing == Framing::ModbusTcp; }

    void keepShown(const std::uint8_t* data, std::size_t count);
    void awaitRtu(const std::uint8_t* data, std::size_t count, Time now, Step& step);
    void awaitTcp(const std::uint8_t* data, std::size_t count, Time now, Step& step);
    void takeLate(const std::uint8_t* data, std::size_t count, Time now, Step& step);
    void takeUnasked(const std::uint8_t* data, std::size_t count, Time now, Step& step);
    void stray(Step& step, Finding finding);
    // Modbus TCP: the ADUs in the stream, judged against the request outstanding (when `asking`) and the
    // earlier ones.
    void cutTcp(Time now, Step& step, bool asking);

    // Rule 4: drops the adapter's echo (and the last write's second copy) from the front of m_rx.
    void dropEcho(Step& step);
    bool mayBeEcho() const;
    // Rule 5: the soonest a frame of `frameBytes` can be whole after the hand-over; `hard` when the
    // rate is the line's own.
    Time soonest(int frameBytes, bool& hard) const;
    ReplyVerdict judge() const;
    // Rule 6: how long the line must stay quiet after an answer through a converter.
    Time confirmQuiet(Time roundTrip) const;

    void decide(Heard heard, const ReplyVerdict& verdict, Time now, Step& step, std::string why = {});
    void hold(Time now);
    void free(Step& step);
    bool lateIsAnswer() const;

    LineFacts m_facts;
    LineModel m_model;
    Phase m_phase = Phase::Free;

    RequestFrame m_request{};
    ExpectedReply m_expected;
    ExchangeTiming m_timing;
    Time m_handedAt{0};
    Time m_deadline{0};   // from the hand-over
    Time m_deadlineAt{0};
    Time m_quiet{0};      // the silence that ends a hold
    Time m_quietUntil{0};
    Time m_holdLimit{0};
    Time m_confirmUntil{0};
    Time m_freeAt{0};
    Time m_lateLastAt{0};

    Bytes m_rx;    // what came for the request, the echo and the frames set aside taken out
    Bytes m_shown; // what the receive box shows
    Outcome m_outcome;
    ReplyVerdict m_candidate; // Confirming: the answer waiting to be final
    static constexpr int kStraysTold = 8; // stray frames and junk told a request
    int m_straysTold = 0;
    bool m_counted = false;      // the exchange's receive event was counted
    bool m_lateCounted = false;  // and the late reply's
    bool m_lateGoesOn = false;   // a late reply still coming after the hold's bound
    bool m_anyByte = false;      // something came since the hand-over
    bool m_droppedFrame = false; // a frame was dropped as too soon: the line is held after the exchange
    std::optional<Bytes> m_aside; // rule 5, through a converter: an early frame set aside
    Time m_asideAt{0};
    // The request whose hold after a silent miss a sweep's next probe gave up (mayHandOver): its late
    // answer, should it come now, tells that its station is there, and is no answer to the probe.
    struct GivenUp {
        ExpectedReply expected;
        int station = 0;
    };
    std::optional<GivenUp> m_givenUp;
    Bytes m_secondCopyDue; // the last write, taken on its only copy on a line not known to echo
    Bytes m_leftover;      // the same, for the request outstanding

    // Modbus TCP.
    mbap::StreamCutter m_cutter;
    std::uint16_t m_transaction = 0;
    bool m_answered = false;
    struct Asked {
        std::uint16_t transaction;
        ExpectedReply expected;
        Time handedAt;
    };
    std::deque<Asked> m_asked; // the requests sent lately, for an answer under an earlier id
};

} // namespace km
