#include "line/LineExchange.h"

#include <chrono>

namespace {

int CeilMs(std::chrono::microseconds t) { return int(std::chrono::ceil<std::chrono::milliseconds>(t).count()); }

} // namespace

LineExchange::LineExchange(QObject* parent) : QObject(parent)
{
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        if (m_outstanding)
            emit deadlinePassed();
    });
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gapTimer, &QTimer::timeout, this, &LineExchange::runQueued);
}

void LineExchange::begin(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
                         std::chrono::microseconds turnaround)
{
    m_outstanding = true;
    m_expected = expected;
    m_received.clear();
    m_baud = baud > 0 ? baud : 9600;
    m_gapTimer.stop();
    m_deadlineTimer.start(
        CeilMs(km::ReplyDeadline(m_baud, int(frame.size()), km::WholeLength(expected), turnaround)));
}

km::ReplyVerdict LineExchange::add(const QByteArray& bytes)
{
    m_received += bytes;
    return verdict();
}

km::ReplyVerdict LineExchange::verdict() const
{
    return km::JudgeReply(m_expected, reinterpret_cast<const std::uint8_t*>(m_received.constData()),
                          std::size_t(m_received.size()));
}

km::ReplyVerdict LineExchange::takeFrom(SerialComponent& port)
{
    const km::ReplyVerdict verdict = add(port.Input());
    port.setInBufferCount(0);
    if (verdict.status == km::ReplyStatus::Incomplete)
        port.setRThreshold(verdict.missing);
    return verdict;
}

void LineExchange::end()
{
    if (!m_outstanding)
        return;
    m_outstanding = false;
    m_deadlineTimer.stop();
    // The board must see the line silent for 3.5 characters before the next request begins.
    m_gapTimer.start(CeilMs(km::FrameSilence(m_baud)));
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
    if (m_running || m_gapTimer.isActive())
        return;
    while (!m_outstanding && !m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        next.work();
        m_running = false;
    }
}
