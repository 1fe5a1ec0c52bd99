// The command line's stops on Windows: the console's Ctrl-C and Ctrl-Break, raised on the system's own
// handler thread, reach the event loop as one stop, named. (Closing the console ends the suite's process
// itself; scripts/windows.sh stops a running watch with Ctrl-C from outside.)
#include "cli/system/StopSignal.h"

#include <QSignalSpy>
#include <QtTest>

#include <windows.h>

class WinStopTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void consoleEvent_data();
    void consoleEvent();
};

void WinStopTest::init()
{
    // The events go to the processes of this console: each case takes one of its own.
    FreeConsole();
    if (!AllocConsole())
        QSKIP(qPrintable(QStringLiteral("no console to raise events in (error %1)").arg(GetLastError())));
}

void WinStopTest::consoleEvent_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("name");
    QTest::newRow("Ctrl-C") << int(CTRL_C_EVENT) << "Ctrl-C";
    QTest::newRow("Ctrl-Break") << int(CTRL_BREAK_EVENT) << "Ctrl-Break";
}

void WinStopTest::consoleEvent()
{
    QFETCH(int, event);
    QFETCH(QString, name);
    StopSignal stop;
    QSignalSpy stops(&stop, &StopSignal::stopRequested);
    QVERIFY(!stop.requested());
    // Twice: the second is the same stop, told once.
    if (!GenerateConsoleCtrlEvent(DWORD(event), 0)) {
        // Wine raises Ctrl-C in a console, not Ctrl-Break.
        if (event == CTRL_BREAK_EVENT && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("wine does not raise Ctrl-Break");
        QFAIL(qPrintable(QStringLiteral("no console event raised (error %1)").arg(GetLastError())));
    }
    QVERIFY(GenerateConsoleCtrlEvent(DWORD(event), 0));
    QTRY_VERIFY_WITH_TIMEOUT(stop.requested(), 10000);
    QCOMPARE(stop.signalName(), name);
    QCoreApplication::processEvents();
    QCOMPARE(stops.count(), 1);
}

QTEST_GUILESS_MAIN(WinStopTest)
#include "tst_winstop.moc"
