#include "ui/ListCombo.h"

#include <QKeyEvent>

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // No completer, no insertion: typed text never turns into an entry or an index on its own.
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_finishingTypedText)
            emit chosen(index);
    });
}

void ListCombo::keyPressEvent(QKeyEvent* event)
{
    // Enter finishes the line edit, and Qt then matches the typed text against the entries.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    m_finishingTypedText = enter;
    QComboBox::keyPressEvent(event);
    m_finishingTypedText = false;
}

void ListCombo::focusOutEvent(QFocusEvent* event)
{
    m_finishingTypedText = true;
    QComboBox::focusOutEvent(event);
    m_finishingTypedText = false;
}
