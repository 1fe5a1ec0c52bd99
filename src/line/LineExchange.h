#pragma once

#include "line/SerialComponent.h"
#include "protocol/ReplyRules.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

// One request on the line at a time. An RS-485 line is half duplex and Modbus RTU lets a master send
// the next request only after the reply or the response timeout, so a request stays outstanding from
// the moment it is sent until its reply has been judged or its deadline has passed. Work that needs the
// line meanwhile waits in a queue and runs, once, as soon as the exchange ends.
//
// The exchange only judges bytes; who takes them from the port and what a good reply means for the
// fields is left to its user (the window's reply handler, the command line).
class LineExchange : public QObject
{
    Q_OBJECT

public:
    explicit LineExchange(QObject* parent = nullptr);

    // The frame has just been handed to the port at `baud`: it is outstanding until end().
    void begin(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
               std::chrono::microseconds turnaround = km::kBoardTurnaround);
    bool outstanding() const { return m_outstanding; }
    // Nothing outstanding, nothing waiting, and the line's silence after the last frame is over.
    bool idle() const { return !m_outstanding && m_queue.empty() && !m_gapTimer.isActive(); }

    // Bytes taken from the line for the outstanding request; the verdict on everything taken so far.
    km::ReplyVerdict add(const QByteArray& bytes);
    km::ReplyVerdict verdict() const;
    // Takes every byte the port holds for the outstanding request (its receive event, or its deadline);
    // while the frame is not yet whole, arms the port's receive threshold at the bytes still missing, so
    // the rest raises the next receive event.
    km::ReplyVerdict takeFrom(SerialComponent& port);
    const QByteArray& received() const { return m_received; }

    // The exchange is over (its reply judged, or its deadline passed); queued work may use the line now,
    // after the silence that ends a frame.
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

private:
    void runQueued();

    struct Pending {
        QString key;
        std::function<void()> work;
    };

    bool m_outstanding = false;
    bool m_running = false; // queued work is being run: what it queues again waits for the next turn
    km::ExpectedReply m_expected;
    QByteArray m_received;
    int m_baud = 9600;
    QTimer m_deadlineTimer;
    QTimer m_gapTimer;
    std::deque<Pending> m_queue;
};
