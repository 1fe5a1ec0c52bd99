#include "window/ui/PanelCache.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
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
    const QString key = QStringLiteral("km-panel-%1x%2-%3-%4-%5-%6-%7-%8")
                            .arg(frame->rect.width())
                            .arg(frame->rect.height())
                            .arg(uint(frame->state))
                            .arg(frame->palette.cacheKey())
                            .arg(frame->lineWidth)
                            .arg(uint(frame->features))
                            .arg(int(frame->direction))
                            .arg(ratio);
    QPixmap panel;
    if (!QPixmapCache::find(key, &panel)) {
        panel = QPixmap(frame->rect.size() * ratio);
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
        QPixmapCache::insert(key, panel);
    }
    painter->drawPixmap(frame->rect.topLeft(), panel);
}
