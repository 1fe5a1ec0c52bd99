#include "protocol/ExchangeEngine.h"

#include <algorithm>
#include <cstdio>

namespace km {

namespace {

using Time = ExchangeEngine::Time;
using namespace std::chrono_literals;

// What is kept of one exchange: the adapter's echo of the request, then the longest reply a request can
// ask for; beyond it a line that babbles is counted, not kept.
constexpr std::size_t kKept = std::size_t(kLongestExchange);
// The receive box shows what came for the request and what came late after it.
constexpr std::size_t kShownKept = 2 * kKept;
// Modbus TCP: the requests whose late answers are still recognised.
constexpr std::size_t kAskedKept = std::size_t(mbap::StreamCutter::kRemembered);

// Appends what fits below `bound`; returns how many bytes did not.
long long AppendBounded(Bytes& to, const std::uint8_t* data, std::size_t count, std::size_t bound = kKept)
{
    const std::size_t room = to.size() < bound ? bound - to.size() : 0;
    const std::size_t taken = std::min(room, count);
    to.insert(to.end(), data, data + taken);
    return static_cast<long long>(count - taken);
}

bool StartsWith(const Bytes& bytes, const Bytes& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Whether `bytes` may still grow into `whole`: every byte so far is the byte there.
bool BeginsLike(const Bytes& bytes, const Bytes& whole)
{
    const std::size_t n = std::min(bytes.size(), whole.size());
    return std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(n), whole.begin());
}

std::string Ms(Time t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", double(t.count()) / 1000.0);
    return text;
}

std::string Hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

bool Answered(const ReplyVerdict& verdict)
{
    return verdict.status == ReplyStatus::Ok || verdict.status == ReplyStatus::Exception;
}

} // namespace

const char* HeardWord(Heard heard)
{
    switch (heard) {
    case Heard::Answer: return "answer";
    case Heard::Echo: return "echo";
    case Heard::Late: return "late";
    case Heard::Stray: return "stray";
    case Heard::TooSoon: return "too soon";
    case Heard::Torn: return "torn";
    case Heard::Bad: return "bad";
    case Heard::Timeout: return "timeout";
    case Heard::OutOfStep: return "out of step";
    case Heard::Lost: return "lost";
    case Heard::Learnt: return "learnt";
    }
    return "?";
}

void ExchangeEngine::setLine(const LineFacts& facts)
{
    m_facts = facts;
    m_model.forget();
    m_cutter.reset();
    m_asked.clear();
    m_secondCopyDue.clear();
    m_leftover.clear();
    m_phase = Phase::Free;
    m_lateGoesOn = false;
}

Bytes ExchangeEngine::handOver(const RequestFrame& frame, const ExpectedReply& expected, const ExchangeTiming& timing,
                               Time handedAt)
{
    if (m_phase == Phase::Holding)
        m_givenUp = GivenUp{m_expected, m_request[0]};
    else
        m_givenUp.reset();
    m_request = frame;
    m_expected = expected;
    m_timing = timing;
    if (m_timing.baud <= 0)
        m_timing.baud = 9600;
    m_handedAt = handedAt;
    const Bytes request = FrameBytes(frame);
    // The same write again would be answered with the very bytes: nothing tells the copies apart then.
    m_leftover = m_secondCopyDue == request ? Bytes() : m_secondCopyDue;
    m_secondCopyDue.clear();
    m_rx.clear();
    m_shown.clear();
    m_outcome = Outcome();
    m_counted = m_lateCounted = m_lateGoesOn = false;
    m_straysTold = 0;
    m_anyByte = m_droppedFrame = m_answered = false;
    m_aside.reset();
    m_deadline = ReplyDeadline(m_timing.baud, int(frame.size()), WholeLength(expected), m_timing.turnaround);
    m_quiet = std::max<Time>(m_timing.turnaround, FrameSilence(m_timing.baud));
    m_outcome.deadline = m_deadline;
    m_deadlineAt = handedAt + m_deadline;
    m_phase = Phase::Awaiting;
    if (!modbusTcp())
        return request;
    ++m_transaction;
    m_cutter.sent(m_transaction, WholeLength(expected) - 2);
    m_asked.push_back({m_transaction, expected, handedAt});
    if (m_asked.size() > kAskedKept)
        m_asked.pop_front();
    return mbap::Encode(frame, m_transaction);
}

bool ExchangeEngine::mayHandOver(const RequestFrame& next, int baud) const
{
    if (m_phase == Phase::Free)
        return true;
    if (!heldAfterSilentMiss())
        return false;
    return modbusTcp() || next[0] != m_request[0] || baud != m_timing.baud;
}

bool ExchangeEngine::heldAfterSilentMiss() const
{
    return m_phase == Phase::Holding && !m_anyByte && !m_outcome.lateAfter && m_outcome.heard == Heard::Timeout;
}

void ExchangeEngine::handedOver(Time now)
{
    if (m_phase == Phase::Awaiting)
        m_deadlineAt = now + m_deadline;
}

ExchangeEngine::Step ExchangeEngine::bytes(const std::uint8_t* data, std::size_t count, Time now)
{
    Step step;
    if (count == 0)
        return step;
    switch (m_phase) {
    case Phase::Awaiting:
    case Phase::Confirming:
        m_anyByte = true;
        step.countsEvent = !m_counted;
        m_counted = true;
        keepShown(data, count);
        step.shownChanged = true;
        if (m_phase == Phase::Confirming) {
            // Rule 6: a frame right behind the answer. Either may be another poll's.
            m_outcome.late.clear();
            decide(Heard::OutOfStep, ReplyVerdict{ReplyStatus::OutOfStep}, now, step,
                   "another frame came " + Ms(now - m_handedAt) +
                       " after the request, right behind the answer: through a converter either may be "
                       "another poll's");
            m_outcome.lateAfter = now - m_handedAt;
            m_outcome.lateBeyond += AppendBounded(m_outcome.late, data, count);
            m_lateCounted = true;
            m_lateLastAt = now;
        } else if (modbusTcp()) {
            awaitTcp(data, count, now, step);
        } else {
            awaitRtu(data, count, now, step);
        }
        break;
    case Phase::Holding:
        takeLate(data, count, now, step);
        break;
    case Phase::Free:
    case Phase::Gap:
        if (m_lateGoesOn)
            takeLate(data, count, now, step);
        else
            takeUnasked(data, count, now, step);
        break;
    }
    return step;
}

void ExchangeEngine::keepShown(const std::uint8_t* data, std::size_t count)
{
    AppendBounded(m_shown, data, count, kShownKept);
}

void ExchangeEngine::awaitRtu(const std::uint8_t* data, std::size_t count, Time now, Step& step)
{
    m_outcome.beyond += AppendBounded(m_rx, data, count);
    dropEcho(step);
    const ReplyVerdict verdict = judge();
    if (verdict.status == ReplyStatus::Incomplete)
        return;

    // Rule 5: whole sooner than the wire carries the request and this frame.
    const std::size_t frameBytes = std::min<std::size_t>(m_rx.size(), std::size_t(WholeLength(m_expected)));
    bool hard = false;
    const Time soonestAt = soonest(int(frameBytes), hard);
    const Time elapsed = now - m_handedAt;
    if (elapsed < soonestAt) {
        const std::string when = "whole " + Ms(elapsed) + " after the request, sooner than the line carries it (" +
                                 Ms(soonestAt) + ")";
        if (hard) {
            step.findings.push_back({Heard::TooSoon, m_rx, "not this request's answer: " + when});
            m_droppedFrame = true;
        } else {
            if (m_aside)
                step.findings.push_back({Heard::TooSoon, *m_aside, "not this request's answer: another frame came"});
            m_aside = m_rx;
            m_asideAt = now;
            step.findings.push_back({Heard::TooSoon, m_rx, "set aside: " + when +
                                                                "; it is the answer if nothing else comes by the deadline"});
        }
        m_rx.clear();
        return;
    }
    if (m_aside) {
        step.findings.push_back({Heard::TooSoon, *m_aside, "not this request's answer: another frame came in time"});
        m_aside.reset();
    }

    // The answer the request before was held for, come at last: its station is there; this request's
    // answer may still come.
    const std::size_t givenUpLength = m_givenUp ? std::size_t(WholeLength(m_givenUp->expected)) : 0;
    if (m_givenUp && !Answered(verdict) && m_rx.size() >= givenUpLength &&
        Answered(JudgeReply(m_givenUp->expected, m_rx.data(), givenUpLength))) {
        const std::size_t length = givenUpLength;
        {
            step.findings.push_back({Heard::Late, Bytes(m_rx.begin(), m_rx.begin() + std::ptrdiff_t(length)),
                                     "the answer to the request before (station " + std::to_string(m_givenUp->station) +
                                         "), late",
                                     m_givenUp->station});
            m_rx.erase(m_rx.begin(), m_rx.begin() + std::ptrdiff_t(length));
            m_givenUp.reset();
            if (!m_rx.empty())
                awaitRtu(nullptr, 0, now, step);
            return;
        }
    }
    if (Answered(verdict)) {
        if (converter()) {
            m_candidate = verdict;
            m_phase = Phase::Confirming;
            m_confirmUntil = now + confirmQuiet(elapsed);
            m_outcome.roundTrip = elapsed;
            return;
        }
        decide(Heard::Answer, verdict, now, step);
        return;
    }
    // Through a converter an answer with another frame glued behind it is out of step, not broken.
    if (converter() && verdict.status == ReplyStatus::WrongLength && m_rx.size() >= 2) {
        const std::size_t length =
            std::size_t((m_rx[1] & 0x80) ? kExceptionReplyLength : WholeLength(m_expected));
        if (m_rx.size() > length && Answered(JudgeReply(m_expected, m_rx.data(), length))) {
            const Bytes behind(m_rx.begin() + std::ptrdiff_t(length), m_rx.end());
            m_rx.resize(length);
            decide(Heard::OutOfStep, ReplyVerdict{ReplyStatus::OutOfStep}, now, step,
                   "another frame came right behind the answer: through a converter either may be another poll's");
            m_outcome.lateAfter = elapsed;
            m_outcome.lateBeyond += AppendBounded(m_outcome.late, behind.data(), behind.size());
            m_lateCounted = true;
            m_lateLastAt = now;
            return;
        }
    }
    decide(Heard::Bad, verdict, now, step);
}

bool ExchangeEngine::mayBeEcho() const
{
    if (m_outcome.echoed || m_rx.empty() || m_facts.framing == Framing::ModbusTcp)
        return false;
    const Bytes request = FrameBytes(m_request);
    if (isWrite()) {
        switch (m_model.echo()) {
        case LineModel::Echo::Echoes:
            return BeginsLike(m_rx, request);
        case LineModel::Echo::Unknown:
            // A write's single copy is the board's answer until a read has shown that the line echoes; only
            // a second copy right behind it makes the first the adapter's.
            return m_rx.size() > request.size() && StartsWith(m_rx, request);
        case LineModel::Echo::Silent:
            return false;
        }
    }
    // A read's answer never begins with the read: its third byte is the byte count, the read's is 0.
    return BeginsLike(m_rx, request);
}

void ExchangeEngine::dropEcho(Step& step)
{
    // The board's copy of the last write, which came after the adapter's copy had been taken for the
    // answer: it belongs to that write.
    if (!m_leftover.empty() && !m_rx.empty()) {
        if (!BeginsLike(m_rx, m_leftover)) {
            m_leftover.clear();
        } else if (m_rx.size() >= m_leftover.size()) {
            m_rx.erase(m_rx.begin(), m_rx.begin() + std::ptrdiff_t(m_leftover.size()));
            step.findings.push_back({Heard::Echo, m_leftover, "the last write's second copy"});
            m_leftover.clear();
        }
    }
    const Bytes request = FrameBytes(m_request);
    if (mayBeEcho() && m_rx.size() >= request.size()) {
        m_rx.erase(m_rx.begin(), m_rx.begin() + std::ptrdiff_t(request.size()));
        m_outcome.echoed = true;
        if (!isWrite())
            m_model.learnEcho(true);
        step.findings.push_back({Heard::Echo, request, "echo"});
    }
}

ReplyVerdict ExchangeEngine::judge() const
{
    // While what came may still be the adapter's echo of the request, or the last write's second copy,
    // nothing is decided.
    const bool leftover = !m_leftover.empty() && m_rx.size() < m_leftover.size() && BeginsLike(m_rx, m_leftover);
    if (leftover || (mayBeEcho() && m_rx.size() < m_request.size())) {
        ReplyVerdict waiting;
        waiting.missing = int(m_request.size() - m_rx.size());
        return waiting;
    }
    return modbusTcp() ? JudgeMessage(m_expected, m_rx.data(), m_rx.size())
                       : JudgeReply(m_expected, m_rx.data(), m_rx.size());
}

Time ExchangeEngine::soonest(int frameBytes, bool& hard) const
{
    hard = false;
    const int bytes = int(m_request.size()) + frameBytes;
    switch (m_facts.framing) {
    case Framing::Rtu:
        // A pseudo-terminal has no wire time: the rule has nothing to go by.
        hard = m_facts.wireBaud > 0;
        return hard ? CharacterTime(m_facts.wireBaud) * bytes : Time{0};
    case Framing::RtuConverter: {
        const Time wire = m_model.fasterThanWire() ? Time{0} : CharacterTime(kFastestSerialBaud) * bytes;
        // The line's own timing: answers of this kind have never come sooner than this lately.
        const int shape = LineModel::Shape(m_request[1], WholeLength(m_expected));
        const Time own = m_model.knowsRoundTrip(shape) ? m_model.shortestRoundTrip(shape) * 3 / 4 : Time{0};
        return std::max(wire, own);
    }
    case Framing::ModbusTcp:
        return Time{0}; // transaction ids tell the answer
    }
    return Time{0};
}

Time ExchangeEngine::confirmQuiet(Time roundTrip) const
{
    // A frame that belongs to an earlier request and comes after the answer was taken must come before the
    // line has been quiet for the round trip, or it would be taken for the next request's answer: sooner
    // than rule 5 lets a frame be the answer, or during the next answer's own quiet. So the quiet is the
    // longest round trip of this kind lately, less what rule 5 already rules out, with room for jitter.
    const int shape = LineModel::Shape(m_request[1], WholeLength(m_expected));
    const Time longest = std::max(roundTrip, m_model.longestRoundTrip(shape));
    bool hard = false;
    const Time ruledOut = soonest(WholeLength(m_expected), hard);
    const Time quiet = longest - std::min(longest, ruledOut) + 2ms + longest / 10;
    return std::max<Time>(quiet, FrameSilence(m_timing.baud));
}

void ExchangeEngine::awaitTcp(const std::uint8_t* data, std::size_t count, Time now, Step& step)
{
    m_cutter.append(data, count);
    cutTcp(now, step, true);
}

void ExchangeEngine::cutTcp(Time now, Step& step, bool asking)
{
    mbap::Adu adu;
    Bytes junk;
    std::string why;
    for (;;) {
        const mbap::StreamCutter::Piece piece = m_cutter.next(adu, junk, why);
        if (piece == mbap::StreamCutter::Piece::None)
            break;
        if (piece == mbap::StreamCutter::Piece::Junk) {
            stray(step, {Heard::Stray, junk, "junk (" + why + "), dropped up to the next header"});
            continue;
        }
        const std::uint16_t transaction = adu.transaction();
        if (transaction == m_transaction && !m_answered && !StationMatches(m_expected, adu.unit())) {
            // The stream is framed by its lengths: a reply from another unit is passed over, and the
            // request's own may still come.
            stray(step, {Heard::Stray, adu.bytes,
                                     "unit " + std::to_string(adu.unit()) + ", not " +
                                         std::to_string(m_expected.station)});
            continue;
        }
        if (transaction == m_transaction && !m_answered && (asking || m_phase == Phase::Holding)) {
            m_answered = true;
            const ReplyVerdict verdict = JudgeMessage(m_expected, adu.message(), adu.messageSize());
            if (m_phase == Phase::Holding) {
                // The late answer of the request held for: nothing more can come under its id.
                m_outcome.lateIsAnswer = verdict.ok();
                step.findings.push_back({Heard::Late, adu.bytes,
                                         "transaction " + Hex4(transaction) + ", " + Ms(now - m_handedAt) +
                                             " after the request, past its deadline",
                                         adu.unit()});
                free(step);
                continue;
            }
            m_rx.assign(adu.message(), adu.message() + adu.messageSize());
            decide(Answered(verdict) ? Heard::Answer : Heard::Bad, verdict, now, step,
                   Answered(verdict) ? std::string() : "transaction " + Hex4(transaction) + ": " + StatusWord(verdict, 1));
            asking = false;
            continue;
        }
        if (transaction == m_transaction && m_answered) {
            stray(step, {Heard::Stray, adu.bytes, "transaction " + Hex4(transaction) + " answered already"});
            continue;
        }
        const auto earlier = std::find_if(m_asked.begin(), m_asked.end(),
                                          [&](const Asked& a) { return a.transaction == transaction; });
        if (earlier != m_asked.end() && transaction != m_transaction &&
            Answered(JudgeMessage(earlier->expected, adu.message(), adu.messageSize()))) {
            // A station that answers late is there: it is no answer to this request, but a sweep keeps it.
            step.findings.push_back({Heard::Late, adu.bytes,
                                     "transaction " + Hex4(transaction) + ", an earlier request's answer, " +
                                         Ms(now - earlier->handedAt) + " after it was asked",
                                     adu.unit()});
            continue;
        }
        stray(step, {Heard::Stray, adu.bytes, "transaction " + Hex4(transaction) + ", not " + Hex4(m_transaction)});
    }
}

void ExchangeEngine::stray(Step& step, Finding finding)
{
    // A line that babbles would otherwise say so at every delivery: what is told of it is bounded by
    // request, as what is kept of it is.
    if (m_straysTold >= kStraysTold)
        return;
    if (++m_straysTold == kStraysTold)
        finding.why += "; more of the like is not told until the next request";
    step.findings.push_back(std::move(finding));
}

void ExchangeEngine::takeLate(const std::uint8_t* data, std::size_t count, Time now, Step& step)
{
    step.countsEvent = !m_lateCounted;
    m_lateCounted = true;
    keepShown(data, count);
    step.shownChanged = true;
    if (!m_outcome.lateAfter)
        m_outcome.lateAfter = now - m_handedAt;
    m_outcome.lateBeyond += AppendBounded(m_outcome.late, data, count);
    m_lateLastAt = now;
    if (modbusTcp()) {
        m_cutter.append(data, count);
        cutTcp(now, step, false);
        if (m_phase != Phase::Holding)
            return;
    }
    if (m_phase != Phase::Holding)
        return; // after the hold's bound: the late reply still coming is shown whole, the line is free
    // A late reply still coming holds the line on; a line that never falls silent, only up to the bound.
    if (now >= m_holdLimit) {
        m_lateGoesOn = true;
        free(step);
        return;
    }
    m_quietUntil = std::min(now + m_quiet, m_holdLimit);
}

void ExchangeEngine::takeUnasked(const std::uint8_t* data, std::size_t count, Time now, Step& step)
{
    // Bytes nobody asked for replace what the receive box showed; each delivery is an event of its own.
    step.countsEvent = true;
    m_shown.clear();
    keepShown(data, count);
    step.shownChanged = true;
    if (modbusTcp()) {
        m_cutter.append(data, count);
        cutTcp(now, step, false);
        return;
    }
    stray(step, {Heard::Stray, Bytes(data, data + std::min(count, kKept)), "nothing was asked"});
}

void ExchangeEngine::decide(Heard heard, const ReplyVerdict& verdict, Time now, Step& step, std::string why)
{
    const bool fromConfirming = m_phase == Phase::Confirming;
    m_outcome.heard = heard;
    m_outcome.verdict = verdict;
    m_outcome.why = std::move(why);
    m_outcome.reply = m_rx;
    if (!fromConfirming)
        m_outcome.roundTrip = now - m_handedAt;
    step.decided = true;

    if (heard == Heard::Answer) {
        m_model.answered(LineModel::Shape(m_request[1], WholeLength(m_expected)), m_outcome.roundTrip);
        // Rule 4: a read answered without the adapter's copy: the line does not echo (any more).
        if (!isWrite() && !m_outcome.echoed && !modbusTcp())
            m_model.learnEcho(false);
        if (isWrite() && verdict.ok() && !m_outcome.echoed && m_model.echo() == LineModel::Echo::Unknown &&
            !modbusTcp()) {
            // The one copy may be the adapter's: if so, the board's is still to come.
            m_outcome.onlyCopy = true;
            m_secondCopyDue = FrameBytes(m_request);
        }
    } else if ((heard == Heard::Timeout || heard == Heard::Torn) && isWrite() && m_outcome.echoed && m_rx.empty()) {
        m_outcome.onlyCopy = true;
        m_outcome.why = "only one copy of the request came back: the adapter's echo with no answer behind it, or "
                        "the board's answer on a line that no longer echoes";
    }

    if (heard == Heard::Lost) {
        m_phase = Phase::Free;
        step.freed = true;
        return;
    }
    const bool clean = heard == Heard::Answer && !m_droppedFrame;
    // Modbus TCP frames a broken reply by its length: nothing of it can join the next answer.
    const bool framed = modbusTcp() && heard == Heard::Bad;
    if (clean || framed) {
        if (fromConfirming) {
            free(step); // the confirmation's quiet was longer than the frame silence
            return;
        }
        // Rule 9: the board must see the line silent for 3.5 characters before the next request.
        m_phase = Phase::Gap;
        m_freeAt = now + FrameSilence(m_timing.baud);
        return;
    }
    hold(now);
}

void ExchangeEngine::hold(Time now)
{
    // Rule 8. After a deadline passed without a whole reply the board may still be answering: its
    // turnaround was longer than its allowance, or a converter held the reply back. The next request goes
    // out only once the line has been silent for that allowance (the response timeout: what libmodbus
    // waits before it flushes in its error recovery), the wait starting again at every late byte, so that
    // a reply still coming is taken whole and never joins the next exchange. A line that keeps babbling
    // holds the requests back by at most one more allowance and one more deadline. The same after any
    // frame that was not the answer: its tail may still be on its way.
    m_phase = Phase::Holding;
    m_quietUntil = now + m_quiet;
    m_holdLimit = now + m_quiet + m_deadline;
}

void ExchangeEngine::free(Step& step)
{
    if (!m_outcome.lateIsAnswer)
        m_outcome.lateIsAnswer = lateIsAnswer();
    m_phase = Phase::Free;
    step.freed = true;
}

bool ExchangeEngine::lateIsAnswer() const
{
    if (m_outcome.late.empty() || m_outcome.heard == Heard::Answer || m_outcome.heard == Heard::OutOfStep)
        return false;
    if (modbusTcp())
        return false; // told by its transaction id as it came (cutTcp)
    Bytes whole = m_rx;
    whole.insert(whole.end(), m_outcome.late.begin(), m_outcome.late.end());
    // The late reply may come after the adapter's echo, or be the echo and then the answer.
    const Bytes request = FrameBytes(m_request);
    const bool echoDue = !isWrite() || m_model.echo() == LineModel::Echo::Echoes;
    if (!m_outcome.echoed && echoDue && StartsWith(whole, request))
        whole.erase(whole.begin(), whole.begin() + std::ptrdiff_t(request.size()));
    return JudgeReply(m_expected, whole.data(), whole.size()).ok();
}

ExchangeEngine::Step ExchangeEngine::tick(Time now)
{
    Step step;
    switch (m_phase) {
    case Phase::Awaiting: {
        if (now < m_deadlineAt)
            break;
        if (modbusTcp()) {
            ReplyVerdict verdict;
            verdict.missing = 1;
            const bool torn = m_cutter.pending() > 0;
            decide(torn ? Heard::Torn : Heard::Timeout, verdict, now, step);
            break;
        }
        if (m_aside && m_rx.empty()) {
            // Rule 5: an early frame that stayed alone until the deadline is the answer.
            const Time elapsed = m_asideAt - m_handedAt;
            const Time wire = CharacterTime(kFastestSerialBaud) *
                              int(m_request.size() + std::min<std::size_t>(m_aside->size(), std::size_t(WholeLength(m_expected))));
            if (!m_model.fasterThanWire() && elapsed < wire) {
                m_model.learnFasterThanWire();
                step.findings.push_back(
                    {Heard::Learnt, {},
                     "the line answers sooner than any wire could carry the frames (" + Ms(elapsed) + " where " +
                         Ms(wire) + " is the least): a software bridge or a simulator; its own timing is trusted "
                                   "from now on"});
            }
            m_rx = *m_aside;
            m_aside.reset();
            const ReplyVerdict verdict = judge();
            m_outcome.roundTrip = elapsed;
            m_phase = Phase::Confirming; // its quiet was the wait until the deadline: final now
            decide(Answered(verdict) ? Heard::Answer : Heard::Bad, verdict, now, step);
            break;
        }
        if (m_aside) {
            step.findings.push_back({Heard::TooSoon, *m_aside, "not this request's answer: another frame came"});
            m_aside.reset();
        }
        const ReplyVerdict verdict = judge();
        decide(m_rx.empty() ? Heard::Timeout : Heard::Torn, verdict, now, step);
        break;
    }
    case Phase::Confirming:
        if (now >= m_confirmUntil)
            decide(Heard::Answer, m_candidate, now, step);
        break;
    case Phase::Holding:
        if (now >= m_quietUntil || now >= m_holdLimit) {
            // Freed by the bound while a late reply was still coming: the rest of it is shown whole too.
            m_lateGoesOn = m_outcome.lateAfter && now < m_lateLastAt + m_quiet;
            free(step);
        }
        break;
    case Phase::Gap:
        if (now >= m_freeAt)
            free(step);
        break;
    case Phase::Free:
        if (m_lateGoesOn && now >= m_lateLastAt + m_quiet)
            m_lateGoesOn = false;
        break;
    }
    return step;
}

ExchangeEngine::Step ExchangeEngine::lineLost(Time now)
{
    Step step;
    if (outstanding()) {
        const ReplyVerdict verdict = modbusTcp() || m_phase == Phase::Confirming ? ReplyVerdict{} : judge();
        m_phase = Phase::Awaiting;
        decide(Heard::Lost, verdict, now, step);
    } else if (m_phase != Phase::Free) {
        free(step);
    }
    m_cutter.clear();
    m_lateGoesOn = false;
    return step;
}

void ExchangeEngine::discarded(long long count)
{
    if (count <= 0)
        return;
    if (outstanding())
        m_outcome.beyond += count;
    else if (holding() || m_lateGoesOn)
        m_outcome.lateBeyond += count;
}

std::optional<Time> ExchangeEngine::nextWake() const
{
    switch (m_phase) {
    case Phase::Awaiting:
        return m_deadlineAt;
    case Phase::Confirming:
        return m_confirmUntil;
    case Phase::Holding:
        return std::min(m_quietUntil, m_holdLimit);
    case Phase::Gap:
        return m_freeAt;
    case Phase::Free:
        if (m_lateGoesOn)
            return m_lateLastAt + m_quiet;
        return std::nullopt;
    }
    return std::nullopt;
}

int ExchangeEngine::wantBytes(bool exceptionsEarly) const
{
    switch (m_phase) {
    case Phase::Awaiting: {
        if (modbusTcp())
            return 1; // a segment at a time: a gateway sends each reply whole
        const int whole = WholeLength(m_expected);
        if (m_rx.empty()) {
            // On a line known to echo the adapter's copy comes first: one wake for both.
            const bool echoDue = !m_outcome.echoed && m_model.echo() == LineModel::Echo::Echoes;
            return (echoDue ? int(m_request.size()) : 0) + (exceptionsEarly ? std::min(kExceptionReplyLength, whole) : whole);
        }
        const ReplyVerdict verdict = judge();
        return verdict.status == ReplyStatus::Incomplete ? std::max(1, verdict.missing) : 1;
    }
    case Phase::Confirming:
    case Phase::Holding:
        return 1;
    case Phase::Free:
        return m_lateGoesOn ? 1 : 0; // a late reply still coming is shown whole
    case Phase::Gap:
        return 0;
    }
    return 0;
}

} // namespace km
