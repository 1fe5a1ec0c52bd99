// Loaded into the real km7420t-tool with LD_PRELOAD by the read-path benchmark; the tool itself carries
// nothing for it. It writes steady-clock stamps of the start-up milestones to the fd named by
// KM_BENCH_PROBE_FD, one line each:
//   app <ns>      QCoreApplication is being constructed
//   show <ns>     the main window got its Show event
//   shown <ns>    the first frame of the main window has been painted and handed to the platform
//   polling <ns>  (only with KM_BENCH_PROBE_POLL=<interval>) "循环" has been pressed with that interval
// After "shown" (and the press) it removes itself from the event path, so a long polling run pays nothing
// for it.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int ProbeFd()
{
    const char* fd = std::getenv("KM_BENCH_PROBE_FD");
    return fd != nullptr ? std::atoi(fd) : -1;
}

void Stamp(const char* what)
{
    const int fd = ProbeFd();
    if (fd < 0)
        return;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what, ns);
    [[maybe_unused]] const ssize_t w = ::write(fd, line, size_t(n));
}

class ReadyProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_done || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || w->objectName() != QLatin1String("frmMain"))
            return false;
        if (event->type() == QEvent::Show && !m_showSeen) {
            m_showSeen = true;
            Stamp("show");
        } else if (event->type() == QEvent::Paint && !m_paintSeen) {
            // The window's own paint opens the first backing-store sync; its children and the flush to
            // the platform follow within the same event, so a zero timer fires right after the frame.
            m_paintSeen = true;
            QTimer::singleShot(0, this, [this, w] { firstFrameDone(w); });
        }
        return false;
    }

private:
    void firstFrameDone(QWidget* window)
    {
        Stamp("shown");
        m_done = true;
        qApp->removeEventFilter(this);
        if (const char* interval = std::getenv("KM_BENCH_PROBE_POLL")) {
            if (auto* field = window->findChild<QLineEdit*>(QStringLiteral("txtTimerSet")))
                field->setText(QString::fromLatin1(interval));
            if (auto* button = window->findChild<QAbstractButton*>(QStringLiteral("cmdOneM"))) {
                button->click();
                Stamp("polling");
            }
        }
    }

    bool m_showSeen = false;
    bool m_paintSeen = false;
    bool m_done = false;
};

void InstallProbe()
{
    if (ProbeFd() < 0)
        return;
    Stamp("app");
    qApp->installEventFilter(new ReadyProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
