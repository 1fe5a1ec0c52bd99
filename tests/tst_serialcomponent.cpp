// The serial component on a real pseudo-terminal: the receive threshold, the buffers, the bytes on the
// wire, the open failures and the loss of the line.

#include "Pty.h"
#include "WaitFor.h"
#include "line/ComName.h"
#include "line/LineComm.h"
#include "line/posix/QtSerialTransport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using ChunkSizes = QList<int>;

namespace {

QByteArray Pattern(int count, int seed = 0)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((i * 37 + seed) & 0xFF));
    return bytes;
}

// The board on one end of a pseudo-terminal, the component on the other, reached as COM1 through a
// port link like the one a technician makes for a USB adapter.
struct Line {
    PtyPair pty;
    PortLinkFolder links;
    LineComm comm;

    Line()
    {
        links.link(1, pty.slavePath());
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("9600,N,8,1"));
    }
    bool ready() const { return pty.isValid() && links.isValid(); }
};

} // namespace

class TestSerialComponent : public QObject
{
    Q_OBJECT

private slots:
    void receiveThreshold_data();
    void receiveThreshold();
    void inputTakesEverythingInOrder();
    void inBufferCountZeroDiscards();
    void outputReachesTheLineUnchanged();
    void outputWhileClosedIsIgnored();
    void storesWhileClosedLastAcrossReopen();
    void openFails_data();
    void openFails();
    void openWhileOpenFails();
    void heldPortCannotBeOpenedTwice();
    void lockFiles_data();
    void lockFiles();
    void hangUpClosesThePortOnce();
    void comDevice_data();
    void comDevice();
    void devicePathOverridesComName();
};

void TestSerialComponent::receiveThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<ChunkSizes>("chunks");
    QTest::addColumn<QList<int>>("eventsAfterChunk"); // OnComm count once each chunk is buffered

    QTest::newRow("9: 4 then 5") << 9 << ChunkSizes {4, 5} << QList<int> {0, 1};
    QTest::newRow("9: all at once") << 9 << ChunkSizes {9} << QList<int> {1};
    QTest::newRow("9: 12 at once") << 9 << ChunkSizes {12} << QList<int> {1};
    QTest::newRow("43: byte-sized pieces") << 43 << ChunkSizes {20, 1, 21, 1} << QList<int> {0, 0, 0, 1};
    QTest::newRow("1: every arrival") << 1 << ChunkSizes {3, 2} << QList<int> {1, 2};
    QTest::newRow("0: never") << 0 << ChunkSizes {8, 8} << QList<int> {0, 0};
}

void TestSerialComponent::receiveThreshold()
{
    QFETCH(int, threshold);
    QFETCH(ChunkSizes, chunks);
    QFETCH(QList<int>, eventsAfterChunk);

    Line line;
    QVERIFY(line.ready());
    line.comm.setRThreshold(threshold);
    QVERIFY(line.comm.setPortOpen(true));
    QSignalSpy spy(&line.comm, &SerialComponent::OnComm);

    int buffered = 0;
    for (int i = 0; i < chunks.size(); ++i) {
        QVERIFY(line.pty.writeMaster(Pattern(chunks[i], buffered)));
        buffered += chunks[i];
        // The count includes bytes the kernel still holds below the threshold; the event comes once the
        // event loop has read them, so it is waited for too (a count too high shows at the next chunk).
        WaitFor([&] { return line.comm.InBufferCount() == buffered; }, 10000);
        QCOMPARE(line.comm.InBufferCount(), buffered);
        WaitFor([&] { return spy.count() == eventsAfterChunk[i]; }, 10000);
        QCOMPARE(spy.count(), eventsAfterChunk[i]);
    }
    if (!spy.isEmpty())
        QCOMPARE(line.comm.CommEvent(), SerialComponent::comEvReceive);

    const QByteArray all = line.comm.Input();
    QCOMPARE(all.size(), buffered);
}

