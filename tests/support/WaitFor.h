#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Serves the event loop until `done()` holds or `timeoutMs` passed. Events are served as they come: a
// reply on the line, the frame silence's timer and a tick are handled at once, where a wait that sleeps
// between looks (QTest::qWait, QTRY_, QTest::qWaitFor) would leave each of them lying for up to its
// step, and a window test's exchanges add those steps up. A light wake every 5 ms looks at what changes
// without an event of this thread's: a peer's thread, a child process, a file. A caller that compares
// afterwards shows the values it saw when the wait ran out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
