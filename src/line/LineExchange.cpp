#include "line/LineExchange.h"

#include <algorithm>
#include <thread>

namespace {

QByteArray AsBytes(const km::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

LineExchange::LineExchange(SerialComponent* port, QObject* parent) : QObject(parent), m_port(port)
{
    m_clock.start();
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &LineExchange::onWake);
    // Work that waited for the open runs once it is decided, and finds the port open or closed.
    if (m_port)
        connect(m_port, &SerialComponent::openDecided, this, &LineExchange::runQueued);
}

km::ExchangeEngine::Time LineExchange::now() const
{
    return m_clockOf ? m_clockOf() : km::ExchangeEngine::Time(m_clock.nsecsElapsed() / 1000);
}

void LineExchange::adoptLine()
{
    // A line opened since the last request is a new line: its echo and timing are learnt afresh.
    if (m_port->openCount() == m_openCount)
        return;
    m_openCount = m_port->openCount();
    m_engine.setLine(m_port->lineFacts());
}

bool LineExchange::send(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud)
{
    return send(frame, expected, baud, m_boardTurnaround + networkShare());
}

bool LineExchange::send(const km::RequestFrame& frame, const km::ExpectedReply& expected, int baud,
                        std::chrono::microseconds turnaround)
{
    if (!m_port || !m_port->PortOpen())
        return false;
    adoptLine();
    // What an earlier exchange left is taken, as bytes nobody asked for: never joined to this answer.
    const QByteArray left = m_port->Input();
    if (!left.isEmpty())
        apply(m_engine.bytes(reinterpret_cast<const std::uint8_t*>(left.constData()), std::size_t(left.size()), now()),
              false);
    m_port->takeDiscarded();
    // A sweep's next probe may give up a hold (whenFreeFor): a late answer that came meanwhile still
    // tells that its station is there.
    if (m_engine.heldForALateAnswer()) {
        emit found({km::Heard::Late, m_engine.outcome().late, "the answer to the request before, late",
                    int(m_engine.request()[0])});
    }

    if (!m_ownsThreshold)
        m_userThreshold = m_port->RThreshold();
    const km::Bytes wire = m_engine.handOver(frame, expected, {baud, turnaround}, now());
    m_port->setOutput(AsBytes(wire));
    if (!m_port->PortOpen()) {
        // The adapter vanished as the frame went out.
        apply(m_engine.lineLost(now()), false);
        return false;
    }
    m_engine.handedOver(now());
    // The answer is taken from the event loop, so the threshold armed now is in place before any of it.
    m_ownsThreshold = true;
    rearm();
    return true;
}

LineExchange::Taken LineExchange::take()
{
    Taken taken;
    if (!m_port)
        return taken;
    const QByteArray bytes = m_port->Input();
    m_engine.discarded(m_port->takeDiscarded());
    if (bytes.isEmpty()) {
        rearm();
        return taken;
    }
    const km::ExchangeEngine::Step step =
        m_engine.bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), now());
    taken.countsEvent = step.countsEvent;
    taken.decided = step.decided;
    taken.shownChanged = step.shownChanged;
    apply(step, false);
    return taken;
}

bool LineExchange::lineLost()
{
    bool decided = false;
    if (m_port) {
        // What came before the line went away is still the board's.
        const QByteArray kept = m_port->Input();
        if (!kept.isEmpty()) {
            const km::ExchangeEngine::Step step = m_engine.bytes(
                reinterpret_cast<const std::uint8_t*>(kept.constData()), std::size_t(kept.size()), now());
            decided = step.decided;
            apply(step, false);
        }
    }
    const km::ExchangeEngine::Step step = m_engine.lineLost(now());
    apply(step, false);
    return decided || step.decided;
}

bool LineExchange::lineFree() const
{
    if (m_engine.isFree())
        return true;
    const std::optional<km::ExchangeEngine::Time> gapEnd = m_engine.nextWake();
    return m_engine.phase() == km::ExchangeEngine::Phase::Gap && gapEnd && now() >= *gapEnd;
}

void LineExchange::catchUp()
{
    if (m_engine.phase() == km::ExchangeEngine::Phase::Gap && lineFree())
        apply(m_engine.tick(now()), true);
}

