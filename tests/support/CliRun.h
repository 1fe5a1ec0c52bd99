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
    // Runs it with `arguments` and waits up to `timeoutMs`; a run that hangs is killed (exitCode -1).
    // With `terminal` (a pseudo-terminal's path), its standard error is that terminal instead of `err`.
    static CliRun run(const QStringList& arguments, int timeoutMs = 60000,
                      const QString& terminal = QString());

    // "exit 1; stderr: ..." for failure messages.
    QString describe() const;
};
