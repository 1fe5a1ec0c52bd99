#pragma once

#include "FakeSerial.h"
#include "window/ToolContext.h"
#include "window/polling/Polling.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

// The lamp as a journal: every colour shown, in order; also written into the serial fake's journal so a
// test can see the lamp's place among the stores and the output.
class RecordingLamp : public StatusLamp
{
public:
    explicit RecordingLamp(FakeSerial* journalOf = nullptr) : m_serial(journalOf) {}
    void Show(LampColour colour) override;
    LampColour shown = LampColour::Green; // the window opens with the green image in front
    QList<LampColour> history;

private:
    FakeSerial* m_serial;
};

// The handlers' world without the window: the fields the handlers touch, with the window's designed
// texts, a fake serial component, a recording lamp and a recording message box.
struct HandlerBench {
    HandlerBench();

    QWidget host;
    Controls ui;
    ToolState state;
    FakeSerial serial;
    RecordingLamp lamp{&serial};
    QList<UserMessage> messages;
    LineExchange exchange{&serial};
    PollTimer Timer2; // designed with interval 0: it ticks only when a test starts polling on it
    ToolContext ctx;

    // Opens the fake port as startup would leave it (COM1, 9600, threshold 1, counters at "1").
    void openPort();
    // Lets the deadline of the request outstanding pass, as the window does: the exchange decides what
    // came, and the deadline handler shows it. The board's allowance is shortened first, so that the
    // wait costs little: call it before the request goes out. False when nothing was decided.
    void shortenAllowance();
    bool passDeadline();
    QStringList messageTexts() const;
};

const char* LampName(LampColour colour);
