#pragma once

#include "line/SerialComponent.h"
#include "protocol/ExchangeEngine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// The one send path of the window and the command line, and the thin Qt side of the exchange engine
// (km::ExchangeEngine, which holds every rule of the line): it hands a request to the serial component,
// starts the clock, owns the receive threshold while the engine holds the line, feeds the engine what the
// component took and the time, and tells its user what the engine decided. Work that needs the line while
// it is held waits in a queue and runs, once, as soon as the line is free.
//
// Who takes the bytes is the user's: the window's reply handler and the command line call take() on a
// receive event; the exchange itself takes only at the engine's deadline, for what came below the
// threshold (a torn reply, an exception reply shorter than a read's).
class LineExchange : public QObject
{
    Q_OBJECT

public:
    explicit LineExchange(SerialComponent* port = nullptr, QObject* parent = nullptr);

    // The one send path. What an earlier exchange left in the port is taken first and never joined to
    // this answer; the frame (or its Modbus TCP ADU) is handed to the port with the answer it expects; the
    // clock starts just before the hand-over, the deadline just after; the receive threshold is the
    // engine's until the line is free again, and then the one stored before the call is put back. False,
    // with nothing outstanding, when the port is closed or went away as the frame went out.
    // `turnaround`: the board's whole allowance; without it, boardTurnaround() and the network's share.
    bool send(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud);
    bool send(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
              std::chrono::microseconds turnaround);

    // The monotonic clock the exchange reads (a QElapsedTimer unless set): a fuzz target or a test that
    // plays time itself sets its own, and tells the exchange when time passed with poll().
    void setClock(std::function<std::chrono::microseconds()> clock) { m_clockOf = std::move(clock); }
    // Tells the engine the time now, as the exchange's own timer does at a deadline, the end of a hold or
    // of a gap: what came below the threshold is judged, the queue runs if the line is free.
    void poll() { onWake(); }

    // The board's allowance its user gives each request (km::kBoardTurnaround unless set). Tests on a
    // scripted or simulated board shorten it, so that their late and silent boards cost them less time.
    void setBoardTurnaround(std::chrono::microseconds turnaround) { m_boardTurnaround = turnaround; }
    // Wake once an exception reply could be whole, not only once the answer could: a refusal is told at
    // once rather than at the deadline, for one wake more a reply. The command line wants it (doctor and
    // scan meet refusing boards); the window, polling all day, does not.
    void setExceptionsEarly(bool early) { m_exceptionsEarly = early; }
    std::chrono::microseconds boardTurnaround() const { return m_boardTurnaround; }

    // What a receive event brought: everything the port holds, judged.
    struct Taken {
        bool countsEvent = false;  // the event is its exchange's (or late reply's) one receive event
        bool decided = false;      // the exchange's outcome is final now
        bool shownChanged = false; // shown() changed
    };
    Taken take();
    // The port went away: what it kept is taken, an exchange outstanding ends (as lost, unless those
    // bytes completed its answer), the line is free. True when the exchange was decided by it.
    bool lineLost();

    bool outstanding() const { return m_engine.outstanding(); }
    // Held after a missed deadline or a bad frame, until the line is silent.
    bool holding() const { return m_engine.holding(); }
    // Held after a miss at which nothing at all came: a sweep's next probe goes without waiting it out.
    bool heldAfterSilentMiss() const { return m_engine.heldAfterSilentMiss(); }
    // Nothing outstanding, nothing waiting, the line not held, the silence after the last frame over. A
    // port still opening (a converter's connect pending) holds the queue too, until it is decided.
    bool idle() const { return lineFree() && m_queue.empty() && !(m_port && m_port->opening()); }

    const km::Outcome& outcome() const { return m_engine.outcome(); }
    // What the receive box shows: every byte taken for the last request, once, the echo and what came
    // late included; or the bytes that came while nothing was asked.
    QByteArray shown() const;
    // The reply as judged, in an RTU frame's layout (station, function, data).
    QByteArray reply() const;
    // The last request's deadline, counted from its hand-over.
    std::chrono::milliseconds deadline() const;
    const km::LineModel& model() const { return m_engine.model(); }
    const km::LineFacts& line() const { return m_engine.line(); }
    // The network's share of the line opened last (a converter's), which send() adds to the board's.
    std::chrono::microseconds networkShare() const { return m_port ? m_port->lineFacts().network : std::chrono::microseconds{}; }

    // Runs `work` now when the line is free and nothing waits; otherwise queues it, once per key: a
    // second press of the same button while it waits adds nothing.
    void whenFree(const QString& key, std::function<void()> work);
    // The same for work that sends `next` at `baud` and nothing else: it may also go while the line is held
    // after a silent miss, when the engine says `next` cannot be mistaken for the miss's late answer (a
    // sweep's probe to another station or at another rate).
    void whenFreeFor(const km::RequestFrame& next, int baud, const QString& key, std::function<void()> work);
    bool isQueued(const QString& key) const;
    // Drops the queue (the port went away, the window closes).
    void clearQueue() { m_queue.clear(); }

signals:
    // The outcome became final through time (the deadline, an answer's confirmation), not through take().
    void decided();
    // The line is free again; what came late is final.
    void freed();
    // Something the engine set aside, dropped or learnt, for a trace.
    void found(const km::Finding& finding);

private:
    km::ExchangeEngine::Time now() const;
    // Free, or only the frame silence after the last answer left, and over by now. The silence ends by
    // itself: it is looked at when work asks for the line, and a timer is set for it only while work waits.
    bool lineFree() const;
    void catchUp();
    void onWake();
    void apply(const km::ExchangeEngine::Step& step, bool announceDecided);
    // The receive threshold and the wake-up the engine wants now.
    void rearm();
    void runQueued();
    void adoptLine();

    struct Pending {
        QString key;
        std::function<void()> work;
    };

    SerialComponent* m_port = nullptr;
    km::ExchangeEngine m_engine;
    QElapsedTimer m_clock;
    std::function<std::chrono::microseconds()> m_clockOf;
    QTimer m_wake;
    km::ExchangeEngine::Time m_wakeAt{0}; // when it is set to wake
    quint64 m_openCount = 0;    // the port's open the engine knows the line of
    int m_userThreshold = 0;    // the threshold stored before the request, put back once the line is free
    bool m_ownsThreshold = false;
    bool m_exceptionsEarly = false;
    bool m_running = false;     // queued work is being run: what it queues again waits for the next turn
    std::chrono::microseconds m_boardTurnaround = km::kBoardTurnaround;
    std::deque<Pending> m_queue;
};
