#pragma once

#include <QPoint>
#include <QWidget>

// A drawn line between two points given in twips of the parent, like the separators of the window.
// The widget covers the line's bounding box and lets clicks through.
class LineControl : public QWidget
{
    Q_OBJECT

public:
    LineControl(QPoint fromTwips, QPoint toTwips, QWidget* parent = nullptr);

    QPoint fromTwips() const { return m_from; }
    QPoint toTwips() const { return m_to; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_from;
    QPoint m_to;
};
