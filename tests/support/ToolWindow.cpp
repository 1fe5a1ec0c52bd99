/*
 * Clicks reach the window's buttons by object name, and the waits poll its counter and exchange
 * while serving events.
 */
#include "ToolWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

ToolWindow::ToolWindow()
{
    window = std::make_unique<frmMain>(comm, [this](const UserMessage& m) {
        // Recorded before the hook runs, so onMessage already finds m in messages.
        messages << m;
        if (onMessage)
            onMessage(m);
    });
    window->exchange().setBoardTurnaround(kTurnaround);
}

ToolWindow::~ToolWindow() = default;

void ToolWindow::click(const QString& button)
{
    auto* b = window->findChild<QAbstractButton*>(button);
    Q_ASSERT_X(b, "ToolWindow::click", qPrintable(button));
    b->click();
}

QStringList ToolWindow::messageTexts() const
{
    QStringList texts;
    for (const UserMessage& m : messages)
        texts << m.text;
    return texts;
}

bool ToolWindow::waitForEvents(int count, int timeoutMs)
{
    // The label is a running total: when it shows 1, waiting for one more event takes count 2.
    return WaitFor([&] { return ui().lblErrCounter->text().toInt() >= count; }, timeoutMs);
}

bool ToolWindow::waitForIdle(int timeoutMs)
{
    return WaitFor([&] { return window->exchange().idle(); }, timeoutMs);
}
