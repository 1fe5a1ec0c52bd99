#include "line/TcpLineComm.h"

#include "protocol/RequestFrame.h"

#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// MBAP header: transaction id, protocol id (0 for Modbus), length of what follows (unit id and PDU),
// unit id; all two-byte fields high byte first.
constexpr int kMbapHeader = 7;
constexpr int kCrcBytes = 2;
constexpr int kLongestLength = 254; // unit id and a PDU of at most 253 bytes

quint16 Word(const QByteArray& bytes, int at)
{
    return quint16(std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]));
}

void AppendWord(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

QString Hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

// The component a connect thread reports to, while it still exists.
struct TcpLineComm::Relay {
    std::mutex mutex;
    TcpLineComm* owner = nullptr;
};

TcpLineComm::TcpLineComm(Framing framing, const QString& host, quint16 port, QObject* parent)
    : SerialComponent(parent), m_framing(framing), m_host(host), m_port(port), m_relay(std::make_shared<Relay>())
{
    m_relay->owner = this;
    connect(&m_readable, &QSocketNotifier::activated, this, &TcpLineComm::onReadable);
    connect(&m_writable, &QSocketNotifier::activated, this, &TcpLineComm::onWritable);
}

TcpLineComm::~TcpLineComm()
{
    {
        const std::lock_guard<std::mutex> lock(m_relay->mutex);
        m_relay->owner = nullptr;
    }
    closeSocket();
}

void TcpLineComm::openLater(std::function<void(bool)> done)
{
    qint32 baud = 0;
    if (m_open || m_opening || !ParseSettings(Settings(), baud)) {
        done(false);
        emit openDecided(false);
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
            TcpLineComm* owner = relay->owner;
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
        m_done = nullptr;
        done(false);
        emit openDecided(false);
    }
}

void TcpLineComm::connectDecided(LineSocket::Handle fd, quint64 attempt, LineSocket::ConnectFailure failure)
{
    // An attempt given up since (closed, or opened another way) keeps nothing.
    if (attempt != m_attempt || !m_opening) {
        LineSocket::Close(fd);
        return;
    }
    m_opening = false;
    m_connectFailure = failure;
    const bool ok = fd != LineSocket::kNone;
    if (ok) {
        adopt(fd);
        m_expected.reset();
    }
    const std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(ok);
    emit openDecided(ok);
}

bool TcpLineComm::setPortOpen(bool open)
{
    if (!open) {
        closeSocket();
        return true;
    }
    if (m_open)
        return false;
    if (m_opening) {
        // A blocking open gives up the one pending.
        m_opening = false;
        m_done = nullptr;
        ++m_attempt;
    }
    qint32 baud = 0;
    if (!ParseSettings(Settings(), baud))
        return false;

    // A refused or unanswered connection is a port that cannot be opened; the errors on the way are no
    // communication events.
    if (!connectSocket()) {
        closeSocket();
        return false;
    }
    m_expected.reset();
    return true;
}

bool TcpLineComm::connectSocket()
{
    m_connectFailure = LineSocket::ConnectFailure::None;
    const LineSocket::Handle fd =
        LineSocket::Connect(m_host, m_port, QDeadlineTimer(kConnectTimeoutMs), &m_connectFailure);
    if (fd == LineSocket::kNone)
        return false;
    adopt(fd);
    return true;
}

void TcpLineComm::adopt(LineSocket::Handle fd)
{
    m_fd = fd;
    ++m_connection;
    m_readable.setSocket(fd);
    m_writable.setSocket(fd);
    m_readable.setEnabled(true);
    m_open = true;
    m_buffer.clear();
    m_raw.clear();
}

void TcpLineComm::reconnect()
{
    // A stream out of step cannot be framed again from inside: as a Modbus TCP master does, start a new
    // connection. The request outstanding stays unanswered; its answer was on the old one. The new
    // connection is made as openLater() makes one, so the window is never held up by it; work that needs
    // the line waits for it meanwhile.
    closeSocket();
    ++m_reconnects;
    openLater([this](bool ok) {
        if (!ok)
            raiseOnComm(comEventDeviceLost);
    });
}

void TcpLineComm::closeSocket()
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
    m_buffer.clear();
    m_raw.clear();
    m_expected.reset();
}

void TcpLineComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    readArrived();
    m_buffer.clear();
    // A Modbus TCP reply in part is kept: its length field frames the stream, and once whole its
    // transaction id tells it is no answer to a later request.
}

int TcpLineComm::InBufferCount() const
{
    // RTU bytes the socket holds count as received; a Modbus TCP reply counts once it is whole and judged
    // to be the answer.
    const int waiting = m_open && m_framing == Framing::Rtu ? LineSocket::Pending(m_fd) : 0;
    return int(m_buffer.size()) + waiting;
}

void TcpLineComm::setOutBufferCount(int) {}

void TcpLineComm::setOutput(const QByteArray& bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    if (m_framing == Framing::Rtu || bytes.size() != int(km::RequestFrame().size())) {
        m_unsent += bytes;
    } else {
        km::RequestFrame frame{};
        std::copy(bytes.begin(), bytes.end(), frame.begin());
        m_expected = km::ReplyTo(frame);
        m_answered = false;
        ++m_transaction;
        const QByteArray pdu = bytes.mid(1, bytes.size() - 1 - kCrcBytes);
        QByteArray adu;
        AppendWord(adu, m_transaction);
        AppendWord(adu, 0);
        AppendWord(adu, quint16(pdu.size() + 1));
        adu.append(bytes[0]); // the station is the unit id
        adu.append(pdu);
        m_unsent += adu;
    }
    sendPending(); // on its way now rather than at the next turn of the event loop
}

