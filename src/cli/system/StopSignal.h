#pragma once

#include <QObject>
#include <QString>

#include <memory>

// A stop asked from outside ends a watch, a scan or a commissioning batch at the next step instead of
// killing the command, so that its summary, its picture, the last CSV row or the board's report are still
// written. On Linux (posix/) the stops are
// Ctrl-C (SIGINT), SIGTERM, SIGHUP (the SSH session closed) and SIGPIPE (the reader of a piped standard
// output went away); on Windows (windows/) Ctrl-C, Ctrl-Break and closing the console. The platform's
// handler only notes the stop; the event loop turns it into stopRequested().
class StopSignal : public QObject
{
    Q_OBJECT

public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override; // puts the default handlers back

    bool requested() const { return m_requested; }
    // What asked for the stop first, in the user's words: "Ctrl-C (SIGINT)", "SIGHUP (the terminal hung
    // up)", ...; empty before anything did.
    QString signalName() const { return m_name; }
    // The exit status a command that is not done when stopped gives for it (ExitCode.h: 130 after Ctrl-C,
    // 143 after SIGTERM, 129 after SIGHUP); 0 before anything asked.
    int exitStatus() const { return m_exitStatus; }

signals:
    void stopRequested();

private:
    // The platform's side, on the event loop's thread, once for each stop that came.
    void request(const QString& name, int exitStatus);

    std::unique_ptr<QObject> m_watch; // what the platform's side watches for stops with
    bool m_requested = false;
    QString m_name;
    int m_exitStatus = 0;
};
