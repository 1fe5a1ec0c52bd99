#pragma once

#include "cli/system/windows/SystemMessage.h"

#include <QString>

#include <windows.h>

// What an exclusive open of a COM port says, closed again at once. Windows gives a port to one program
// at a time, so the open itself tells a port another program holds; nothing is sent, and the line's
// settings are left as the driver has them.
struct PortOpen {
    enum class Outcome { Opened, Missing, Held, NotSerial, Failed };
    Outcome outcome = Outcome::Failed;
    QString reason; // Failed: the system's words

    static PortOpen Try(const QString& device)
    {
        PortOpen result;
        const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                result.outcome = Outcome::Missing;
                break;
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
                result.outcome = Outcome::Held;
                break;
            default:
                result.reason = SystemMessage(error);
            }
            return result;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        result.outcome = GetCommState(port, &dcb) ? Outcome::Opened : Outcome::NotSerial;
        CloseHandle(port);
        return result;
    }
};
