#include "window/ui/LineControl.h"

#include "window/ui/Layout.h"

#include <QPainter>

#include <algorithm>

LineControl::LineControl(QPoint fromTwips, QPoint toTwips, QWidget* parent)
    : QWidget(parent), m_from(fromTwips), m_to(toTwips)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPoint a = TwipsToPixels(m_from);
    const QPoint b = TwipsToPixels(m_to);
    // At least one pixel across, so a horizontal or vertical line has something to paint on.
    setGeometry(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()) + 1,
                std::abs(a.y() - b.y()) + 1);
}

void LineControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    const QPoint origin = pos();
    painter.drawLine(TwipsToPixels(m_from) - origin, TwipsToPixels(m_to) - origin);
}
