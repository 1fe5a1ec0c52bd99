/*
 * Builds what the window's handlers work on without showing a window: fields under one host
 * widget, a serial fake, a lamp and a message list, tied together in one context. A test opens the
 * fake port, runs a handler with the context and reads what was recorded. For a request that gets
 * no answer, the deadline step waits for the exchange to decide and then runs the deadline
 * handler.
 */
#include "HandlerBench.h"

#include "window/PortSelection.h"
#include "window/ReplyHandler.h"

#include <QSignalSpy>

void RecordingLamp::Show(LampColour colour)
{
    shown = colour;
    history << colour;
    if (m_serial)
        m_serial->journal << QStringLiteral("Lamp=") + QLatin1String(LampName(colour));
}

const char* LampName(LampColour colour)
{
    switch (colour) {
    case LampColour::Green:
        return "green";
    case LampColour::Yellow:
        return "yellow";
    case LampColour::Red:
        return "red";
    }
    return "?";
}

namespace {

// The host widget is the parent, so it deletes the field; the bench never does.
QLineEdit* Field(QWidget* host, const QString& text)
{
    auto* edit = new QLineEdit(text, host);
    return edit;
}

} // namespace

HandlerBench::HandlerBench()
    : ctx{state, serial, ui, lamp, [this](const UserMessage& m) { messages << m; }, exchange, {}, {}}
{
    ui.Combo1 = new QComboBox(&host);
    ui.Combo1->setEditable(true);
    // Item 0 is COM1 and item 24 is COM25; PortSelection is given this index, not the port's
    // number.
    for (int n = 1; n <= 25; ++n)
        ui.Combo1->addItem(QStringLiteral("COM%1").arg(n));
    ui.Combo2 = new QComboBox(&host);
    ui.Combo2->setEditable(true);
    ui.Combo2->addItems({QStringLiteral("9600"), QStringLiteral("19200")});

    ui.txtStationID = Field(&host, QStringLiteral("2"));
    ui.txtFunID = Field(&host, QStringLiteral("3"));
    ui.txtStartID = Field(&host, QStringLiteral("0"));
    ui.txtDataLength = Field(&host, QStringLiteral("19"));
    ui.txtCommand = new QPlainTextEdit(&host);
    ui.txtState = new QPlainTextEdit(&host);
    ui.lblCounter = new QLabel(QStringLiteral("0"), &host);
    ui.lblErrCounter = new QLabel(QStringLiteral("0"), &host);
    for (auto& box : ui.txtValue)
        box = Field(&host, QStringLiteral("0"));
    for (auto& box : ui.txtSetID)
        box = Field(&host, QStringLiteral("1"));
    ui.txtTimerSet = Field(&host, QStringLiteral("1000"));
    ui.txtVoltageL = Field(&host, QStringLiteral("2352"));
    ui.txtVoltageH = Field(&host, QStringLiteral("352"));
    ui.txtDisplayLS = Field(&host, QStringLiteral("107.79"));
    ui.txtDisplayHS = Field(&host, QStringLiteral("119.4"));

    // No signal is connected here: changing a combo box runs neither handler until the context's
    // function is called.
    ctx.Combo1_Click = [this] {
        PortSelection(serial, ui.Combo1->currentIndex(), state.CommRate, state.CommNum, state.PollEnabled, lamp,
                      ctx.message);
    };
    ctx.Combo2_Click = [this] { BaudSelection(serial, ui.Combo2->currentText(), state.CommRate, lamp); };
}

void HandlerBench::openPort()
{
    ui.txtStationID->setText(QStringLiteral("1"));
    state.CommNum = 1;
    state.CommRate = 9600;
    // Stored before the open, because the fake refuses to open with settings that do not parse.
    serial.setSettings(SettingsText(9600));
    serial.setPortOpen(true);
    OpenOnComm(serial);
    state.PollEnabled = true;
    state.RecvCount = 1;
    ui.lblCounter->setText(QStringLiteral("1"));
    ui.lblErrCounter->setText(QStringLiteral("1"));
    // Cleared after the opening, so a test's journal starts with its own actions; openedSettings
    // still holds the entry of this open.
    serial.journal.clear();
    lamp.history.clear();
}

void HandlerBench::shortenAllowance() { exchange.setBoardTurnaround(std::chrono::milliseconds(20)); }

bool HandlerBench::passDeadline()
{
    // The spy sees only what is emitted from here on. A decision made before this call is missed,
    // and the wait can run its full ten seconds.
    QSignalSpy decided(&exchange, &LineExchange::decided);
    if (!decided.wait(10000))
        return false;
    DeadlineHandler(ctx);
    return true;
}

QStringList HandlerBench::messageTexts() const
{
    QStringList texts;
    for (const UserMessage& m : messages)
        texts << m.text;
    return texts;
}
