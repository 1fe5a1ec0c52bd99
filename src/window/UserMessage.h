#pragma once

#include <QString>

#include <functional>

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
