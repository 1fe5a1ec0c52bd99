#include "line/TcpTransport.h"

#include <QMetaObject>

#include <mutex>
#include <system_error>
#include <thread>

// The transport a connect thread reports to, while it still exists.
struct TcpTransport::Relay {
    std::mutex mutex;
    TcpTransport* owner = nullptr;
};

TcpTransport::TcpTransport(km::Framing framing, const QString& host, quint16 port, QObject* parent)
    : LineTransport(parent), m_framing(framing), m_host(host), m_port(port), m_relay(std::make_shared<Relay>())
{
    m_relay->owner = this;
    connect(&m_readable, &QSocketNotifier::activated, this, &TcpTransport::onReadable);
    connect(&m_writable, &QSocketNotifier::activated, this, &TcpTransport::onWritable);
}

TcpTransport::~TcpTransport()
{
    {
        const std::lock_guard<std::mutex> lock(m_relay->mutex);
        m_relay->owner = nullptr;
    }
    closeSocket();
}

km::LineFacts TcpTransport::facts() const
{
    km::LineFacts facts;
    facts.framing = m_framing;
    facts.network = kNetworkAllowance;
    return facts;
}

void TcpTransport::openLater(int baud, std::function<void(bool)> done)
{
    if (m_open || m_opening || baud <= 0) {
        done(false);
        return;
    }
    const quint64 attempt = ++m_attempt;
    m_opening = true;
    m_done = std::move(done);
    try {
        std::thread([relay = m_relay, host = m_host, port = m_port, attempt] {
            LineSocket::ConnectFailure failure = LineSocket::ConnectFailure::None;
            const LineSocket::Handle fd = LineSocket::Connect(host, port, QDeadlineTimer(kConnectTimeoutMs), &failure);
            const std::lock_guard<std::mutex> lock(relay->mutex);
            TcpTransport* owner = relay->owner;
            if (!owner) {
                LineSocket::Close(fd);
                return;
            }
            // Posted while the owner cannot go away; an owner gone before it runs drops it.
            QMetaObject::invokeMethod(
                owner, [owner, fd, attempt, failure] { owner->connectDecided(fd, attempt, failure); },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        m_opening = false;
        const std::function<void(bool)> told = std::move(m_done);
        m_done = nullptr;
        told(false);
    }
}

void TcpTransport::connectDecided(LineSocket::Handle fd, quint64 attempt, LineSocket::ConnectFailure failure)
{
    // An attempt given up since (closed, or opened another way) keeps nothing.
    if (attempt != m_attempt || !m_opening) {
        LineSocket::Close(fd);
        return;
    }
    m_opening = false;
    m_connectFailure = failure;
    const bool ok = fd != LineSocket::kNone;
    if (ok)
        adopt(fd);
    const std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(ok);
}

bool TcpTransport::open(int baud)
{
    if (m_open || baud <= 0)
        return false;
    if (m_opening) {
        // A blocking open gives up the one pending.
        m_opening = false;
        m_done = nullptr;
        ++m_attempt;
    }
    // A refused or unanswered connection is a port that cannot be opened.
    m_connectFailure = LineSocket::ConnectFailure::None;
    const LineSocket::Handle fd =
        LineSocket::Connect(m_host, m_port, QDeadlineTimer(kConnectTimeoutMs), &m_connectFailure);
    if (fd == LineSocket::kNone)
        return false;
    adopt(fd);
    return true;
}

void TcpTransport::adopt(LineSocket::Handle fd)
{
    m_fd = fd;
    ++m_connection;
    m_readable.setSocket(fd);
    m_writable.setSocket(fd);
    m_readable.setEnabled(true);
    m_open = true;
    m_ended = false;
    m_buffer.clear();
}

void TcpTransport::close()
{
    closeSocket();
    m_buffer.clear();
}

void TcpTransport::closeSocket()
{
    m_open = false;
    if (m_opening) {
        // A connect pending is given up: its `done` never runs.
        m_opening = false;
        m_done = nullptr;
        ++m_attempt;
    }
    if (m_fd != LineSocket::kNone) {
        // The notifiers let go of the descriptor before it is closed and its number can be reused.
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        LineSocket::Close(m_fd);
        m_fd = LineSocket::kNone;
    }
    m_ended = false;
    m_unsent.clear();
}

void TcpTransport::write(const QByteArray& bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    m_unsent += bytes;
    sendPending(); // on its way now rather than at the next turn of the event loop
}

void TcpTransport::sendPending()
{
    while (m_open && !m_unsent.isEmpty()) {
        const qint64 sent = LineSocket::Send(m_fd, m_unsent.constData(), m_unsent.size());
        if (sent == LineSocket::kWouldBlock) {
            m_writable.setEnabled(true);
            return;
        }
        if (sent == LineSocket::kLost) {
            // Told once the event loop turns: the caller of write() is in the middle of a request.
            m_ended = true;
            m_writable.setEnabled(false);
            QMetaObject::invokeMethod(this, &TcpTransport::onReadable, Qt::QueuedConnection);
            return;
        }
        m_unsent.remove(0, qsizetype(sent));
    }
    m_writable.setEnabled(false);
}

void TcpTransport::onWritable()
{
    if (m_open)
        sendPending();
}

QByteArray TcpTransport::readAll()
{
    readArrived();
    QByteArray taken;
    taken.swap(m_buffer);
    return taken;
}

qint64 TcpTransport::bytesAvailable() const
{
    return m_buffer.size() + (m_open ? LineSocket::Pending(m_fd) : 0);
}

void TcpTransport::onReadable()
{
    if (!m_open)
        return;
    const quint64 connection = m_connection;
    if (readArrived())
        emit readyRead();
    // The end of the connection comes after what was sent before it, and only once.
    if (m_open && m_connection == connection && m_ended) {
        readArrived();
        const QByteArray kept = m_buffer; // what came before the end is still the converter's
        closeSocket();
        m_buffer = kept;
        emit lost();
    }
}

bool TcpTransport::readArrived()
{
    if (!m_open || m_ended)
        return false;
    char chunk[4096];
    bool came = false;
    for (;;) {
        const qint64 got = LineSocket::Receive(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            m_buffer.append(chunk, qsizetype(got));
            bound(m_buffer); // a converter that floods the line costs no more than the newest replies' worth
            came = true;
            continue;
        }
        // Closed or reset: the descriptor stays readable, so the notifier reports the lost line at the
        // next turn of the event loop, never in the middle of a take.
        if (got == 0)
            m_ended = true;
        break;
    }
    return came;
}
