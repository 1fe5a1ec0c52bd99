#pragma once

#include "protocol/LineFacts.h"
#include "protocol/RequestFrame.h"

#include <QByteArray>
#include <QObject>

#include <functional>

// One way to reach the line, in Qt's idiom: open, write, read what came, a signal when something
// arrives, a signal when the line goes away. A serial device (posix/, windows/) or a TCP connection to a
// converter (TcpTransport). The serial component above it (LineComm) keeps the receive buffer and the
// threshold; the exchange above that judges what came. A transport knows nothing of frames.
class LineTransport : public QObject
{
    Q_OBJECT

public:
    // Line errors the driver reports, which the serial component passes on as its non-receive events.
    enum class Notice { Break, Framing, Overrun, Parity, IoError };

    using QObject::QObject;
    ~LineTransport() override = default;

    // Opens at `baud` (8N1); false when it cannot (no such device, held by another program, refused).
    virtual bool open(int baud) = 0;
    // Opens without holding the caller up: `done` runs with the result once it is decided, at once for a
    // serial device, from the event loop for a connection that may take seconds. close() meanwhile gives
    // the open up, and `done` then never runs.
    virtual void openLater(int baud, std::function<void(bool)> done) { done(open(baud)); }
    virtual bool opening() const { return false; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Sends the bytes unchanged; ignored while closed.
    virtual void write(const QByteArray& bytes) = 0;
    // Takes everything that came, in order; never a flush, which would also drop bytes the driver queued a
    // moment ago.
    virtual QByteArray readAll() = 0;
    // Bytes that came and are not taken yet.
    virtual qint64 bytesAvailable() const = 0;
    // Drops what was not sent yet of an earlier write.
    virtual void discardOutput() {}
    // A hint: readyRead() need not come before `count` bytes are in (the serial line hands it to the tty,
    // so the process wakes once a reply rather than once a byte).
    virtual void setWakeCount(int count) { Q_UNUSED(count) }

    // What this line is: its framing and the timing it can vouch for.
    virtual km::LineFacts facts() const = 0;

    // What a transport holds between two takes: more than one exchange can owe is noise, and only the
    // newest of it is kept, so that a line that floods costs bounded memory.
    static constexpr int kHeldBytes = 2 * km::kLongestExchange;
    // How many bytes were let go of that way since the last call, so that a report can count them.
    qint64 takeDiscarded()
    {
        const qint64 n = m_discarded;
        m_discarded = 0;
        return n;
    }

signals:
    void readyRead();
    // The device vanished or the connection ended: the transport has closed. What came before is still
    // taken by readAll().
    void lost();
    void notice(LineTransport::Notice notice);

protected:
    // Keeps the newest kHeldBytes of `buffer`, counting what it drops.
    void bound(QByteArray& buffer)
    {
        if (buffer.size() <= kHeldBytes)
            return;
        m_discarded += buffer.size() - kHeldBytes;
        buffer.remove(0, buffer.size() - kHeldBytes);
    }

private:
    qint64 m_discarded = 0;
};
