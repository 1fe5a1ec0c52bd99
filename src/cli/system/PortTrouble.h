#pragma once

#include <QString>

// Why a serial device would not open, in the words a technician acts on: no such device, not a serial
// device, permission denied (with the group to join), or held by another program (naming it and its hold
// as the listing of ports does). Looks at the device only after the open failed; it sends nothing.
class PortTrouble
{
public:
    static QString why(const QString& device);
};
