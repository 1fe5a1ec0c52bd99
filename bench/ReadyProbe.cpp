// Loaded into the real km7420t-tool with LD_PRELOAD by the read-path benchmark; the tool itself carries
// nothing for it. It writes steady-clock stamps of the start-up milestones to the fd named by
// KM_BENCH_PROBE_FD, one line each:
//   app <ns>      QCoreApplication is being constructed
//   show <ns>     the main window got its Show event
//   shown <ns>    the first frame of the main window has been painted and handed to the platform
//   polling <ns>  (only with KM_BENCH_PROBE_POLL=<interval>) "循环" has been pressed with that interval
// With KM_BENCH_PROBE_TREND=1 it then opens the live trend as a technician does, by a double-click on
// "温度值"'s box, so that the polling is measured with the trend window open.
// After "shown" (and the press) it removes itself from the event path, so a long polling run pays nothing
// for it. KM_BENCH_PROBE_BAUD=<rate> picks that rate in the baud list first, as a technician would.
//
// For the soak (scripts/soak.sh), KM_BENCH_PROBE_REPORT=<fifo> also counts the replies the window shows:
// every time the reply echo txtState goes from empty (each read empties it before sending) to a text, one
// reply reached the window; "complete" counts those that are a whole, CRC-correct function-3 reply, which
// the handler then decodes into the value grid. A line "report" on the fifo presses "停止", and one event
// loop turn later the probe writes, after the stamps:
//   echoes <n> complete <m>
//   counters <lblCounter> <lblErrCounter>     (the captions, read through QApplication::allWidgets())
//   grid <txtValue(0)>|...|<txtValue(18)>
//   end
#include "SealedFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int ProbeFd()
{
    const char* fd = std::getenv("KM_BENCH_PROBE_FD");
    return fd != nullptr ? std::atoi(fd) : -1;
}

void Line(const QByteArray& text)
{
    if (const int fd = ProbeFd(); fd >= 0) {
        [[maybe_unused]] const ssize_t w = ::write(fd, text.constData(), size_t(text.size()));
    }
}

QWidget* Named(const QString& name)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// A whole function-3 reply: station, 3, byte count N, N bytes, CRC-16/MODBUS low byte first.
bool CompleteReply(const QString& echo)
{
    QByteArray bytes;
    for (const QString& hex : echo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        if (!ok || value > 0xFF)
            return false;
        bytes.append(char(value));
    }
    return bytes.size() >= 5 && quint8(bytes[1]) == 0x03 && bytes.size() == quint8(bytes[2]) + 5 &&
           HasGoodCrc(bytes);
}

// The soak's counter of shown replies and its end-of-run report.
class ReplyCounter : public QObject
{
public:
    ReplyCounter(QWidget* window, const char* fifo) : QObject(window), m_window(window)
    {
        if (auto* echo = window->findChild<QPlainTextEdit*>(QStringLiteral("txtState")))
            connect(echo, &QPlainTextEdit::textChanged, this, [this, echo] { echoChanged(echo); });
        // Read and write, so the fifo never reads as closed between the soak script's writes.
        m_fd = ::open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &ReplyCounter::command);
        }
    }

private:
    void echoChanged(QPlainTextEdit* echo)
    {
        const QString text = echo->toPlainText();
        if (text.isEmpty()) {
            m_empty = true;
            return;
        }
        if (!m_empty)
            return;
        m_empty = false;
        ++m_echoes;
        if (CompleteReply(text))
            ++m_complete;
    }

    void command()
    {
        char buffer[64];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, int(n)).indexOf("report") < 0)
            return;
        m_notifier->setEnabled(false);
        if (auto* stop = m_window->findChild<QAbstractButton*>(QStringLiteral("cmdStopOnce")))
            stop->click();
        // The reply to the last request sent is on its way: a read of 19 registers takes under 0.2 s
        // even at 2400 baud, so half a second later everything sent has been answered or is lost.
        QTimer::singleShot(500, this, &ReplyCounter::report);
    }

    void report()
    {
        auto caption = [](const char* name) {
            auto* label = qobject_cast<QLabel*>(Named(QString::fromLatin1(name)));
            return label ? label->text() : QStringLiteral("?");
        };
        QStringList grid;
        for (int k = 0; k <= 18; ++k) {
            auto* field = qobject_cast<QLineEdit*>(Named(QStringLiteral("txtValue(%1)").arg(k)));
            grid << (field ? field->text() : QStringLiteral("?"));
        }
        Line(QByteArray("echoes ") + QByteArray::number(m_echoes) + " complete " +
             QByteArray::number(m_complete) + "\ncounters " + caption("lblCounter").toUtf8() + ' ' +
             caption("lblErrCounter").toUtf8() + "\ngrid " + grid.join(QLatin1Char('|')).toUtf8() +
             "\nend\n");
    }

    QWidget* m_window;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_empty = true;
    long m_echoes = 0;
    long m_complete = 0;
};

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
        if (const char* rate = std::getenv("KM_BENCH_PROBE_BAUD")) {
            // The list applies only a choice from it (its "chosen" signal), never text set by program.
            if (auto* baud = window->findChild<QComboBox*>(QStringLiteral("Combo2"))) {
                const int index = baud->findText(QString::fromLatin1(rate));
                if (index >= 0) {
                    baud->setCurrentIndex(index);
                    QMetaObject::invokeMethod(baud, "chosen", Qt::DirectConnection, Q_ARG(int, index));
                }
            }
        }
        if (const char* fifo = std::getenv("KM_BENCH_PROBE_REPORT"))
            new ReplyCounter(window, fifo);
        if (const char* interval = std::getenv("KM_BENCH_PROBE_POLL")) {
            if (auto* field = window->findChild<QLineEdit*>(QStringLiteral("txtTimerSet")))
                field->setText(QString::fromLatin1(interval));
            if (auto* button = window->findChild<QAbstractButton*>(QStringLiteral("cmdOneM"))) {
                button->click();
                Stamp("polling");
            }
        }
        if (std::getenv("KM_BENCH_PROBE_TREND") != nullptr)
            if (auto* box = window->findChild<QLineEdit*>(QStringLiteral("txtValue(0)"))) {
                const QPointF at(box->width() / 2.0, box->height() / 2.0);
                QMouseEvent click(QEvent::MouseButtonDblClick, at, box->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &click);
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
