#include "line/SerialDevice.h"

#include "line/windows/WinSerialComm.h"

std::unique_ptr<SerialComponent> MakeSerialDevice(int comPort, const QString& devicePath)
{
    auto serial = std::make_unique<WinSerialComm>();
    if (comPort > 0)
        serial->setCommPort(std::int16_t(comPort));
    else
        serial->setDevicePath(devicePath);
    return serial;
}
