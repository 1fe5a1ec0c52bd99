#include "window/ui/ListCombo.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleOptionComplex>

#include <algorithm>

namespace {

// The lists are only 57 pixels wide, as on the board's original tool: a slim arrow button leaves room for
// "COM25" and "无校验" in the edit field.
class SlimArrowStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        if (control != CC_ComboBox)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = option->rect;
        constexpr int arrow = 14;
        switch (sub) {
        case SC_ComboBoxArrow:
            return visualRect(option->direction, r, QRect(r.right() - arrow + 1, r.top(), arrow, r.height()));
        case SC_ComboBoxEditField:
            return visualRect(option->direction, r, r.adjusted(1, 1, -arrow - 1, -1));
        default:
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
    }
};

} // namespace

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent)
{
    auto* style = new SlimArrowStyle;
    style->setParent(this);
    setStyle(style);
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

void ListCombo::showPopup()
{
    setMaxVisibleItems(std::max(count(), 1));
    QComboBox::showPopup();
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
