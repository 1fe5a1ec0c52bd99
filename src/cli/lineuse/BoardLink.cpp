#include "cli/lineuse/BoardLink.h"

#include "cli/system/Console.h"
#include "cli/system/StopSignal.h"

#include <QEventLoop>

#include <algorithm>

namespace {

QByteArray AsBytes(const km::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

BoardLink::BoardLink(const LineOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    m_port.setPortName(m_options.port);
    // While the command runs a COM name names what it named first, or nothing: never the wrong device.
    m_port.setComNamingKept(true);
    m_started.start();
    connect(&m_exchange, &LineExchange::found, this, &BoardLink::onFound);
    // A board that refuses a read says so at once, not at the deadline.
    m_exchange.setExceptionsEarly(true);
}

bool BoardLink::stopAsked() const { return m_stop && m_stop->requested(); }

bool BoardLink::open(int baud)
{
    if (m_port.PortOpen() && baud == m_baud)
        return true;
    close();
    m_port.setSettings(QStringLiteral("%1,N,8,1").arg(baud));
    m_baud = baud;
    if (stopAsked())
        return false;
    // A connect to a converter may take seconds: the event loop runs meanwhile, so Ctrl-C is taken.
    bool decided = false;
    bool opened = false;
    QEventLoop loop;
    if (m_stop)
        connect(m_stop, &StopSignal::stopRequested, &loop, [&] {
            m_port.setPortOpen(false); // gives the connect up; it is decided as closed
        });
    m_port.openLater([&](bool ok) {
        decided = true;
        opened = ok;
        loop.quit();
    });
    if (!decided && m_port.opening()) {
        connect(&m_port, &SerialComponent::openDecided, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return opened && m_port.PortOpen();
}

void BoardLink::close()
{
    m_exchange.clearQueue();
    m_port.setPortOpen(false);
}

void BoardLink::useDevice(const QString& path)
{
    m_options.port = path;
    m_port.setPortName(path);
}

QString BoardLink::portName() const
{
    return m_port.targetText().isEmpty() ? m_options.port : m_port.targetText();
}

QString BoardLink::lineText() const
{
    // Built by concatenation: a port name may hold a "%1" of its own.
    if (throughConverter())
        return portName();
    return portName() + QStringLiteral(" at ") + QString::number(m_baud) + QStringLiteral(" baud");
}

QString BoardLink::device() const { return m_port.device(); }

std::chrono::microseconds BoardLink::withNetwork(std::chrono::microseconds turnaround) const
{
    return turnaround + m_exchange.networkShare();
}

BoardAnswer BoardLink::ask(const km::RequestHeader& header)
{
    // A --timeout given is the whole allowance, the network's share included.
    return askWith(header, m_options.timeoutGiven ? m_options.turnaround : withNetwork(m_options.turnaround),
                   m_options.retries);
}

BoardAnswer BoardLink::ask(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries)
{
    return askWith(header, withNetwork(turnaround), retries);
}

void BoardLink::trace(double atMs, const char* direction, const QByteArray& bytes, const QString& verdict,
                      qint64 more)
{
    if (!m_options.trace)
        return;
    const QString hex =
        bytes.isEmpty()
            ? QStringLiteral("(nothing)")
            : QString::fromStdString(km::ShownReply(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    std::size_t(bytes.size()), std::size_t(more)))
                  .mid(1);
    Console::note(QStringLiteral("%1 %2 %3%4")
                      .arg(atMs, 10, 'f', 2)
                      .arg(QString::fromLatin1(direction), hex,
                           verdict.isEmpty() ? QString() : QStringLiteral("  ") + verdict));
}

void BoardLink::onFound(const km::Finding& finding)
{
    const QString why = QString::fromStdString(finding.why);
    if (!m_asking && finding.heard == km::Heard::Late && finding.station >= 0 &&
        std::find(m_lateSeen.begin(), m_lateSeen.end(), finding.station) == m_lateSeen.end())
        m_lateSeen.push_back(finding.station);
    if (m_asking) {
        switch (finding.heard) {
        case km::Heard::Late:
            if (finding.station >= 0 &&
                std::find(m_asking->lateStations.begin(), m_asking->lateStations.end(), finding.station) ==
                    m_asking->lateStations.end())
                m_asking->lateStations.push_back(finding.station);
            m_asking->refusal = why;
            m_asking->refusedBytes = AsBytes(finding.bytes);
            break;
        case km::Heard::Stray:
        case km::Heard::TooSoon:
            m_asking->refusal = why;
            m_asking->refusedBytes = AsBytes(finding.bytes);
            break;
        default:
            break;
        }
    }
    if (finding.heard == km::Heard::Learnt) {
        // Said once a line, on the trace: the verdicts that follow rest on it.
        if (m_options.trace)
            Console::note(QStringLiteral("%1 line: %2").arg(elapsedMs(), 10, 'f', 2).arg(why));
        return;
    }
    trace(elapsedMs(), "<-", AsBytes(finding.bytes), why);
}

void BoardLink::traceAnswer(double atMs, const BoardAnswer& answer)
{
    // The verdict on what came by the deadline; a late reply gets a line of its own, at its own time.
    if (!m_options.trace)
        return;
    trace(atMs, "<-", answer.bytes,
          answer.portLost && answer.bytes.isEmpty()
              ? QStringLiteral("line lost")
              : QString::fromStdString(km::StatusWord(answer.verdict, std::size_t(answer.bytes.size()))),
          answer.bytesBeyond);
    if (answer.late())
        trace(double(answer.lateAfter->count()) + m_sentAtMs, "<-", answer.lateBytes,
              QStringLiteral("late (%1 ms after the request, deadline %2 ms)")
                  .arg(answer.lateAfter->count())
                  .arg(answer.deadline.count()),
              answer.lateBeyond);
    else if (answer.noiseAfter())
        trace(double(answer.lateAfter->count()) + m_sentAtMs, "<-", answer.lateBytes,
              answer.verdict.status == km::ReplyStatus::OutOfStep
                  ? QStringLiteral("right behind the answer (%1 ms after the request); the line was held until "
                                   "it fell silent")
                        .arg(answer.lateAfter->count())
                  : QStringLiteral("no reply (%1 ms after the request; the line was held until it fell silent)")
                        .arg(answer.lateAfter->count()),
              answer.lateBeyond);
}

BoardAnswer BoardLink::askWith(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries)
{
    const km::RequestFrame frame = km::CompleteFrame(header);
    BoardAnswer answer;
    for (int attempt = 1; attempt <= 1 + retries; ++attempt) {
        answer = once(frame, turnaround);
        answer.attempts = attempt;
        if (answer.ok() || answer.portLost || answer.verdict.status == km::ReplyStatus::Exception)
            break;
        if (stopAsked())
            break;
    }
    return answer;
}

BoardAnswer BoardLink::once(const km::RequestFrame& frame, std::chrono::microseconds turnaround)
{
    BoardAnswer answer;
    if (!m_port.PortOpen()) {
        answer.portLost = true;
        return answer;
    }
    const km::ExpectedReply expected = km::ReplyTo(frame);
    m_lastStation = frame[0];
    QEventLoop loop;
    bool decided = false;
    bool sent = false;
    double concludedAt = 0;
    const auto conclude = [&] {
        if (decided)
            return;
        decided = true;
        concludedAt = elapsedMs();
        loop.quit();
    };

    m_asking = &answer;
    connect(&m_port, &SerialComponent::OnComm, &loop, [&] {
        if (m_port.CommEvent() == SerialComponent::comEventDeviceLost) {
            answer.portLost = true;
            if (sent)
                m_exchange.lineLost();
            conclude();
        } else if (m_port.CommEvent() == SerialComponent::comEvReceive && sent) {
            if (m_exchange.take().decided)
                conclude();
        }
    });
    connect(&m_exchange, &LineExchange::decided, &loop, conclude);

    // The line must have been silent for 3.5 characters since the last exchange (or the hold after a
    // missed one be over); the exchange runs the send once it is.
    const auto send = [&] {
        m_sentAtMs = elapsedMs();
        trace(m_sentAtMs, "->", QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())), QString());
        sent = m_exchange.send(frame, expected, m_baud, turnaround);
        if (!sent) {
            answer.portLost = true;
            conclude();
        }
    };
    if (m_sweeping)
        m_exchange.whenFreeFor(frame, m_baud, QStringLiteral("request"), send);
    else
        m_exchange.whenFree(QStringLiteral("request"), send);
    if (!decided)
        loop.exec();
    // A send still waiting for the line refers to this call's frame and answer: it must never run later.
    m_exchange.clearQueue();
    disconnect(&m_port, nullptr, &loop, nullptr);
    if (sent) {
        const km::Outcome& outcome = m_exchange.outcome();
        answer.verdict = outcome.verdict;
        answer.bytes = AsBytes(outcome.reply);
        answer.echoed = outcome.echoed;
        answer.onlyCopy = outcome.onlyCopy;
        answer.bytesBeyond = outcome.beyond;
        if (outcome.heard == km::Heard::Answer || outcome.heard == km::Heard::Bad) {
            answer.refusal.clear(); // the frame judged speaks for itself
            answer.refusedBytes.clear();
        }
        // A write of which one copy came back and no more: why it is not the board's answer.
        if (answer.onlyCopy && !answer.ok())
            answer.refusal = QString::fromStdString(outcome.why);
        settle(answer);
    }
    m_asking = nullptr;
    traceAnswer(concludedAt, answer);
    return answer;
}

void BoardLink::waitOutHold(bool stopEndsIt)
{
    // What comes meanwhile is taken: late, it is shown in the answer and never joins the next request's.
    QEventLoop loop;
    connect(&m_port, &SerialComponent::OnComm, &loop, [&] {
        if (m_port.CommEvent() == SerialComponent::comEvReceive)
            m_exchange.take();
        else if (m_port.CommEvent() == SerialComponent::comEventDeviceLost)
            m_exchange.lineLost();
    });
    connect(&m_exchange, &LineExchange::freed, &loop, &QEventLoop::quit);
    if (stopEndsIt && m_stop)
        connect(m_stop, &StopSignal::stopRequested, &loop, &QEventLoop::quit);
    if (m_exchange.holding())
        loop.exec();
}

std::vector<int> BoardLink::finish()
{
    // The last request's hold is waited out, so that what comes late is seen; so, through a Modbus TCP
    // gateway, is every earlier request's answer that comes meanwhile.
    if (m_exchange.holding()) {
        waitOutHold(true);
        // On an RTU line the last request's late answer is kept in its outcome, not told apart: its
        // station is there all the same.
        const km::Outcome& last = m_exchange.outcome();
        if (last.lateAfter && last.lateIsAnswer &&
            std::find(m_lateSeen.begin(), m_lateSeen.end(), m_lastStation) == m_lateSeen.end())
            m_lateSeen.push_back(m_lastStation);
    }
    std::vector<int> seen;
    seen.swap(m_lateSeen);
    return seen;
}

void BoardLink::settle(BoardAnswer& answer)
{
    // After a missed deadline the exchange holds the line until it is silent: a reply that comes now is
    // late, shown in the answer, and the next request cannot take it for its own. A sweep's silent miss is
    // not waited out here: its next probe goes to another station (LineExchange::whenFreeFor).
    if (m_exchange.holding() && !(m_sweeping && m_exchange.heldAfterSilentMiss()))
        waitOutHold(false);
    const km::Outcome& outcome = m_exchange.outcome();
    if (outcome.lateAfter) {
        answer.lateAfter = std::chrono::duration_cast<std::chrono::milliseconds>(*outcome.lateAfter);
        answer.lateBytes = AsBytes(outcome.late);
        answer.deadline = std::chrono::ceil<std::chrono::milliseconds>(outcome.deadline);
        answer.lateIsAnswer = outcome.lateIsAnswer;
        answer.lateBeyond = outcome.lateBeyond;
    }
}
