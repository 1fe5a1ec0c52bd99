#pragma once

#include <QGroupBox>

// A captioned frame drawn flat in the window's grey, with an etched border and the caption over its top
// edge. Children keep the frame's own coordinates and are clipped to its rectangle.
class FrameBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit FrameBox(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
