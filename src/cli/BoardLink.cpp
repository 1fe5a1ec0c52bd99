#include "cli/BoardLink.h"

#include "line/ComName.h"

#include <QEventLoop>

#include <algorithm>

BoardLink::BoardLink(const LineOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    if (m_options.devicePath.isEmpty())
        m_port.setCommPort(std::int16_t(m_options.comPort));
    else
        m_port.setDevicePath(m_options.devicePath);
    m_port.setInputMode(SerialComponent::comInputModeBinary);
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

QString BoardLink::portName() const
{
    if (!m_options.devicePath.isEmpty())
        return m_options.devicePath;
    // Concatenated: a device name may hold a "%1" of its own.
    return QStringLiteral("COM") + QString::number(m_options.comPort) + QStringLiteral(" (") + device() +
           QLatin1Char(')');
}

QString BoardLink::device() const
{
    return m_options.devicePath.isEmpty() ? ComDevice(m_options.comPort) : m_options.devicePath;
}

BoardAnswer BoardLink::ask(const km::RequestHeader& header)
{
    return ask(header, m_options.turnaround, m_options.retries);
}

BoardAnswer BoardLink::ask(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries)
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
    QEventLoop loop;
    bool decided = false;
    const auto conclude = [&](const km::ReplyVerdict& verdict) {
        if (decided)
            return;
        decided = true;
        answer.verdict = verdict;
        // Before the request went out (the port vanished while it waited for the line) nothing is ours.
        answer.bytes = m_exchange.outstanding() ? m_exchange.received() : QByteArray();
        loop.quit();
    };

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
        m_port.setOutput(QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())));
        if (!m_port.PortOpen()) {
            answer.portLost = true;
            conclude(km::ReplyVerdict{});
            return;
        }
        m_exchange.begin(frame, expected, m_baud, turnaround);
    });
    if (!decided)
        loop.exec();
    // A send still waiting for the line refers to this call's frame and answer: it must never run later.
    m_exchange.clearQueue();
    m_port.setRThreshold(0);
    m_exchange.end();
    settle(answer);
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
    }
}
