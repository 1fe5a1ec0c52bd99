#include "cli/system/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/system/WindowsNames.h"
#include "cli/system/windows/SystemMessage.h"

#include <windows.h>

namespace {

const wchar_t* Native(const QString& path) { return reinterpret_cast<const wchar_t*>(path.utf16()); }

// Whether the console of standard error acts on virtual-terminal sequences (Windows 10 and later).
bool g_virtualTerminal = false;

HANDLE StandardHandle(CliPlatform::Stream stream)
{
    return GetStdHandle(stream == CliPlatform::Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WriteConsoleText(HANDLE console, const QString& text)
{
    // In pieces: older consoles refuse a single write of more than about 64 KB.
    constexpr int kPiece = 8192;
    for (int at = 0; at < text.size();) {
        int n = std::min(kPiece, int(text.size()) - at);
        // A surrogate pair stays whole.
        if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate())
            --n;
        DWORD written = 0;
        if (!WriteConsoleW(console, Native(text.mid(at, n)), DWORD(n), &written, nullptr) || written == 0)
            return;
        at += int(written);
    }
}

} // namespace

void CliPlatform::PrepareProcess()
{
    // The text reaches a console as wide characters, whatever its code page, which is left as the user
    // had it (a code page set here would stay with the console after the program). The live line erases
    // what a longer line left by an escape sequence where the console takes one; a console that refuses
    // the mode (before Windows 10) keeps the flag off, and the cursor calls do that work.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode) &&
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING ||
         SetConsoleMode(error, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)))
        g_virtualTerminal = GetConsoleMode(error, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void CliPlatform::Write(Stream stream, const QString& text)
{
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    const HANDLE handle = StandardHandle(stream);
    if (IsConsole(handle)) {
        std::fflush(file);
        WriteConsoleText(handle, text);
        return;
    }
    std::fputs(text.toUtf8().constData(), file);
    std::fflush(file);
}

void CliPlatform::ReplaceLine(const QString& text)
{
    const HANDLE error = StandardHandle(Stream::Error);
    if (!IsConsole(error))
        return Write(Stream::Error, QLatin1Char('\r') + text);
    if (g_virtualTerminal)
        return WriteConsoleText(error, QLatin1Char('\r') + text + QStringLiteral("\x1b[K"));
    // The text from the line's start, then blanks from where it ended to the edge of the buffer; the
    // cursor stays at the text's end.
    WriteConsoleText(error, QLatin1Char('\r') + text);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(error, &info) || info.dwCursorPosition.X >= info.dwSize.X)
        return;
    DWORD filled = 0;
    FillConsoleOutputCharacterW(error, L' ', DWORD(info.dwSize.X - info.dwCursorPosition.X), info.dwCursorPosition,
                                &filled);
    FillConsoleOutputAttribute(error, info.wAttributes, DWORD(info.dwSize.X - info.dwCursorPosition.X),
                               info.dwCursorPosition, &filled);
}

void CliPlatform::PreparePictureRuntime()
{
    // The picture and the PDF are drawn by Qt's offscreen platform, whose font database reads one folder
    // (QT_QPA_FONTDIR, else <Qt>/lib/fonts, which an installed copy has not): the fonts the installer puts
    // beside the program, the same on every PC and under wine (DejaVu Sans for the Latin text and "℃",
    // WenQuanYi Micro Hei for the Chinese), else Windows' own Fonts folder, slower to read but holding the
    // CJK fonts of a Chinese Windows. A folder the user names is kept.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        return;
    QString folder = ProgramFolder() + QStringLiteral("/fonts");
    if (!QFileInfo(folder).isDir()) {
        wchar_t windows[MAX_PATH];
        const UINT size = GetWindowsDirectoryW(windows, MAX_PATH);
        if (size == 0 || size >= MAX_PATH)
            return;
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(windows, int(size))) + QStringLiteral("/Fonts");
    }
    qputenv("QT_QPA_FONTDIR", QDir::toNativeSeparators(folder).toLocal8Bit());
}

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
