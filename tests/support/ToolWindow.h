#pragma once

#include "WaitFor.h"
#include "line/LineComm.h"
#include "window/ui/frmMain.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// The window on the real serial component, with its messages recorded instead of shown; what stands on the
// other end of COM1 is up to the fixture built on it.
struct ToolWindow {
    // The board's allowance the window gives each request in these tests, instead of the shipped 500 ms:
    // the boards the tests play answer at once or not at all, so late and silent boards are told apart
    // as surely in a fraction of the time. A test of the shipped allowance sets km::kBoardTurnaround.
    static constexpr std::chrono::milliseconds kTurnaround{100};
    // Shorter ones a test sets itself (window->exchange().setBoardTurnaround): kAtOnce for an unpaced
    // simulator, which answers in a few milliseconds (some tens on a busy machine) while the deadline
    // counts the wire time on top; kNoAnswer where nothing answers at all, so that the deadline and the
    // hold after it, each an allowance, cost little.
    static constexpr std::chrono::milliseconds kAtOnce{50};
    static constexpr std::chrono::milliseconds kNoAnswer{20};

    ToolWindow();
    virtual ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    LineComm comm; // as the program has it: COM1 may be a device or a converter
    QList<UserMessage> messages;
    // Runs as each message is shown, before it is closed: a test looks at the window meanwhile, or runs
    // the event loop as a modal box would.
    std::function<void(const UserMessage&)> onMessage;
    std::unique_ptr<frmMain> window;

    Controls& ui() { return window->controls(); }
    ToolState& state() { return window->state(); }
    void click(const QString& button);
    QStringList messageTexts() const;
    // Waits until the reply handler has counted `count` events in lblErrCounter.
    bool waitForEvents(int count, int timeoutMs = 10000);
    // Waits until the line is idle: the last request judged (reply or deadline) and nothing queued.
    bool waitForIdle(int timeoutMs = 10000);
};
