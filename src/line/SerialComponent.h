#pragma once

#include "protocol/LineFacts.h"
#include "protocol/RequestFrame.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// The serial port component the window talks to: a stand-in for the classic communications control,
// with its member names, at the window's edge. Stores of CommPort, Settings and RThreshold are accepted
// while the port is closed and stay in force across closing and reopening. Below it the line is a
// transport (LineTransport); the production component is LineComm, and tests of the handlers use a fake
// that only records what was stored.
class SerialComponent : public QObject
{
    Q_OBJECT

public:
    // CommEvent codes. Receive is the only one the reply handler acts on; the others only count.
    static constexpr std::int16_t comEvReceive = 2;
    static constexpr std::int16_t comEventBreak = 1001;
    static constexpr std::int16_t comEventFrame = 1004;
    static constexpr std::int16_t comEventOverrun = 1006;
    static constexpr std::int16_t comEventRxParity = 1009;
    static constexpr std::int16_t comEventDeviceLost = 1010; // port closed because the device vanished
    static constexpr std::int16_t comEventIoError = 1011;

    using QObject::QObject;
    ~SerialComponent() override = default;

    virtual void setCommPort(std::int16_t port) { m_commPort = port; }
    std::int16_t CommPort() const { return m_commPort; }

    virtual void setSettings(const QString& settings) { m_settings = settings; }
    QString Settings() const { return m_settings; }

    virtual bool PortOpen() const = 0;
    // Opens with the stored CommPort and Settings, or closes. Returns false when an open failed (no
    // such port, settings text not understood, port held by another program); the port is then closed.
    virtual bool setPortOpen(bool open) = 0;

    // Opens without holding the caller up: `done` runs with the result once the open is decided, at once
    // for a serial device, from the event loop for a connection to a converter, which may take seconds.
    // Meanwhile PortOpen() reads false and opening() true. Closing meanwhile decides the open as failed:
    // `done` then never runs, but openDecided(false) is said, so that work waiting for the open goes on.
    virtual void openLater(std::function<void(bool)> done)
    {
        const bool ok = setPortOpen(true);
        done(ok);
        emit openDecided(ok);
    }
    virtual bool opening() const { return false; }

    // n > 0: OnComm with CommEvent receive once at least n bytes are buffered; 0: no receive events.
    virtual void setRThreshold(int threshold) { m_rThreshold = threshold; }
    int RThreshold() const { return m_rThreshold; }

    // Storing 0 discards the bytes received and not yet taken / not yet sent.
    virtual void setInBufferCount(int count) = 0;
    virtual int InBufferCount() const = 0;
    virtual void setOutBufferCount(int count) = 0;

    // Sends the bytes unchanged; ignored while the port is closed.
    virtual void setOutput(const QByteArray& bytes) = 0;
    // Takes every buffered byte, in order of arrival.
    virtual QByteArray Input() = 0;

    std::int16_t CommEvent() const { return m_commEvent; }

    // What the line of the last open is, as its transport tells it (the framing, the wire's rate, the
    // network's share), and how many opens there have been: a new count is a new line, whose echo and
    // timing the exchange learns afresh.
    const km::LineFacts& lineFacts() const { return m_lineFacts; }
    quint64 openCount() const { return m_openCount; }

    // A receive buffer nobody takes keeps at most this many bytes, the newest: more than one exchange can
    // owe is noise (see km::kLongestExchange).
    static constexpr int kBufferBytes = 2 * km::kLongestExchange;
    // How many bytes the buffer let go of that way since the last call, so that a report can count them.
    qint64 takeDiscarded()
    {
        const qint64 n = m_discarded + discardedBelow();
        m_discarded = 0;
        return n;
    }

signals:
    void OnComm();
    // An open begun by openLater() is decided (after its `done` has run), or was given up by a close.
    void openDecided(bool ok);

protected:
    // What the line below let go of since the last call (its own bound).
    virtual qint64 discardedBelow() { return 0; }
    // Keeps the newest kBufferBytes of `buffer`, counting what it drops.
    void bound(QByteArray& buffer)
    {
        if (buffer.size() <= kBufferBytes)
            return;
        m_discarded += buffer.size() - kBufferBytes;
        buffer.remove(0, buffer.size() - kBufferBytes);
    }

    void raiseOnComm(std::int16_t event)
    {
        m_commEvent = event;
        emit OnComm();
    }

    // A successful open, of a line with these facts.
    void noteOpened(const km::LineFacts& facts)
    {
        m_lineFacts = facts;
        ++m_openCount;
    }

private:
    std::int16_t m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_rThreshold = 0;
    std::int16_t m_commEvent = 0;
    km::LineFacts m_lineFacts;
    quint64 m_openCount = 0;
    qint64 m_discarded = 0;
};

// Parses "<baud>,N,8,1". Returns false for any other form; the line always runs 8N1.
bool ParseSettings(const QString& settings, qint32& baud);
