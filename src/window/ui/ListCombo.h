#pragma once

#include <QComboBox>

// Drop-down list with editable text. Only a choice from the list (popup, arrow keys, wheel) counts as a
// selection and emits `chosen`: Qt's editable combo also emits `activated` when Enter is pressed or the
// box loses focus while the typed text matches an entry, and a port or baud rate must never be applied
// from half-typed text.
class ListCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit ListCombo(QWidget* parent = nullptr);

    // The list opens with every entry in view. Beside a scroll bar the 57-pixel list leaves about 40
    // pixels for the text, which "COM10" to "COM25" do not fit: Qt shortens them to "C…0" to "C…5",
    // and COM10 could not be told from COM20.
    void showPopup() override;

signals:
    void chosen(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_finishingTypedText = false;
};
