#pragma once

#include "line/LineTransport.h"

#include <QString>

#include <memory>

// One of this platform's serial devices, closed: the device of COM port `comPort` (1 and up), or, with
// comPort 0, the device at `devicePath`. Qt SerialPort drives it on Linux (posix/), the Win32
// communications API on Windows (windows/).
std::unique_ptr<LineTransport> MakeSerialDevice(int comPort, const QString& devicePath);
