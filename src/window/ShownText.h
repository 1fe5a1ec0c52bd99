#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

// A poll mostly hands the fields what they show already: the same request echo every time, readings that
// did not move. A field given its own text again still lays it out and repaints (a QPlainTextEdit shapes
// it anew), so the text is handed over only when it differs; what is on screen is the same either way.
// (QLabel makes this check itself.)
inline void ShowText(QLineEdit* box, const QString& text)
{
    if (box->text() != text)
        box->setText(text);
}

inline void ShowText(QPlainTextEdit* box, const QString& text)
{
    if (box->toPlainText() != text)
        box->setPlainText(text);
}
