#include "cli/BoardLink.h"

#include "cli/Console.h"
#include "line/ComName.h"

#include <QEventLoop>

#include <algorithm>

BoardLink::BoardLink(const LineOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    m_port.setPortName(m_options.port);
    m_port.setInputMode(SerialComponent::comInputModeBinary);
    m_started.start();
    if (m_options.trace) {
        connect(&m_port, &LineComm::nonAnswer, this, [this](const QByteArray& adu, const QString& reason) {
            trace(elapsedMs(), "<-", adu, QStringLiteral("non-answer (%1)").arg(reason));
        });
        connect(&m_exchange, &LineExchange::dropped, this, [this](const QByteArray& bytes, const QString& why) {
            trace(elapsedMs(), "<-", bytes, why);
        });
    }
}

bool BoardLink::open(int baud)
{
    if (m_port.PortOpen() && baud == m_baud)
        return true;
    close();
    m_port.setSettings(QStringLiteral("%1,N,8,1").arg(baud));
    m_baud = baud;
    return m_port.setPortOpen(true);
}

void BoardLink::close()
{
    m_exchange.clearQueue();
    m_port.setPortOpen(false);
}

void BoardLink::useDevice(const QString& path)
{
    m_options.port = path;
    m_options.comPort = 0;
    m_options.devicePath = path;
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

QString BoardLink::device() const
{
    if (m_port.throughConverter())
        return QString();
    return m_options.devicePath.isEmpty() ? ComDevice(m_options.comPort) : m_options.devicePath;
}

std::chrono::microseconds BoardLink::withNetwork(std::chrono::microseconds turnaround) const
{
    return turnaround + m_port.networkAllowance();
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
              QStringLiteral("no reply (%1 ms after the request; the line was held until it fell silent)")
                  .arg(answer.lateAfter->count()),
              answer.lateBeyond);
}

BoardAnswer BoardLink::askWith(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries)
{
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    const km::RequestFrame frame = km::CompleteFrame(header, HiByte, LoByte);
    BoardAnswer answer;
    for (int attempt = 1; attempt <= 1 + retries; ++attempt) {
        answer = once(frame, turnaround);
        answer.attempts = attempt;
        if (answer.ok() || answer.portLost || answer.verdict.status == km::ReplyStatus::Exception)
            break;
        if (m_stopAsked && m_stopAsked())
            break;
    }
    return answer;
}

BoardAnswer BoardLink::once(const km::RequestFrame& frame, std::chrono::microseconds turnaround)
{
    BoardAnswer answer;
    // A gateway's connection being made again (after a reply out of step) is waited for.
    if (m_port.opening()) {
        QEventLoop opened;
        connect(&m_port, &SerialComponent::openDecided, &opened, &QEventLoop::quit);
        if (m_port.opening())
            opened.exec();
    }
    if (!m_port.PortOpen()) {
        answer.portLost = true;
        return answer;
    }
    const km::ExpectedReply expected = km::ReplyTo(frame);
    QEventLoop loop;
    bool decided = false;
    double concludedAt = 0;
    const auto conclude = [&](const km::ReplyVerdict& verdict) {
        if (decided)
            return;
        decided = true;
        concludedAt = elapsedMs();
        answer.verdict = verdict;
        // Before the request went out (the port vanished while it waited for the line) nothing is ours.
        answer.bytes = m_exchange.outstanding() ? m_exchange.received() : QByteArray();
        answer.echoed = m_exchange.outstanding() && m_exchange.echoed();
        answer.bytesBeyond = m_exchange.outstanding() ? m_exchange.beyondKept() : 0;
        loop.quit();
    };

    connect(&m_port, &LineComm::nonAnswer, &loop, [&](const QByteArray&, const QString& reason) {
        if (m_exchange.outstanding())
            answer.refusal = reason;
    });
    connect(&m_port, &SerialComponent::OnComm, &loop, [&] {
        if (m_port.CommEvent() == SerialComponent::comEventDeviceLost) {
            answer.portLost = true;
            conclude(m_exchange.outstanding() ? m_exchange.verdict() : km::ReplyVerdict{});
        } else if (m_port.CommEvent() == SerialComponent::comEvReceive && m_exchange.outstanding()) {
            const km::ReplyVerdict verdict = m_exchange.takeFrom(m_port);
            if (verdict.status != km::ReplyStatus::Incomplete)
                conclude(verdict);
        }
    });
    // What came below the receive threshold (a torn reply) is judged at the deadline.
    connect(&m_exchange, &LineExchange::deadlinePassed, &loop,
            [&] { conclude(m_exchange.takeFrom(m_port)); });

    // The line must have been silent for 3.5 characters since the last exchange; the exchange runs the
    // send once it is.
    m_exchange.whenFree(QStringLiteral("request"), [&] {
        // Bytes left from an earlier exchange (noise) must not join this reply.
        m_port.setInBufferCount(0);
        // An exception reply (5 bytes) is shorter than any normal one: look at the first 5 bytes, then the
        // exchange asks for the rest.
        m_port.setRThreshold(std::min(km::kExceptionReplyLength, km::WholeLength(expected)));
        const QByteArray request(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
        m_sentAtMs = elapsedMs();
        QElapsedTimer handedAt;
        handedAt.start();
        m_port.setOutput(request);
        trace(m_sentAtMs, "->", request, QString());
        if (!m_port.PortOpen()) {
            answer.portLost = true;
            conclude(km::ReplyVerdict{});
            return;
        }
        m_exchange.begin(frame, expected, m_baud, turnaround, handedAt);
    });
    if (!decided)
        loop.exec();
    // A send still waiting for the line refers to this call's frame and answer: it must never run later.
    m_exchange.clearQueue();
    m_port.setRThreshold(0);
    m_exchange.end();
    settle(answer);
    traceAnswer(concludedAt, answer);
    return answer;
}

void BoardLink::settle(BoardAnswer& answer)
{
    // After a missed deadline the exchange holds the line until it is silent: a reply that comes now is
    // late, shown in the answer, and the next request cannot take it for its own.
    if (!m_exchange.settling())
        return;
    QEventLoop loop;
    connect(&m_port, &SerialComponent::OnComm, &loop, [&] {
        if (m_port.CommEvent() == SerialComponent::comEvReceive)
            m_exchange.takeUnasked(m_port);
    });
    connect(&m_exchange, &LineExchange::settled, &loop, &QEventLoop::quit);
    if (m_exchange.settling())
        loop.exec();
    m_port.setRThreshold(0);
    if (m_exchange.lateAfter()) {
        answer.lateAfter = m_exchange.lateAfter();
        answer.lateBytes = m_exchange.lateBytes();
        answer.deadline = m_exchange.deadline();
        answer.lateIsAnswer = m_exchange.lateIsAnswer();
        answer.lateBeyond = m_exchange.lateBeyondKept();
    }
}
