#include "line/LineExchange.h"

#include <algorithm>

namespace {

int CeilMs(std::chrono::microseconds t) { return int(std::chrono::ceil<std::chrono::milliseconds>(t).count()); }

constexpr std::uint8_t kWriteSingle = 0x06;

// Appends what fits of `bytes` below the bound; a line that babbles costs no more memory than a reply.
void AppendBounded(QByteArray& to, const QByteArray& bytes)
{
    const qsizetype room = km::kLongestExchange - to.size();
    if (room > 0)
        to += bytes.left(room);
}

} // namespace

LineExchange::LineExchange(SerialComponent* port, QObject* parent) : QObject(parent), m_port(port)
{
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        if (!m_outstanding)
            return;
        m_deadlinePassed = true;
        emit deadlinePassed();
    });
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gapTimer, &QTimer::timeout, this, &LineExchange::runQueued);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_quietTimer, &QTimer::timeout, this, &LineExchange::settle);
    // Work that waited for the open runs once it is decided, and finds the port open or closed.
    if (m_port)
        connect(m_port, &SerialComponent::openDecided, this, &LineExchange::runQueued);
}

void LineExchange::begin(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
                         std::chrono::microseconds turnaround, const QElapsedTimer& handedAt)
{
    m_outstanding = true;
    m_deadlinePassed = false;
    m_expected = expected;
    m_request = QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
    // The same write again would be answered with the very bytes: nothing tells the copies apart then.
    m_leftover = m_secondCopyDue == m_request ? QByteArray() : m_secondCopyDue;
    m_secondCopyDue.clear();
    m_received.clear();
    m_taken.clear();
    m_takenCount = 0;
    m_lateCount = 0;
    m_echoed = false;
    m_droppedFrame = false;
    const int wire = m_port ? m_port->wireBaud() : 0;
    m_wireCharacter = wire > 0 ? km::CharacterTime(wire) : std::chrono::microseconds{0};
    m_late.clear();
    m_lateAfter.reset();
    m_baud = baud > 0 ? baud : 9600;
    m_gapTimer.stop();
    m_deadlineMs = CeilMs(km::ReplyDeadline(m_baud, int(frame.size()), km::WholeLength(expected), turnaround));
    m_quietMs = std::max(CeilMs(turnaround), CeilMs(km::FrameSilence(m_baud)));
    if (handedAt.isValid())
        m_sent = handedAt;
    else
        m_sent.start();
    m_deadlineTimer.start(m_deadlineMs); // from now: the board never gets less than its allowance
}

km::ReplyVerdict LineExchange::add(const QByteArray& bytes)
{
    m_takenCount += bytes.size();
    AppendBounded(m_taken, bytes);
    AppendBounded(m_received, bytes);
    dropNonAnswers();
    return verdict();
}

bool LineExchange::mayBeEcho() const
{
    if (m_echoed || m_received.isEmpty())
        return false;
    // A write's single copy is the board's answer until a read has shown that the line echoes; only a
    // second copy behind it makes the first the adapter's.
    if (std::uint8_t(m_request[1]) == kWriteSingle && !m_lineEchoes)
        return m_received.size() > m_request.size() && m_received.startsWith(m_request);
    return m_request.startsWith(m_received.left(m_request.size()));
}

void LineExchange::dropNonAnswers()
{
    // The board's copy of the last write, which came after the adapter's copy had been taken for the
    // answer: it belongs to that write.
    if (!m_leftover.isEmpty() && !m_received.isEmpty()) {
        if (!m_leftover.startsWith(m_received.left(m_leftover.size())))
            m_leftover.clear();
        else if (m_received.size() >= m_leftover.size()) {
            m_received.remove(0, m_leftover.size());
            emit dropped(m_leftover, QStringLiteral("the last write's second copy"));
            m_leftover.clear();
        }
    }
    if (mayBeEcho() && m_received.size() >= m_request.size()) {
        m_received.remove(0, m_request.size());
        m_echoed = true;
        if (std::uint8_t(m_request[1]) != kWriteSingle)
            m_lineEchoes = true;
        emit dropped(m_request, QStringLiteral("echo"));
    }
    // A whole frame sooner than the request and that frame could have crossed the wire is an earlier
    // exchange's: a copy a converter sent again, or a reply later than the hold.
    if (m_wireCharacter.count() == 0 || m_received.isEmpty())
        return;
    const km::ReplyVerdict judged = verdict();
    if (judged.status == km::ReplyStatus::Incomplete)
        return;
    const auto elapsed = std::chrono::microseconds(m_sent.nsecsElapsed() / 1000);
    const int frameBytes = std::min<int>(int(m_received.size()), km::WholeLength(m_expected));
    const auto soonest = m_wireCharacter * (int(m_request.size()) + frameBytes);
    if (elapsed >= soonest)
        return;
    const QByteArray early = m_received;
    m_received.clear();
    m_droppedFrame = true;
    emit dropped(early, QStringLiteral("not this request's answer: whole %1 ms after the request, sooner than "
                                       "the line carries it (%2 ms)")
                            .arg(double(elapsed.count()) / 1000, 0, 'f', 1)
                            .arg(double(soonest.count()) / 1000, 0, 'f', 1));
}