void LineExchange::onWake()
{
    // The frame silence is waited for to the microsecond: the timer rounds to milliseconds, and a poll at
    // full speed would lose most of one at every exchange. Only on our own clock: a clock set from
    // outside moves when its owner moves it, never while we wait.
    if (!m_clockOf && m_engine.phase() == km::ExchangeEngine::Phase::Gap) {
        const std::optional<km::ExchangeEngine::Time> gapEnd = m_engine.nextWake();
        if (gapEnd && *gapEnd - now() < std::chrono::milliseconds(2))
            while (now() < *gapEnd)
                std::this_thread::yield();
    }
    // What came below the threshold is judged at the deadline with everything else.
    if (m_port && m_port->PortOpen() && m_engine.outstanding()) {
        const QByteArray bytes = m_port->Input();
        m_engine.discarded(m_port->takeDiscarded());
        if (!bytes.isEmpty())
            apply(m_engine.bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 std::size_t(bytes.size()), now()),
                  true);
    }
    apply(m_engine.tick(now()), true);
    runQueued();
}

void LineExchange::apply(const km::ExchangeEngine::Step& step, bool announceDecided)
{
    for (const km::Finding& finding : step.findings)
        emit found(finding);
    // A hold on a port that has closed waits for nothing: no late byte can come.
    if (step.decided && m_engine.holding() && m_port && !m_port->PortOpen())
        m_engine.lineLost(now());
    if (step.decided && announceDecided)
        emit decided();
    if (step.freed)
        emit freed();
    rearm();
}

void LineExchange::rearm()
{
    if (m_port && m_ownsThreshold) {
        const int want = m_engine.wantBytes(m_exceptionsEarly);
        if (want > 0) {
            if (m_port->RThreshold() != want)
                m_port->setRThreshold(want);
        } else {
            m_ownsThreshold = false;
            if (m_port->RThreshold() != m_userThreshold)
                m_port->setRThreshold(m_userThreshold);
        }
    }
    const std::optional<km::ExchangeEngine::Time> wake = m_engine.nextWake();
    const bool gap = m_engine.phase() == km::ExchangeEngine::Phase::Gap;
    if (wake && gap && m_queue.empty()) {
        m_wake.stop(); // the silence ends by itself; work that asks for the line looks at it
    } else if (wake) {
        // A timer already set for the same moment stays: set again, it would round the rest up once more.
        if (m_wake.isActive() && m_wakeAt == *wake)
            return;
        m_wakeAt = *wake;
        // The silence's timer is set short of it, and the rest waited out to the microsecond (onWake).
        const auto left = *wake - now();
        const qint64 ms = gap ? std::chrono::floor<std::chrono::milliseconds>(left).count()
                              : std::chrono::ceil<std::chrono::milliseconds>(left).count();
        m_wake.start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
    } else if (!m_queue.empty() && m_engine.isFree()) {
        m_wakeAt = now();
        m_wake.start(0); // queued work runs from the event loop, after whoever decided has acted
    } else {
        m_wake.stop();
    }
}

QByteArray LineExchange::shown() const { return AsBytes(m_engine.shown()); }

QByteArray LineExchange::reply() const { return AsBytes(m_engine.outcome().reply); }

std::chrono::milliseconds LineExchange::deadline() const
{
    return std::chrono::ceil<std::chrono::milliseconds>(m_engine.deadlineDuration());
}

void LineExchange::whenFree(const QString& key, std::function<void()> work)
{
    catchUp();
    if (m_running || !idle()) {
        if (!isQueued(key))
            m_queue.push_back({key, std::move(work)});
        rearm();
        return;
    }
    // A press made while this work shows a message box waits for it to finish, like one made while the
    // board answers.
    m_running = true;
    work();
    m_running = false;
    runQueued();
}

void LineExchange::whenFreeFor(const km::RequestFrame& next, int baud, const QString& key, std::function<void()> work)
{
    catchUp();
    if (!m_running && m_queue.empty() && !(m_port && m_port->opening()) && m_engine.mayHandOver(next, baud) &&
        !m_engine.isFree()) {
        m_running = true;
        work();
        m_running = false;
        runQueued();
        return;
    }
    whenFree(key, std::move(work));
}

bool LineExchange::isQueued(const QString& key) const
{
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Pending& p) { return p.key == key; });
}

void LineExchange::runQueued()
{
    // Each piece of work either sends (and the rest waits for that exchange to end) or refuses without
    // touching the line, and then the next one runs.
    if (m_running || !m_engine.isFree() || (m_port && m_port->opening()))
        return;
    while (m_engine.isFree() && !m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        next.work();
        m_running = false;
    }
}
