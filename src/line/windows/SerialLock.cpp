#include "line/SerialLock.h"

// Windows opens a COM port exclusively: a second program's open fails with ERROR_ACCESS_DENIED. That
// open is the lock; no lock files are kept, and none are looked for.
QString SerialLock::standardFolder() { return QString(); }

QString SerialLock::fileName(const QString& device) { return device; }

QString SerialLock::path(const QString& device) const { return device; }

bool SerialLock::mayOpen(const QString&, Probe)
{
    m_hold = Hold::None;
    m_holder = 0;
    return true;
}

void SerialLock::take(const QString&) {}

void SerialLock::release() { removeWritten(); }

void SerialLock::removeWritten() { m_written.clear(); }
