/*
 * Sends results and messages through CliPlatform, or appends them to the Capture while one is set.
 * Messages get their prefix in prefixed(), and note() ends a live line before writing, so that a
 * message starts on a row of its own. The capture pointer and the live-line flag are static and
 * unlocked, so calls must not overlap between threads.
 */
#include "cli/system/Console.h"

#include "cli/system/Platform.h"

#include <QDir>
#include <QStringList>

bool Console::s_liveShown = false;
Console::Capture* Console::s_capture = nullptr;

void Console::out(const QString& text)
{
    if (s_capture) {
        s_capture->out += text;
        return;
    }
    CliPlatform::Write(CliPlatform::Stream::Out, text);
}

QString Console::prefixed(const QString& text)
{
    // Every line, a hint under its message too: a log that gathers several programs' messages tells
    // whose each line is.
    static const QString prefix = QStringLiteral("km7420t-cli: ");
    QString out;
    // Empty parts are kept: "a\n" gives a prefixed "a" and then a line with the prefix alone.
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
    CliPlatform::Write(CliPlatform::Stream::Error, prefixed(text));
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
    // prefixed() ends in a line feed, which would move the cursor off the line to be replaced
    // next.
    CliPlatform::ReplaceLine(prefixed(text).chopped(1));
    s_liveShown = true;
}

void Console::endLive()
{
    if (!s_liveShown)
        return;
    CliPlatform::Write(CliPlatform::Stream::Error, QStringLiteral("\n"));
    s_liveShown = false;
}
