#pragma once

#include "line/SerialComponent.h"
#include "protocol/ReplyRules.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// One request on the line at a time. An RS-485 line is half duplex and Modbus RTU lets a master send
// the next request only after the reply or the response timeout, so a request stays outstanding from
// the moment it is sent until its reply has been judged or its deadline has passed. Work that needs the
// line meanwhile waits in a queue and runs, once, as soon as the exchange ends.
//
// RTU frames carry no transaction number: a reply that comes after its deadline would be taken for the
// answer to the next request. So when a deadline passes without a whole reply, the line stays held
// until it has been silent for the board's turnaround allowance (see end()); bytes arriving meanwhile
// are late: taken, kept for the user to show and report, and used for nothing.
//
// Two kinds of bytes are never this request's answer and are dropped before the reply is judged:
// - the adapter's echo. A two-wire RS-485 adapter that hears itself returns the request before any
//   answer. A board answers a function-6 write with that same request, so only a read tells the two
//   apart: once a read's answer has begun with exactly its request, the line counts as echoing, and from
//   then on a write's first copy is the adapter's and the second the board's.
// - a frame complete sooner than the request and the reply could have crossed the wire: the tail of an
//   earlier exchange (a reply a converter sent twice, or one later than the hold). The wire's rate is the
//   port's (SerialComponent::wireBaud()); a line without wire time (a pseudo-terminal) skips this rule.
// After any bad, dropped or late frame the line is held until it has been silent, so that what is left
// of that frame never joins the next request's answer.
//
// The exchange only judges bytes; who takes them from the port and what a good reply means for the
// fields is left to its user (the window's reply handler, the command line).
class LineExchange : public QObject
{
    Q_OBJECT

public:
    // `port` is the line the exchange holds after a missed deadline: it is asked for an event at every
    // late byte. Without one (tests of the queue alone) a missed deadline only waits the frame silence.
    explicit LineExchange(SerialComponent* port = nullptr, QObject* parent = nullptr);

    // The frame has been handed to the port at `baud`: it is outstanding until end(). `handedAt` is a
    // clock started just before the port took the frame (invalid: now). The wire rule and the times the
    // exchange reports count from it, so that whatever ran after the hand-over (a trace being printed, the
    // scheduler giving the processor elsewhere) never makes a genuine answer look sooner than the wire
    // allows; the deadline counts from now, so the board never gets less than its allowance.
    void begin(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
               std::chrono::microseconds turnaround = km::kBoardTurnaround,
               const QElapsedTimer& handedAt = QElapsedTimer());
    bool outstanding() const { return m_outstanding; }
    // The board's allowance its user gives each request (km::kBoardTurnaround unless set). Tests on a
    // scripted or simulated board shorten it, so that their late and silent boards cost them less time.
    void setBoardTurnaround(std::chrono::microseconds turnaround) { m_boardTurnaround = turnaround; }
    std::chrono::microseconds boardTurnaround() const { return m_boardTurnaround; }
    // After a missed deadline: the line is held for a late reply to come and go.
    bool settling() const { return m_settling; }
    // Nothing outstanding, nothing waiting, the line not held, and its silence after the last frame over.
    // A port still opening (a converter's connect pending) holds the queue too, until it is decided.
    bool idle() const
    {
        return !m_outstanding && !m_settling && m_queue.empty() && !m_gapTimer.isActive() &&
               !(m_port && m_port->opening());
    }

