#include "cli/Console.h"

#include "cli/Platform.h"

#include <QDir>
#include <QStringList>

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

QString Console::prefixed(const QString& text)
{
    // Every line, a hint under its message too: a log that gathers several programs' messages tells
    // whose each line is.
    static const QString prefix = QStringLiteral("km7420t-cli: ");
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += prefix + line + QLatin1Char('\n');
    return out;
}

void Console::error(const QString& text)
{
    note(text);
}

void Console::note(const QString& text)
{
    if (s_capture) {
        s_capture->err += prefixed(text);
        return;
    }
    endLive();
    std::fputs(prefixed(text).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString Console::counted(long long n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

QString Console::path(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString Console::reason(const QString& systemText)
{
    QString text = systemText.trimmed();
    // The ideographic full stop ends the messages of a Chinese Windows.
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x3002)))
        text.chop(1);
    return text;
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
    std::fputs(("\r" + prefixed(text).chopped(1) + "\x1b[K").toUtf8().constData(), stderr);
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
