#include "cli/system/StopSignal.h"

#include "cli/system/ExitCode.h"

#include <QWinEventNotifier>

#include <atomic>

#include <windows.h>

namespace {

// The console's handler runs on a thread of the system's own: it only notes which stop came and sets an
// event, which a notifier on the event loop's thread turns into the stop.
std::atomic<DWORD> s_kind{0};
std::atomic<bool> s_seen{false};
HANDLE s_event = nullptr;

BOOL WINAPI Handler(DWORD kind)
{
    switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        break;
    default:
        return FALSE; // log-off and shut-down: the system's default
    }
    if (!s_seen.exchange(true))
        s_kind = kind;
    if (s_event)
        SetEvent(s_event);
    if (kind == CTRL_CLOSE_EVENT) {
        // The system ends the process once this handler returns: hold it until the event loop has written
        // the summary, the picture and the last row and the program ends (the system allows some seconds).
        Sleep(INFINITE);
    }
    return TRUE;
}

QString Name(DWORD kind)
{
    switch (kind) {
    case CTRL_C_EVENT:
        return QStringLiteral("Ctrl-C");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("Ctrl-Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("the console was closed");
    default:
        return QStringLiteral("console event %1").arg(kind);
    }
}

// Windows has no signal numbers: Ctrl-C and Ctrl-Break give what Ctrl-C gives on Linux, a closed console
// what a hung-up terminal does.
int Status(DWORD kind)
{
    return kind == CTRL_CLOSE_EVENT ? kExitHungUp : kExitInterrupted;
}

} // namespace

StopSignal::StopSignal(QObject* parent) : QObject(parent)
{
    s_seen = false;
    s_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!s_event)
        return;
    auto notifier = std::make_unique<QWinEventNotifier>(s_event);
    connect(notifier.get(), &QWinEventNotifier::activated, this,
            [this] { request(Name(s_kind.load()), Status(s_kind.load())); });
    m_watch = std::move(notifier);
    SetConsoleCtrlHandler(&Handler, TRUE);
}

StopSignal::~StopSignal()
{
    SetConsoleCtrlHandler(&Handler, FALSE);
    m_watch.reset();
    if (s_event)
        CloseHandle(s_event);
    s_event = nullptr;
}
