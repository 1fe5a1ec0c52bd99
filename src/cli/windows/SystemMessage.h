#pragma once

#include <QString>

#include <windows.h>

// The system's own words for a Win32 error, in the user's language.
inline QString SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = size ? QString::fromWCharArray(text, int(size)).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return message;
}
