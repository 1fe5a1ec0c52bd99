#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Serves the event loop until `done()` holds or `timeoutMs` passed, looking every 5 ms: QTRY_ looks only
// every 50 ms, which adds up to a step to every wait of a suite. A caller that compares afterwards shows
// the values it saw when the wait ran out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
