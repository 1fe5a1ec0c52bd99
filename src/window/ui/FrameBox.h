#pragma once

#include <QGroupBox>
#include <QString>

// A captioned frame drawn flat in the window's grey, with an etched border and the caption over its top
// edge. Children keep the frame's own coordinates and are clipped to its rectangle.
class FrameBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit FrameBox(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect captionRect();

    // The caption's width, measured once per caption and font: measuring shapes the whole text.
    QString m_measured;
    int m_captionWidth = -1;
};
