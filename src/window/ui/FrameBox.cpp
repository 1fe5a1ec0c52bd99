#include "window/ui/FrameBox.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kCaptionLeft = 8;

} // namespace

FrameBox::FrameBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    setAutoFillBackground(true);
}

void FrameBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_captionWidth = -1;
    QGroupBox::changeEvent(event);
}

QRect FrameBox::captionRect()
{
    const QFontMetrics metrics(font());
    const QString caption = title();
    if (m_captionWidth < 0 || caption != m_measured) {
        m_measured = caption;
        m_captionWidth = metrics.horizontalAdvance(caption) + 4;
    }
    return QRect(kCaptionLeft, 0, m_captionWidth, metrics.height());
}

void FrameBox::paintEvent(QPaintEvent* event)
{
    // Most repaints are a reading field, a counter or the caret inside the frame: what lies beneath them is
    // the background fill alone. The border and the caption are drawn only where the repaint reaches them
    // (the painter clips to it anyway, but laying out the caption costs as much as drawing it).
    const QRegion& dirty = event->region();
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    const QRect box = rect().adjusted(0, top, -1, -1);
    const bool reachesBorder = !(dirty - QRegion(box.adjusted(2, 2, -2, -2))).isEmpty();
    const QString caption = title();
    const QRect text = caption.isEmpty() ? QRect() : captionRect();
    const bool reachesCaption = !text.isEmpty() && dirty.intersects(text);
    if (!reachesBorder && !reachesCaption)
        return;

    QPainter painter(this);
    // Etched border: a shadow line with a light line just inside it.
    const QColor window = palette().color(QPalette::Window);
    painter.setPen(window.darker(160));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(window.lighter(130));
    painter.drawRect(box.adjusted(1, 1, 0, 0));

    if (!reachesCaption)
        return;
    painter.fillRect(text, window);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, caption);
}
