#include "cli/Console.h"

#include "cli/Platform.h"

#include <cstdio>

bool Console::s_liveShown = false;
Console::Capture* Console::s_capture = nullptr;

void Console::out(const QString& text)
{
    if (s_capture) {
        s_capture->out += text;
        return;
    }
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void Console::error(const QString& text)
{
    note(QStringLiteral("km7420t-cli: ") + text);
}

void Console::note(const QString& text)
{
    if (s_capture) {
        s_capture->err += text + QLatin1Char('\n');
        return;
    }
    endLive();
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString Console::counted(long long n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

bool Console::interactive()
{
    static const bool terminal = CliPlatform::StandardErrorIsTerminal();
    return terminal;
}

void Console::live(const QString& text)
{
    if (!interactive() || s_capture)
        return;
    // Carriage return, the text, then erase what an older, longer line left to its right.
    std::fputs(("\r" + text + "\x1b[K").toUtf8().constData(), stderr);
    std::fflush(stderr);
    s_liveShown = true;
}

void Console::endLive()
{
    if (!s_liveShown)
        return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
    s_liveShown = false;
}
