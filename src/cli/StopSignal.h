#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ctrl-C (SIGINT) and SIGTERM end a watch or a scan at the next step instead of killing the command, so
// that its summary, its picture and the last CSV row are still written. The signal handler only writes
// a byte to a socket; the event loop turns it into stopRequested().
class StopSignal : public QObject
{
    Q_OBJECT

public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override; // puts the default handlers back

    bool requested() const { return m_requested; }

signals:
    void stopRequested();

private:
    static void handler(int);
    static int s_fds[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};
