#pragma once

#include "window/Controls.h"
#include "window/MeasurementNotice.h"
#include "window/ToolState.h"
#include "window/trend/TrendHistory.h"

#include <QObject>
#include <QPointer>

class QWidget;
class TrendWindow;

// The live trend beside the main window: keeps the history of the window's measurement reads (from the
// reply handler's notices), and opens the trend window on a double-click of one of the three
// measurement boxes (温度值, 湿度值, 二氧化碳) or on Ctrl+T. It reads the window's state and sends nothing.
class TrendLink : public QObject
{
    Q_OBJECT

public:
    TrendLink(QWidget& mainWindow, const Controls& ui, const ToolState& state);

    // For ToolContext::measured.
    void take(const MeasurementNotice& notice);
    // Shows the trend window (made at the first call) in front.
    void open();

    TrendHistory& history() { return m_history; }
    // Null until the first open.
    TrendWindow* window() const;
    // The line and board of the read just concluded, as the main window asked them.
    TrendHistory::Line line() const;
    QString title() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_main;
    const Controls& m_ui;
    const ToolState& m_state;
    TrendHistory m_history;
    QPointer<TrendWindow> m_window;
};
