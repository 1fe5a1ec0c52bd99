/*
 * Gives the caller sole ownership of a QtSerialTransport, typed as plain LineTransport.
 */
#include "line/SerialDevice.h"

#include "line/posix/QtSerialTransport.h"

std::unique_ptr<LineTransport> MakeSerialDevice(int comPort, const QString& devicePath)
{
    return std::make_unique<QtSerialTransport>(comPort, devicePath);
}
