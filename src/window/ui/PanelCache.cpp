#include "window/ui/PanelCache.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

void PanelCache::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // Only a plain placement is copied: under a scale or rotation the style draws as usual.
    if (element != PE_PanelLineEdit || frame == nullptr || frame->rect.isEmpty() ||
        painter->transform().type() > QTransform::TxTranslate) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const Key key{frame->rect.width(), frame->rect.height(), unsigned(frame->state), frame->palette.cacheKey(),
                  frame->lineWidth, unsigned(frame->features), int(frame->direction), ratio};
    auto found = m_panels.find(key);
    if (found == m_panels.end()) {
        // A field's palette changes with its reading's colour; the looks of fields gone by are dropped
        // now and then rather than kept for ever.
        if (m_panels.size() >= 256)
            m_panels.clear();
        QPixmap panel(frame->rect.size() * ratio);
        panel.setDevicePixelRatio(ratio);
        panel.fill(Qt::transparent);
        QStyleOptionFrame atOrigin(*frame);
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        QPainter p(&panel);
        p.setRenderHints(painter->renderHints());
        p.setPen(painter->pen());
        p.setBrush(painter->brush());
        p.setFont(painter->font());
        QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
        p.end();
        found = m_panels.emplace(key, panel).first;
    }
    painter->drawPixmap(frame->rect.topLeft(), found->second);
}
