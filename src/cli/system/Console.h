#pragma once

#include <QString>

// The command's two streams: results on standard output, messages, the live line and progress on
// standard error (so a redirected result stays clean).
class Console
{
public:
    static void out(const QString& text);
    // "km7420t-cli: <text>" and a new line, the prefix on every line of the text; clears a live line first.
    static void error(const QString& text);
    // A note, such as the write's confirmation: on standard error like every message, with the same prefix.
    static void note(const QString& text);

    // "1 poll", "2 polls", "0 polls": the count with the word in its number.
    static QString counted(long long n, const char* one, const char* many);

    // A path in a message as the user writes it on this system: "C:\reports\A.html" on Windows, where
    // Qt joins folders with "/".
    static QString path(const QString& path);
    // The system's words for a failure as a clause of a message of ours: Windows ends them with a full
    // stop ("Invalid name."), which would then stand before our "; the batch stops".
    static QString reason(const QString& systemText);

    // True when standard error is a terminal: only then are the live line and the progress drawn.
    static bool interactive();
    // Replaces the live line at the bottom of the terminal; ended by endLive() or the next message.
    static void live(const QString& text);
    static void endLive();

    // While set, results and messages are kept here instead of being printed, for a caller that judges
    // what a command says (the fuzz target of the command line); null prints again.
    struct Capture {
        QString out;
        QString err;
    };
    static void captureInto(Capture* capture) { s_capture = capture; }

private:
    static QString prefixed(const QString& text);
    static bool s_liveShown;
    static Capture* s_capture;
};