void TcpLineComm::sendPending()
{
    while (m_open && !m_unsent.isEmpty()) {
        const qint64 sent = LineSocket::Send(m_fd, m_unsent.constData(), m_unsent.size());
        if (sent == LineSocket::kWouldBlock) {
            m_writable.setEnabled(true);
            return;
        }
        if (sent == LineSocket::kLost) {
            onLost();
            return;
        }
        m_unsent.remove(0, qsizetype(sent));
    }
    m_writable.setEnabled(false);
}

void TcpLineComm::onWritable()
{
    if (m_open)
        sendPending();
}

QByteArray TcpLineComm::Input()
{
    readArrived();
    QByteArray taken;
    taken.swap(m_buffer);
    return taken;
}

void TcpLineComm::onReadable()
{
    if (!m_open)
        return;
    const quint64 connection = m_connection;
    if (readArrived() && RThreshold() > 0 && m_buffer.size() >= RThreshold())
        raiseOnComm(comEvReceive);
    // The end of the connection comes after what was sent before it, and only once.
    if (m_open && m_connection == connection && m_ended)
        onLost();
}

bool TcpLineComm::readArrived()
{
    if (!m_open || m_ended)
        return false;
    QByteArray arrived;
    char chunk[4096];
    for (;;) {
        const qint64 got = LineSocket::Receive(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            arrived.append(chunk, qsizetype(got));
            // A converter that floods the line costs no more memory than the newest replies' worth.
            if (m_framing == Framing::Rtu)
                bound(arrived);
            continue;
        }
        // Closed or reset: the descriptor stays readable, so the notifier reports the lost line at the
        // next turn of the event loop, never in the middle of a take.
        if (got == 0)
            m_ended = true;
        break;
    }
    if (arrived.isEmpty())
        return false;
    if (m_framing == Framing::Rtu) {
        m_buffer += arrived;
        bound(m_buffer);
    } else {
        m_raw += arrived;
        takeAdus();
    }
    return true;
}

void TcpLineComm::takeAdus()
{
    while (m_open && m_raw.size() >= kMbapHeader) {
        const int length = Word(m_raw, 4);
        const QString framing = framingError(m_raw);
        if (!framing.isEmpty()) {
            // Not a header this stream can be framed by: nothing after it can be trusted either.
            const QByteArray junk = m_raw;
            m_raw.clear();
            ++m_nonAnswers;
            emit nonAnswer(junk, framing + QStringLiteral("; the connection is made again"));
            reconnect();
            return;
        }
        const int whole = 6 + length;
        if (m_raw.size() < whole)
            return;
        const QByteArray adu = m_raw.left(whole);
        m_raw.remove(0, whole);
        const QString why = refusal(adu);
        if (!why.isEmpty()) {
            ++m_nonAnswers;
            emit nonAnswer(adu, why);
            continue;
        }
        m_answered = true;
        QByteArray rtu = adu.mid(6); // unit id and PDU: the RTU frame without its CRC
        std::int32_t low = 0;
        std::uint8_t high = 0;
        km::Crc16(reinterpret_cast<const std::uint8_t*>(rtu.constData()), std::int16_t(rtu.size() - 1), low, high);
        rtu.append(char(low));
        rtu.append(char(high));
        m_buffer += rtu;
    }
}

QString TcpLineComm::framingError(const QByteArray& header) const
{
    const int protocol = Word(header, 2);
    const int length = Word(header, 4);
    if (protocol != 0)
        return QStringLiteral("protocol id %1, not 0").arg(protocol);
    if (length < 2 || length > kLongestLength)
        return QStringLiteral("length %1, no Modbus TCP frame has it").arg(length);
    // The answer to the request outstanding has one length, or an exception's: any other in its header
    // means the stream is out of step.
    if (m_expected && !m_answered && Word(header, 0) == m_transaction) {
        const int answerLength = km::WholeLength(*m_expected) - kCrcBytes;
        const int exceptionLength = km::kExceptionReplyLength - kCrcBytes;
        if (length != answerLength && length != exceptionLength)
            return QStringLiteral("length %1, not %2").arg(length).arg(answerLength);
    }
    return QString();
}

QString TcpLineComm::refusal(const QByteArray& adu) const
{
    if (!m_expected)
        return QStringLiteral("no request outstanding");
    const quint16 transaction = Word(adu, 0);
    if (transaction != m_transaction)
        return QStringLiteral("transaction %1, not %2").arg(Hex4(transaction), Hex4(m_transaction));
    if (m_answered)
        return QStringLiteral("transaction %1 answered already").arg(Hex4(transaction));
    const std::uint8_t unit = std::uint8_t(adu[6]);
    // Its length was judged with its header (framingError): another than the answer's closes the stream.
    if (!km::StationMatches(*m_expected, unit))
        return QStringLiteral("unit %1, not %2").arg(unit).arg(m_expected->station);
    return QString();
}

void TcpLineComm::onLost()
{
    if (!m_open)
        return;
    // What came before the connection closed is still the converter's: keep it for the exchange.
    readArrived();
    const QByteArray kept = m_buffer;
    closeSocket();
    m_buffer = kept;
    raiseOnComm(comEventDeviceLost);
}