    // Bytes taken from the line for the outstanding request; the verdict on everything taken so far.
    km::ReplyVerdict add(const QByteArray& bytes);
    km::ReplyVerdict verdict() const;
    // Takes every byte the port holds for the outstanding request (its receive event, or its deadline);
    // while the frame is not yet whole, arms the port's receive threshold at the bytes still missing, so
    // the rest raises the next receive event. Nothing is discarded: a byte that arrives while this runs
    // stays in the port for the next take.
    km::ReplyVerdict takeFrom(SerialComponent& port);
    // The reply as judged: what came for this request without the adapter's echo and dropped frames.
    const QByteArray& received() const { return m_received; }
    // Everything taken for this request, in order of arrival, echo and dropped frames included.
    const QByteArray& taken() const { return m_taken; }
    // Bytes that came for this request beyond what is kept (a line that babbles), and after its deadline.
    qint64 beyondKept() const { return m_takenCount - m_taken.size(); }
    qint64 lateBeyondKept() const { return m_lateCount - m_late.size(); }
    // The adapter echoed this request; the line has shown an echo on a read since the exchange began.
    bool echoed() const { return m_echoed; }
    bool lineEchoes() const { return m_lineEchoes; }
    // A new line (another port, another adapter) has not shown an echo yet.
    void forgetEcho() { m_lineEchoes = false; }

    // Takes what the port holds while no request is outstanding, for the user to show. While the line
    // is held after a missed deadline these bytes are late: they are kept in lateBytes() and the line
    // stays held until it has been silent again.
    QByteArray takeUnasked(SerialComponent& port);

    // What the board sent for the last request after its deadline had passed, and how long after the
    // request went out the first of those bytes came. Cleared by begin().
    const QByteArray& lateBytes() const { return m_late; }
    std::optional<std::chrono::milliseconds> lateAfter() const { return m_lateAfter; }
    // The last request's deadline, counted from its sending.
    std::chrono::milliseconds deadline() const { return std::chrono::milliseconds(m_deadlineMs); }
    // The late bytes are the request's answer (a whole, correct reply), not noise or a broken frame.
    bool lateIsAnswer() const;

    // The exchange is over (its reply judged, or its deadline passed); queued work may use the line now,
    // after the silence that ends a frame, or after a missed deadline once the line has settled.
    void end();

    // Runs `work` now when the line is free and nothing waits; otherwise queues it, once per key: a
    // second press of the same button while it waits adds nothing.
    void whenFree(const QString& key, std::function<void()> work);
    bool isQueued(const QString& key) const;
    // Drops the queue (the port went away, the window closes).
    void clearQueue() { m_queue.clear(); }

signals:
    // The deadline of the outstanding request has passed without a judged reply.
    void deadlinePassed();
    // The line held after a missed deadline has been silent long enough; lateBytes() is final.
    void settled();
    // Bytes dropped before the reply was judged: the adapter's echo, or a frame that came too soon to be
    // the answer; `why` says which, for a trace.
    void dropped(const QByteArray& bytes, const QString& why);

private:
    void runQueued();
    void settle();
    void hold();
    void dropNonAnswers();
    bool mayBeEcho() const;

    struct Pending {
        QString key;
        std::function<void()> work;
    };

    SerialComponent* m_port = nullptr;
    bool m_outstanding = false;
    bool m_deadlinePassed = false;
    bool m_settling = false;
    bool m_running = false; // queued work is being run: what it queues again waits for the next turn
    km::ExpectedReply m_expected;
    QByteArray m_request;
    QByteArray m_secondCopyDue; // the last write, taken on its first copy on a line not known to echo
    QByteArray m_leftover;      // the same for the request outstanding
    QByteArray m_received;
    QByteArray m_taken;
    qint64 m_takenCount = 0;
    qint64 m_lateCount = 0;
    bool m_echoed = false;
    bool m_lineEchoes = false;
    bool m_droppedFrame = false;          // a frame came too soon: the line is held after this exchange
    std::chrono::microseconds m_wireCharacter{0}; // one character on the wire; 0: no wire time
    int m_baud = 9600;
    std::chrono::microseconds m_boardTurnaround = km::kBoardTurnaround;
    int m_deadlineMs = 0;
    int m_quietMs = 0;      // the silence that ends the hold
    qint64 m_holdUntil = 0; // the hold's bound, on m_sent
    QElapsedTimer m_sent;   // since the request went out
    QByteArray m_late;
    std::optional<std::chrono::milliseconds> m_lateAfter;
    QTimer m_deadlineTimer;
    QTimer m_gapTimer;
    QTimer m_quietTimer;
    std::deque<Pending> m_queue;
};
