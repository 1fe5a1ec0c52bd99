/*
 * Plays a serial port in memory. Stores are noted in a journal in the order they come, and bytes
 * from a test wait in a buffer until they are taken or a count of zero clears them.
 */
#include "FakeSerial.h"

bool FakeSerial::setPortOpen(bool open)
{
    if (!open) {
        if (m_open)
            note(QStringLiteral("Close"));
        m_open = false;
        return true;
    }
    qint32 baud = 0;
    // Settings that do not parse refuse the open as well, and openedSettings then gains no entry.
    if (m_open || failOpen || !ParseSettings(Settings(), baud)) {
        note(QStringLiteral("OpenFailed")); // opening an open port fails too
        return false;
    }
    m_open = true;
    km::LineFacts facts;
    facts.wireBaud = wire;
    noteOpened(facts);
    openedSettings << Settings();
    note(QStringLiteral("Open"));
    return true;
}

void FakeSerial::setCommPort(std::int16_t port)
{
    note(QStringLiteral("CommPort=%1").arg(port));
    SerialComponent::setCommPort(port);
}

void FakeSerial::setSettings(const QString& settings)
{
    note(QStringLiteral("Settings=") + settings);
    SerialComponent::setSettings(settings);
}

void FakeSerial::setRThreshold(int threshold)
{
    note(QStringLiteral("RThreshold=%1").arg(threshold));
    SerialComponent::setRThreshold(threshold);
}

void FakeSerial::setInBufferCount(int count)
{
    note(QStringLiteral("InBufferCount=%1").arg(count));
    if (count == 0)
        m_buffer.clear();
}

void FakeSerial::setOutBufferCount(int count) { note(QStringLiteral("OutBufferCount=%1").arg(count)); }

void FakeSerial::setOutput(const QByteArray& bytes)
{
    note(QStringLiteral("Output=") + QString::fromLatin1(bytes.toHex(' ').toUpper()));
    // Output to a closed port reaches the journal but not `written`; onOutput runs either way.
    if (m_open)
        written << bytes;
    if (onOutput)
        onOutput();
}

QByteArray FakeSerial::Input()
{
    QByteArray taken = m_buffer;
    m_buffer.clear();
    return taken;
}

void FakeSerial::deliver(const QByteArray& bytes)
{
    m_buffer += bytes;
    // The threshold is compared with all the bytes waiting, not with this delivery: at 5, two
    // deliveries of 3 raise one event, on the second.
    if (RThreshold() > 0 && m_buffer.size() >= RThreshold())
        raiseOnComm(comEvReceive);
}