void TestSerialComponent::inputTakesEverythingInOrder()
{
    Line line;
    QVERIFY(line.ready());
    QVERIFY(line.comm.setPortOpen(true));

    QCOMPARE(line.comm.Input(), QByteArray()); // nothing buffered yet
    const QByteArray first = QByteArray::fromHex("010326");
    const QByteArray second = QByteArray::fromHex("00ff0d0a1100");
    QVERIFY(line.pty.writeMaster(first));
    WaitFor([&] { return line.comm.InBufferCount() == 3; }, 10000);
    QCOMPARE(line.comm.InBufferCount(), 3);
    QVERIFY(line.pty.writeMaster(second));
    WaitFor([&] { return line.comm.InBufferCount() == 9; }, 10000);
    QCOMPARE(line.comm.InBufferCount(), 9);

    QCOMPARE(line.comm.Input(), first + second);
    QCOMPARE(line.comm.InBufferCount(), 0);
    QCOMPARE(line.comm.Input(), QByteArray());
}

void TestSerialComponent::inBufferCountZeroDiscards()
{
    Line line;
    QVERIFY(line.ready());
    QVERIFY(line.comm.setPortOpen(true));

    // Bytes the component has already read (the count alone includes what the kernel still holds).
    QVERIFY(line.pty.writeMaster(QByteArray::fromHex("0103040001")));
    QVERIFY(WaitFor([&] { return line.comm.InBufferCount() == 5 && line.pty.pendingForSlave() == 0; }, 10000));

    // Bytes still waiting in the driver: no event loop turn between their arrival and the store.
    QVERIFY(line.pty.writeMaster(QByteArray::fromHex("aabbcc")));
    QDeadlineTimer deadline(10000);
    while (line.pty.pendingForSlave() < 3 && !deadline.hasExpired())
        QThread::usleep(1000);
    QCOMPARE(line.pty.pendingForSlave(), 3);

    line.comm.setInBufferCount(0);
    QCOMPARE(line.comm.InBufferCount(), 0);

    // Only what the board sends afterwards is received.
    const QByteArray fresh = QByteArray::fromHex("0206");
    QVERIFY(line.pty.writeMaster(fresh));
    // Stale bytes left in the driver would come first, so the count would pass 2 without stopping there.
    WaitFor([&] { return line.comm.InBufferCount() == 2; }, 10000);
    QCOMPARE(line.comm.InBufferCount(), 2);
    QCOMPARE(line.comm.Input(), fresh);
}

void TestSerialComponent::outputReachesTheLineUnchanged()
{
    Line line;
    QVERIFY(line.ready());
    QVERIFY(line.comm.setPortOpen(true));

    // Every byte value, with CR, LF, XON, XOFF, ^C and ^Z among them: none may be translated or eaten.
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    line.comm.setOutput(every);
    QCOMPARE(line.pty.readMaster(every.size(), 10000), every);

    const QByteArray request = QByteArray::fromHex("010300000013" "0407");
    line.comm.setOutBufferCount(0);
    line.comm.setOutput(request);
    QCOMPARE(line.pty.readMaster(request.size(), 10000), request);
}

void TestSerialComponent::outputWhileClosedIsIgnored()
{
    Line line;
    QVERIFY(line.ready());
    line.comm.setOutput(QByteArray::fromHex("0103000000130407")); // never opened
    QVERIFY(line.comm.setPortOpen(true));
    QVERIFY(line.comm.setPortOpen(false));
    line.comm.setOutput(QByteArray::fromHex("01060a000001")); // closed again
    QVERIFY(line.comm.setPortOpen(true));

    const QByteArray marker = QByteArray::fromHex("fa0300000001");
    line.comm.setOutput(marker);
    QCOMPARE(line.pty.drainMaster(200, 10000), marker);
}

void TestSerialComponent::storesWhileClosedLastAcrossReopen()
{
    Line line;
    QVERIFY(line.ready());
    LineComm& comm = line.comm;

    // The startup order of stores, all on a closed port.
    comm.setCommPort(1);
    comm.setSettings(QStringLiteral("19200,N,8,1"));
    comm.setInBufferCount(0);
    comm.setOutBufferCount(0);
    comm.setRThreshold(3);
    QVERIFY(!comm.PortOpen());

    QSignalSpy spy(&comm, &SerialComponent::OnComm);
    for (int round = 0; round < 2; ++round) {
        QVERIFY(comm.setPortOpen(true));
        QVERIFY(comm.PortOpen());
        QCOMPARE(line.pty.lineBaud(), 19200);
        QCOMPARE(comm.CommPort(), std::int16_t(1));
        QCOMPARE(comm.RThreshold(), 3);

        QVERIFY(line.pty.writeMaster(QByteArray::fromHex("010203")));
        WaitFor([&] { return spy.count() == round + 1; }, 10000);
        QCOMPARE(spy.count(), round + 1);
        QCOMPARE(comm.Input(), QByteArray::fromHex("010203"));

        QVERIFY(comm.setPortOpen(false));
        QVERIFY(!comm.PortOpen());
    }

    // New settings take effect at the next open.
    comm.setSettings(QStringLiteral("2400,N,8,1"));
    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(line.pty.lineBaud(), 2400);
}

