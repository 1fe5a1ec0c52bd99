#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

// Ctrl-C (SIGINT), SIGTERM, SIGHUP (the SSH session closed) and SIGPIPE (the reader of a piped standard
// output went away) end a watch or a scan at the next step instead of killing the command, so that its
// summary, its picture and the last CSV row are still written. The signal handler only writes the
// signal's number to a socket; the event loop turns it into stopRequested().
class StopSignal : public QObject
{
    Q_OBJECT

public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override; // puts the default handlers back

    bool requested() const { return m_requested; }
    // The first signal that asked for the stop; 0 before one did.
    int signalNumber() const { return m_signal; }
    // "Ctrl-C (SIGINT)", "SIGHUP", ...; empty before a signal came.
    QString signalName() const;

signals:
    void stopRequested();

private:
    static void handler(int);
    static int s_fds[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
    int m_signal = 0;
};
