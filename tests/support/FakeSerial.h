#pragma once

#include "line/SerialComponent.h"

#include <QStringList>

#include <functional>

// A serial component without a line: records every store in order and lets a test deliver bytes or
// raise events, for states a real port cannot reach quickly.
class FakeSerial : public SerialComponent
{
    Q_OBJECT

public:
    using SerialComponent::SerialComponent;

    bool PortOpen() const override { return m_open; }
    bool setPortOpen(bool open) override;

    void setCommPort(std::int16_t port) override;
    void setSettings(const QString& settings) override;
    void setRThreshold(int threshold) override;
    void setInBufferCount(int count) override;
    int InBufferCount() const override { return int(m_buffer.size()); }
    void setOutBufferCount(int count) override;
    void setOutput(const QByteArray& bytes) override;
    QByteArray Input() override;

    // Test side.
    void deliver(const QByteArray& bytes); // bytes arrive; receive event once the threshold is reached
    void raiseError(std::int16_t event) { raiseOnComm(event); }

    bool failOpen = false;       // the next opens fail
    QStringList journal;         // "CommPort=1", "Settings=9600,N,8,1", "Open", "Close", "Output=01 03 ..."
    QList<QByteArray> written;   // every Output while open
    QStringList openedSettings;  // Settings in force at each successful open
    int wire = 0;                // the wire's rate of the lines it opens, for the rule on replies whole too
                                 // soon (0: none, as a pty)
    std::function<void()> onOutput; // runs as the port takes a frame, after recording it

private:
    void note(const QString& entry) { journal << entry; }

    bool m_open = false;
    QByteArray m_buffer;
};