void TestSerialComponent::openFails_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("commPort");
    QTest::addColumn<QString>("linkTarget"); // COM2's link; empty: none

    const QString good = QStringLiteral("9600,N,8,1");
    QTest::newRow("settings empty") << QString() << 1 << QString();
    QTest::newRow("settings baud only") << QStringLiteral("9600") << 1 << QString();
    QTest::newRow("settings even parity") << QStringLiteral("9600,E,8,1") << 1 << QString();
    QTest::newRow("settings 7 data bits") << QStringLiteral("9600,N,7,1") << 1 << QString();
    QTest::newRow("settings 2 stop bits") << QStringLiteral("9600,N,8,2") << 1 << QString();
    QTest::newRow("settings baud not a number") << QStringLiteral("fast,N,8,1") << 1 << QString();
    QTest::newRow("settings baud negative") << QStringLiteral("-9600,N,8,1") << 1 << QString();
    QTest::newRow("settings baud zero") << QStringLiteral("0,N,8,1") << 1 << QString();
    QTest::newRow("settings baud overflows") << QStringLiteral("99999999999,N,8,1") << 1 << QString();
    QTest::newRow("settings fifth field") << QStringLiteral("9600,N,8,1,") << 1 << QString();
    QTest::newRow("port 0") << good << 0 << QString();
    QTest::newRow("link to a device that is gone") << good << 2 << QStringLiteral("/dev/km-no-such-adapter");
    QTest::newRow("link to no terminal") << good << 2 << QStringLiteral("/dev/null");
}

void TestSerialComponent::openFails()
{
    QFETCH(QString, settings);
    QFETCH(int, commPort);
    QFETCH(QString, linkTarget);

    Line line;
    QVERIFY(line.ready());
    if (!linkTarget.isEmpty())
        QVERIFY(line.links.link(2, linkTarget));
    line.comm.setCommPort(std::int16_t(commPort));
    line.comm.setSettings(settings);
    line.comm.setRThreshold(1);
    QSignalSpy spy(&line.comm, &SerialComponent::OnComm);

    QVERIFY(!line.comm.setPortOpen(true));
    QVERIFY(!line.comm.PortOpen());
    line.comm.setOutput(QByteArray::fromHex("0103000000130407"));
    QTest::qWait(20);
    QCOMPARE(spy.count(), 0); // the caller learns of the failure from the result alone

    // Nothing is left half-open: with usable settings and port the same component opens.
    line.comm.setCommPort(1);
    line.comm.setSettings(QStringLiteral("9600,N,8,1"));
    QVERIFY(line.comm.setPortOpen(true));
}

void TestSerialComponent::openWhileOpenFails()
{
    Line line;
    QVERIFY(line.ready());
    line.comm.setRThreshold(2);
    QVERIFY(line.comm.setPortOpen(true));
    QSignalSpy spy(&line.comm, &SerialComponent::OnComm);

    QVERIFY(!line.comm.setPortOpen(true));
    QVERIFY(line.comm.PortOpen()); // the open port is left as it was
    QVERIFY(line.pty.writeMaster(QByteArray::fromHex("0103")));
    QVERIFY(spy.wait(10000));
    QCOMPARE(line.comm.CommEvent(), SerialComponent::comEvReceive);
}