km::ReplyVerdict LineExchange::verdict() const
{
    // While what came may still be the adapter's echo of the request, or the last write's second copy,
    // nothing is decided.
    const bool leftover = !m_leftover.isEmpty() && m_received.size() < m_leftover.size() &&
                          m_leftover.startsWith(m_received);
    if (leftover || (mayBeEcho() && m_received.size() < m_request.size())) {
        km::ReplyVerdict waiting;
        waiting.missing = int(m_request.size() - m_received.size());
        return waiting;
    }
    return km::JudgeReply(m_expected, reinterpret_cast<const std::uint8_t*>(m_received.constData()),
                          std::size_t(m_received.size()));
}

bool LineExchange::lateIsAnswer() const
{
    if (m_late.isEmpty())
        return false;
    QByteArray whole = m_received + m_late;
    // The late reply may come after the adapter's echo, or be the echo and then the answer.
    const bool echoDue = std::uint8_t(m_request[1]) != kWriteSingle || m_lineEchoes;
    if (!m_echoed && echoDue && whole.startsWith(m_request))
        whole.remove(0, m_request.size());
    return km::JudgeReply(m_expected, reinterpret_cast<const std::uint8_t*>(whole.constData()),
                          std::size_t(whole.size()))
        .ok();
}

km::ReplyVerdict LineExchange::takeFrom(SerialComponent& port)
{
    // No flush after the take: the driver may have queued the reply's next bytes a moment ago.
    const km::ReplyVerdict verdict = add(port.Input());
    m_takenCount += port.takeDiscarded();
    if (verdict.status == km::ReplyStatus::Incomplete)
        port.setRThreshold(verdict.missing);
    return verdict;
}

QByteArray LineExchange::takeUnasked(SerialComponent& port)
{
    const QByteArray bytes = port.Input();
    m_lateCount += m_settling ? port.takeDiscarded() : 0;
    if (!m_settling || bytes.isEmpty())
        return bytes;
    if (!m_lateAfter)
        m_lateAfter = std::chrono::milliseconds(m_sent.elapsed());
    m_lateCount += bytes.size();
    AppendBounded(m_late, bytes);
    // A late reply still coming holds the line on; a line that never falls silent, only up to the bound.
    const qint64 left = m_holdUntil - m_sent.elapsed();
    if (left <= 0)
        settle();
    else
        m_quietTimer.start(int(std::min<qint64>(m_quietMs, left)));
    return bytes;
}

void LineExchange::end()
{
    if (!m_outstanding)
        return;
    m_outstanding = false;
    m_deadlineTimer.stop();
    // The quiet rule. After a deadline passed without a whole reply, the board may still be answering:
    // its turnaround was longer than its allowance, or a converter held the reply back. The next request
    // goes out only once the line has been silent for that allowance (the response timeout: what
    // libmodbus waits before it flushes in its error recovery), the wait starting again at every late
    // byte so that a reply still coming is taken whole and never joins the next exchange. A line that
    // keeps babbling holds the requests back by at most one more allowance and one more deadline.
    //
    // The same after any frame that was not the answer (a bad CRC, a wrong station or length, a torn or
    // dropped frame): its tail may still be on its way, and a retry sent at once would take it in.
    const km::ReplyStatus status = verdict().status;
    // A write taken on its first copy, on a line not known to echo: if the adapter echoed, the board's
    // copy is still to come.
    if (status == km::ReplyStatus::Ok && std::uint8_t(m_request[1]) == kWriteSingle && !m_echoed && !m_lineEchoes)
        m_secondCopyDue = m_request;
    const bool missed = m_deadlinePassed && status == km::ReplyStatus::Incomplete;
    const bool badFrame = m_droppedFrame ||
                          (status != km::ReplyStatus::Ok && status != km::ReplyStatus::Exception &&
                           status != km::ReplyStatus::Incomplete);
    if ((missed || badFrame) && m_port && m_port->PortOpen()) {
        hold();
        return;
    }
    // The board must see the line silent for 3.5 characters before the next request begins.
    m_gapTimer.start(CeilMs(km::FrameSilence(m_baud)));
}

void LineExchange::hold()
{
    m_settling = true;
    m_holdUntil = m_sent.elapsed() + m_quietMs + m_deadlineMs;
    m_port->setRThreshold(1);
    m_quietTimer.start(m_quietMs);
}

void LineExchange::settle()
{
    if (!m_settling)
        return;
    m_quietTimer.stop();
    m_settling = false;
    emit settled();
    runQueued();
}

void LineExchange::whenFree(const QString& key, std::function<void()> work)
{
    if (m_running || !idle()) {
        if (!isQueued(key))
            m_queue.push_back({key, std::move(work)});
        return;
    }
    // A press made while this work shows a message box waits for it to finish, like one made while the
    // board answers.
    m_running = true;
    work();
    m_running = false;
    runQueued();
}

bool LineExchange::isQueued(const QString& key) const
{
    for (const Pending& p : m_queue)
        if (p.key == key)
            return true;
    return false;
}

void LineExchange::runQueued()
{
    // Each piece of work either sends (and the rest waits for that exchange to end) or refuses without
    // touching the line, and then the next one runs.
    if (m_running || m_gapTimer.isActive() || m_settling || (m_port && m_port->opening()))
        return;
    while (!m_outstanding && !m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        next.work();
        m_running = false;
    }
}
