#include "ToolOnPty.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>

ToolOnPty::ToolOnPty(int station)
{
    if (station > 0)
        board = std::make_unique<ModbusSlave>(pty.masterFd(), station);
    window = std::make_unique<frmMain>(comm, [this](const UserMessage& m) { messages << m; });
}

ToolOnPty::~ToolOnPty()
{
    if (board)
        board->stop();
    window.reset();
}

bool ToolOnPty::start()
{
    if (!pty.isValid() || !links.isValid() || !links.link(1, pty.slavePath()))
        return false;
    if (board && (!board->isValid() || !board->start()))
        return false;
    window->Load();
    return comm.PortOpen();
}

void ToolOnPty::click(const QString& button)
{
    auto* b = window->findChild<QAbstractButton*>(button);
    Q_ASSERT_X(b, "ToolOnPty::click", qPrintable(button));
    b->click();
}

QStringList ToolOnPty::messageTexts() const
{
    QStringList texts;
    for (const UserMessage& m : messages)
        texts << m.text;
    return texts;
}

bool ToolOnPty::waitForEvents(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (ui().lblErrCounter->text().toInt() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
