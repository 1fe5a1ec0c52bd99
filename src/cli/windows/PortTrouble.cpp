#include "cli/PortTrouble.h"

#include "cli/windows/SystemMessage.h"

#include <windows.h>

QString PortTrouble::why(const QString& device)
{
    if (device.isEmpty())
        return QStringLiteral("no device stands for this COM name");
    // The port's own open, exclusive as the line's: what it answers is the reason.
    const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return QStringLiteral("no such port (unplugged, or a wrong name? The Device Manager lists the COM "
                                  "ports under \"Ports (COM & LPT)\")");
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // Windows opens a COM port for one program at a time.
            return QStringLiteral("held by another program");
        default:
            return SystemMessage(error);
        }
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool serial = GetCommState(port, &dcb) != 0;
    CloseHandle(port);
    if (!serial)
        return QStringLiteral("not a serial port");
    return QString();
}
