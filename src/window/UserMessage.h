#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <utility>

// Every message of the tool is a modal box with an OK button. It goes through one function so tests can
// see text, title and icon without a modal loop.
enum class MessageIcon { None, Warning };

struct UserMessage {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
};

using MessageSink = std::function<void(const UserMessage&)>;

// The title a box shows when it sets none of its own.
inline QString ApplicationTitle() { return QStringLiteral("智能模块"); }

inline UserMessage PlainMessage(const QString& text) { return {text, ApplicationTitle(), MessageIcon::None}; }

// One box at a time. A modal box runs an event loop of its own, in which the polling timer ticks and
// queued commands run; none of them may open a second box over the first. A message that meets an open
// box waits and is shown when that box closes, each in turn, in the order they came: a command's refusal
// is never lost.
class MessageGate
{
public:
    explicit MessageGate(MessageSink show) : m_show(std::move(show)) {}
    MessageGate(const MessageGate&) = delete;
    MessageGate& operator=(const MessageGate&) = delete;

    bool isOpen() const { return m_open; }
    void show(const UserMessage& message)
    {
        if (m_open) {
            m_waiting.push_back(message);
            return;
        }
        m_open = true;
        m_show(message);
        while (!m_waiting.empty()) {
            const UserMessage next = m_waiting.front();
            m_waiting.pop_front();
            m_show(next);
        }
        m_open = false;
    }
    // The sink the handlers are given; the gate must outlive it.
    MessageSink sink()
    {
        return [this](const UserMessage& message) { show(message); };
    }

private:
    MessageSink m_show;
    bool m_open = false;
    std::deque<UserMessage> m_waiting; // met an open box
};
