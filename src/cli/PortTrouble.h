#pragma once

#include <QString>

// Why a serial device would not open, in the words a technician acts on: no such device, not a serial
// device, permission denied (with the group to join), or held by another program (with its PID when a
// lock file or the system names it). Looks at the device only after the open failed; it sends nothing.
class PortTrouble
{
public:
    static QString why(const QString& device);

    // The PID a live lock file of the device names (the lock files serial programs leave in /var/lock
    // and /run/lock), or 0.
    static long lockHolder(const QString& device);
};
