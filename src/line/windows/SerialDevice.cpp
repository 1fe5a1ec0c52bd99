/*
 * Makes the Win32 transport still closed; the port is first touched in open().
 */
#include "line/SerialDevice.h"

#include "line/windows/WinSerialTransport.h"

std::unique_ptr<LineTransport> MakeSerialDevice(int comPort, const QString& devicePath)
{
    return std::make_unique<WinSerialTransport>(comPort, devicePath);
}
