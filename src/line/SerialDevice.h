#pragma once

#include "line/SerialComponent.h"

#include <QString>

#include <memory>

// The serial component on one of this platform's serial devices, closed and with nothing stored yet: the
// device of COM port `comPort` (1 and up), or, with comPort 0, the device at `devicePath`. Qt SerialPort
// drives it on Linux (posix/), the Win32 communications API on Windows (windows/).
std::unique_ptr<SerialComponent> MakeSerialDevice(int comPort, const QString& devicePath);
