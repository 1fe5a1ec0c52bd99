#include "window/ui/FrameBox.h"

#include <QPainter>

FrameBox::FrameBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    setAutoFillBackground(true);
}

void FrameBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    const QRect box = rect().adjusted(0, top, -1, -1);

    // Etched border: a shadow line with a light line just inside it.
    const QColor window = palette().color(QPalette::Window);
    painter.setPen(window.darker(160));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(window.lighter(130));
    painter.drawRect(box.adjusted(1, 1, 0, 0));

    const QString caption = title();
    if (caption.isEmpty())
        return;
    const int captionLeft = 8;
    QRect text(captionLeft, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(text, window);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, caption);
}
