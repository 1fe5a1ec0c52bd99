#include "cli/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <iterator>

#include "cli/WindowsNames.h"
#include "cli/windows/SystemMessage.h"

#include <windows.h>

namespace {

const wchar_t* Native(const QString& path) { return reinterpret_cast<const wchar_t*>(path.utf16()); }

} // namespace

void CliPlatform::PrepareProcess()
{
    // ℃ and the Chinese names are written as UTF-8; the console shows them only in that code page.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // The live line erases what a longer line left with an escape sequence, which the console then acts on.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode))
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void CliPlatform::PreparePictureRuntime() {}

bool CliPlatform::StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool CliPlatform::StandardInputIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

QString CliPlatform::FileWriteRefusal(const QString& path)
{
    // Opened for writing as the CSV log and the picture will be, and left as it was.
    const HANDLE file = CreateFileW(Native(QDir::toNativeSeparators(path)), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemMessage(GetLastError());
    CloseHandle(file);
    return QString();
}

QString CliPlatform::FolderWriteRefusal(const QString& path)
{
    // Windows tells whether a folder takes new files only by trying: a file that goes when it is closed.
    const QString probe = QDir(path).filePath(QStringLiteral(".km7420t-cli-") + QUuid::createUuid().toString(QUuid::Id128));
    const HANDLE file = CreateFileW(Native(QDir::toNativeSeparators(probe)), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemMessage(GetLastError());
    CloseHandle(file);
    return QString();
}

QString CliPlatform::PathNameRefusal(const QString& path) { return WindowsNames::PathRefusal(path); }

QString CliPlatform::ProgramFolder()
{
    wchar_t path[32768];
    const DWORD size = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)))).absolutePath();
}

void* CliPlatform::LoadModule(const QString& path, QString& error)
{
    // The module's own DLLs (Qt Gui) are looked for beside it first.
    HMODULE module = LoadLibraryExW(Native(QDir::toNativeSeparators(path)), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        error = SystemMessage(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* CliPlatform::ModuleEntry(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