void TestSerialComponent::heldPortCannotBeOpenedTwice()
{
    Line line;
    QVERIFY(line.ready());
    // COM2 names the same adapter through a second link, as by-id and by-path names do.
    const QString viaLink = line.links.configHome() + QStringLiteral("/adapter-alias");
    QVERIFY(QFile::link(line.pty.slavePath(), viaLink));
    QVERIFY(line.links.link(2, viaLink));

    auto holder = std::make_unique<LineComm>();
    holder->setCommPort(1);
    QVERIFY(holder->setPortOpen(true));

    for (std::int16_t port : {std::int16_t(1), std::int16_t(2)}) {
        LineComm other;
        other.setCommPort(port);
        other.setRThreshold(1);
        QSignalSpy spy(&other, &SerialComponent::OnComm);
        QVERIFY2(!other.setPortOpen(true), qPrintable(QStringLiteral("COM%1").arg(port)));
        QVERIFY(!other.PortOpen());
        QCOMPARE(spy.count(), 0);
    }

    // The holder is undisturbed.
    holder->setRThreshold(1);
    QSignalSpy holderSpy(holder.get(), &SerialComponent::OnComm);
    QVERIFY(line.pty.writeMaster(QByteArray::fromHex("01")));
    QVERIFY(holderSpy.wait(10000));

    // Closing releases the port; so does the component going away with its window, without a close.
    QVERIFY(holder->setPortOpen(false));
    auto second = std::make_unique<LineComm>();
    second->setCommPort(2);
    QVERIFY(second->setPortOpen(true));
    QVERIFY(!holder->setPortOpen(true));
    second.reset();
    QVERIFY(holder->setPortOpen(true));
}

void TestSerialComponent::lockFiles_data()
{
    QTest::addColumn<QString>("holder");  // "live", "dead", "zombie" or "none": whose PID the lock holds
    QTest::addColumn<QString>("form");    // "standard": ten characters and a newline; "qt": Qt SerialPort's
    QTest::addColumn<bool>("byAlias");    // open by another name of the tty (a link to it)
    QTest::addColumn<bool>("opens");
    QTest::newRow("live standard lock: refused") << "live" << "standard" << false << false;
    QTest::newRow("live standard lock, another name of the tty: refused") << "live" << "standard" << true << false;
    QTest::newRow("live lock in Qt SerialPort's form: refused") << "live" << "qt" << false << false;
    QTest::newRow("dead standard lock: removed") << "dead" << "standard" << false << true;
    QTest::newRow("dead lock, another name of the tty: removed") << "dead" << "standard" << true << true;
    QTest::newRow("lock of a program ended but not yet collected: removed") << "zombie" << "standard" << false << true;
    QTest::newRow("a lock holding no PID: removed") << "none" << "standard" << false << true;
}

void TestSerialComponent::lockFiles()
{
    QFETCH(QString, holder);
    QFETCH(QString, form);
    QFETCH(bool, byAlias);
    QFETCH(bool, opens);
    PtyPair pty;
    QTemporaryDir locks;
    QVERIFY(pty.isValid() && locks.isValid());

    QProcess other; // another serial program, alive or gone
    qint64 zombie = 0;
    const auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
        if (zombie > 0)
            ::waitpid(pid_t(zombie), nullptr, 0);
    });
    qint64 pid = 0;
    if (holder == QLatin1String("zombie")) {
        // Ended, and left uncollected until the test is over: it still answers kill().
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        pid = zombie = child;
        siginfo_t info{};
        QCOMPARE(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
        QCOMPARE(::kill(child, 0), 0);
    } else if (holder != QLatin1String("none")) {
        other.start(QStringLiteral("sleep"), {holder == QLatin1String("live") ? QStringLiteral("60") : QStringLiteral("0")});
        QVERIFY(other.waitForStarted());
        pid = other.processId();
        if (holder == QLatin1String("dead"))
            QVERIFY(other.waitForFinished());
    }
    const QString lock = locks.filePath(QStringLiteral("LCK..") + pty.slavePath().mid(5).replace('/', '_'));
    QByteArray content = form == QLatin1String("qt") ? QByteArray::number(pid) + "\nminicom\nlocalhost\n"
                                                     : QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    if (holder == QLatin1String("none"))
        content = "\n";
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString alias = locks.filePath(QStringLiteral("adapter-alias"));
    QVERIFY(QFile::link(pty.slavePath(), alias));

    // The device's own transport, whose lock folder a test can point elsewhere.
    QtSerialTransport device(0, byAlias ? alias : pty.slavePath());
    device.setLockFolder(locks.path());
    QCOMPARE(device.open(9600), opens);
    QFile file(lock);
    if (!opens) {
        QCOMPARE(device.lockHolder(), pid);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content); // the holder's lock is left as it was
        return;
    }
    // The dead lock made way for ours, in the standard form, removed again at the close.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ') + '\n');
    file.close();
    device.close();
    QVERIFY(!QFile::exists(lock));
}

