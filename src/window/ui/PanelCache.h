#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <map>
#include <tuple>

// The edit fields' panel (base fill and rounded frame) drawn once per look and then copied. A reading
// field repaints whenever its reading changes, and stroking the antialiased frame anew cost more than
// the text in it; the copy is the very drawing the style makes, kept per size, state and palette.
class PanelCache : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // Size, state, palette, frame width, features, direction and pixel ratio: what the drawing depends on.
    using Key = std::tuple<int, int, unsigned, qint64, int, unsigned, int, qreal>;
    mutable std::map<Key, QPixmap> m_panels;
};
