#pragma once

#include "line/SerialComponent.h"
#include "window/Controls.h"
#include "window/StatusLamp.h"
#include "window/ToolContext.h"
#include "window/ToolState.h"
#include "window/UserMessage.h"
#include "window/polling/Polling.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class TrendLink;
struct LayoutRow;

// The tool's one window: builds the designed controls from the layout table and routes every event to
// its handler. It keeps no protocol logic of its own; it is also the status lamp.
class frmMain : public QWidget, public StatusLamp
{
    Q_OBJECT

public:
    // An empty sink shows real modal message boxes.
    explicit frmMain(SerialComponent& comm, MessageSink message = {}, QWidget* parent = nullptr);
    // A converter's connect still pending is given up: its result would find no window to show it in.
    ~frmMain() override;

    // The window's load event: fills the defaults, selects 9600 baud and COM1 (which opens the port).
    void Load();

    // Brings the image of that colour to the front of the lamp holder.
    void Show(LampColour colour) override;
    // The colour whose image is really in front, read from the stacking order of the holder's children.
    LampColour lampShown() const;

    Controls& controls() { return m_controls; }
    ToolState& state() { return m_state; }
    ToolContext& context() { return m_ctx; }
    PollTimer& timer2() { return m_timer2; }
    LineExchange& exchange() { return m_exchange; }
    // The live trend of the measurement reads, opened from the three measurement boxes or Ctrl+T.
    TrendLink& trend() { return *m_trend; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MessageSink modalBoxes();
    void buildControls();
    QWidget* createControl(const LayoutRow& row, QWidget* parent);
    void bindControls();
    void wireEvents();

    void Combo1_Click();
    void Combo2_Click();
    void cmdSet_Click(int index);

    template <typename T> T* control(const QString& name) const;
    QLabel* lampImage(LampColour colour) const;

    ToolState m_state;
    Controls m_controls;
    PollTimer m_timer2;
    LineExchange m_exchange;
    MessageGate m_boxes;
    ToolContext m_ctx;
    QHash<QString, QWidget*> m_widgets; // by objectName, including "frmMain" itself
    QStyle* m_panels = nullptr;         // the edit fields' style: the application's, panels kept drawn
    bool m_centred = false;
    TrendLink* m_trend = nullptr;
};