void TestSerialComponent::hangUpClosesThePortOnce()
{
    Line line;
    QVERIFY(line.ready());
    line.comm.setRThreshold(1);
    QVERIFY(line.comm.setPortOpen(true));
    QSignalSpy spy(&line.comm, &SerialComponent::OnComm);

    line.pty.closeMaster();
    QVERIFY(WaitFor([&] { return !line.comm.PortOpen(); }, 10000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(line.comm.CommEvent(), SerialComponent::comEventDeviceLost);

    // No error storm afterwards, and the event loop keeps serving timers.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    QVERIFY(WaitFor([&ticks] { return ticks >= 10; }, 10000));
    QCOMPARE(spy.count(), 1);

    // What the window may still do with a lost port passes quietly.
    line.comm.setOutput(QByteArray::fromHex("0103000000130407"));
    line.comm.setInBufferCount(0);
    QCOMPARE(line.comm.Input(), QByteArray());
    QVERIFY(line.comm.setPortOpen(false));
    QVERIFY(!line.comm.setPortOpen(true)); // the line is gone
    QCOMPARE(spy.count(), 1);
}

void TestSerialComponent::comDevice_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("linkTarget"); // "pty": the pseudo-terminal; empty: no link
    QTest::addColumn<QString>("expected");   // "pty": the pseudo-terminal's path; "link": the link itself

    QTest::newRow("COM1 linked") << 1 << QStringLiteral("pty") << QStringLiteral("pty");
    QTest::newRow("COM25 linked") << 25 << QStringLiteral("pty") << QStringLiteral("pty");
    QTest::newRow("COM1 unlinked") << 1 << QString() << QStringLiteral("/dev/ttyS0");
    QTest::newRow("COM10 unlinked") << 10 << QString() << QStringLiteral("/dev/ttyS9");
    QTest::newRow("COM25 unlinked") << 25 << QString() << QStringLiteral("/dev/ttyS24");
    QTest::newRow("COM3 link dangling") << 3 << QStringLiteral("/dev/km-unplugged") << QStringLiteral("link");
    QTest::newRow("port 0") << 0 << QString() << QString();
}

void TestSerialComponent::comDevice()
{
    QFETCH(int, n);
    QFETCH(QString, linkTarget);
    QFETCH(QString, expected);

    PtyPair pty;
    PortLinkFolder links;
    QVERIFY(pty.isValid() && links.isValid());
    QCOMPARE(ComNameFolder(), links.portsFolder()); // the config home is read afresh on every call

    // Another port's link must not be taken for this one.
    QVERIFY(links.link(n == 2 ? 4 : 2, pty.slavePath()));
    if (linkTarget == QLatin1String("pty"))
        linkTarget = pty.slavePath();
    if (!linkTarget.isEmpty())
        QVERIFY(links.link(n, linkTarget));

    if (expected == QLatin1String("pty"))
        expected = pty.slavePath();
    else if (expected == QLatin1String("link"))
        expected = links.portsFolder() + QStringLiteral("/COM%1").arg(n);
    QCOMPARE(ComDevice(n), expected);
}

void TestSerialComponent::devicePathOverridesComName()
{
    // COM1 leads to one line, the device path to another: the path wins while it is set.
    Line line;
    PtyPair other;
    QVERIFY(line.ready() && other.isValid());
    line.comm.setPortName(other.slavePath());
    QVERIFY(line.comm.setPortOpen(true));
    const QByteArray request = QByteArray::fromHex("010300000013" "0407");
    line.comm.setOutput(request);
    QCOMPARE(other.readMaster(request.size(), 10000), request);
    QVERIFY(line.comm.setPortOpen(false));

    // Cleared, COM1's line is used again.
    line.comm.setPortName(QString());
    QVERIFY(line.comm.setPortOpen(true));
    line.comm.setOutput(request);
    QCOMPARE(line.pty.readMaster(request.size(), 10000), request);

    // A path that does not exist fails the open; there is no fall-back to the COM name.
    QVERIFY(line.comm.setPortOpen(false));
    line.comm.setPortName(QStringLiteral("/dev/km-no-such-adapter"));
    QVERIFY(!line.comm.setPortOpen(true));
}

QTEST_GUILESS_MAIN(TestSerialComponent)
#include "tst_serialcomponent.moc"
