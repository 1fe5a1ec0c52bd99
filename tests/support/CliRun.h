#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of the real km7420t-cli binary in a child process, to its end.
struct CliRun {
    int exitCode = -1;
    bool crashed = false;
    QString out; // standard output, UTF-8
    QString err; // standard error

    // The binary the tests were built with; empty when there is none.
    static QString programPath();
    // The board's allowance the tests give the command line (--timeout) when they name none, instead of
    // the shipped 500 ms: the boards they run against answer at once or not at all, so a late or silent
    // board is told as surely in a fraction of the time. A test of the shipped allowance passes its own.
    static constexpr const char* kTimeout = "100ms";

    // Runs it with `arguments` (and --timeout kTimeout for a command that talks to a board, unless
    // they give one) and waits up to `timeoutMs`; a run that hangs is killed (exitCode -1).
    // With `terminal` (a pseudo-terminal's path), its standard error is that terminal instead of `err`.
    static CliRun run(const QStringList& arguments, int timeoutMs = 60000,
                      const QString& terminal = QString());

    // "exit 1; stderr: ..." for failure messages.
    QString describe() const;
};
