#pragma once

#include "cli/system/Console.h"

#include <QString>

#include <windows.h>

// The system's own words for a Win32 error, in the user's language, as a clause of a message of ours.
inline QString SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message =
        size ? Console::reason(QString::fromWCharArray(text, int(size))) : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return message;
}
