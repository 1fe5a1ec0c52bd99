// The real km7420t-cli binary and the ports of a machine: `ports` over a tree of links to
// pseudo-terminals standing for /dev and /dev/serial/by-id (KM7420T_DEV_DIR), with COM names of every
// kind and a port a watch holds; a port another program holds by each of the ways serial programs keep
// (a lock file, an exclusive flock, the tty's exclusive mode), which ports, doctor and a refused open
// name alike; a watch whose COM name's link or converter's file goes away and comes back, which never
// turns to the device COM1 stands for without one; and a watch that loses a USB adapter and finds it
// again through its stable name, when it comes back under the next number.

#include "CliOutput.h"
#include "CliRun.h"
#include "Pty.h"
#include "SimBoard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose terminal side nobody has open: a free serial device.
class FreePty
{
public:
    FreePty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~FreePty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    FreePty(const FreePty&) = delete;
    FreePty& operator=(const FreePty&) = delete;
    QString path() const { return m_path; }

private:
    int m_master = -1;
    QString m_path;
};

// A folder standing for /dev, with serial/by-id below it.
struct DeviceTree {
    QTemporaryDir dir;
    QString dev() const { return dir.filePath("dev"); }
    QString byId() const { return dev() + "/serial/by-id"; }
    bool make() { return dir.isValid() && QDir().mkpath(byId()); }
    // by-id links are relative, as udev makes them.
    bool stableName(const QString& name, const QString& device)
    {
        QFile::remove(byId() + "/" + name);
        return QFile::link("../../" + device, byId() + "/" + name);
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KM7420T_DEV_DIR", dev());
        return env;
    }
};

const QString kAdapter = "usb-KM_Adapter_A1-if00-port0";

// The lines of a listing with their blanks collapsed: the columns' padding is the listing's business.
QStringList Simplified(const QString& text)
{
    QStringList lines;
    for (const QString& line : Lines(text))
        lines << line.simplified();
    return lines;
}

// km7420t-cli in the background with the tree as its /dev.
struct Background {
    QProcess process;
    void start(const DeviceTree& tree, const QStringList& arguments)
    {
        process.setProcessEnvironment(tree.environment());
        process.start(CliRun::programPath(), arguments);
    }
    ~Background()
    {
        // Asked to stop first, so that it removes its lock file.
        process.terminate();
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The statuses of a watch's CSV log, in order.
QStringList Statuses(const QString& csv)
{
    return CsvStatuses(Lines(ReadAll(csv)));
}

// One run of km7420t-cli to its end, with the tree as its /dev.
struct TreeRun {
    int exitCode = -1;
    QString out;
    QString err;
    // `program`: a copy of km7420t-cli that nobody may run, to run it as nobody (from root).
    TreeRun(const DeviceTree& tree, const QStringList& arguments, const QString& program = QString())
    {
        QProcess process;
        process.setProcessEnvironment(tree.environment());
        if (!program.isEmpty())
            process.setChildProcessModifier([] {
                if (::geteuid() == 0 && ::setgid(65534) == 0)
                    [[maybe_unused]] const int ignored = ::setuid(65534);
            });
        process.start(program.isEmpty() ? CliRun::programPath() : program, arguments);
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(5000);
        exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
    }
    QString describe() const { return QStringLiteral("exit %1\n%2%3").arg(exitCode).arg(out, err); }
    // What the listing says of `device` after its name, the columns' padding aside; empty when absent.
    QString about(const QString& device) const
    {
        for (const QString& line : Simplified(out))
            if (line.startsWith(device + ' '))
                return line.mid(device.size() + 1);
        return QString();
    }
};

// The terminal side of a pseudo-terminal opened the way another serial program holds it.
class OtherProgram
{
public:
    enum class Way { Flock, Exclusive };
    OtherProgram(const QString& device, Way way) : m_way(way)
    {
        m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        m_holding = m_fd >= 0 && (way == Way::Flock ? ::flock(m_fd, LOCK_EX | LOCK_NB) == 0
                                                    : ::ioctl(m_fd, TIOCEXCL) == 0);
    }
    ~OtherProgram()
    {
        if (m_fd < 0)
            return;
        // The exclusive mode outlives this descriptor while another keeps the terminal open.
        if (m_way == Way::Exclusive)
            ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool holding() const { return m_holding; }

private:
    Way m_way;
    int m_fd = -1;
    bool m_holding = false;
};

// This test program as the system names it ("tst_cli_ports, PID 1234").
QString ThisProgram()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    return name + QStringLiteral(", PID ") + QString::number(QCoreApplication::applicationPid());
}

} // namespace

class TestCliPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsDevicesComNamesAndHolders();
    void deniedDeviceNamesTheGroup();
    void refusesArguments();
    void heldPortIsNamedAlike_data();
    void heldPortIsNamedAlike();
    void exclusiveModeKeepsAUserOut();
    void comNameNeverFallsBack_data();
    void comNameNeverFallsBack();
    void watchReopensThroughStableName_data();
    void watchReopensThroughStableName();
};

void TestCliPorts::initTestCase()
{
    if (CliRun::programPath().isEmpty() || SimBoard::program().isEmpty())
        QFAIL("km7420t-cli or km7420t-sim was not built");
}

void TestCliPorts::listsDevicesComNamesAndHolders()
{
    DeviceTree tree;
    QVERIFY(tree.make());
    const QString dev = tree.dev();
    FreePty usb0, usb10, acm0, s7;
    QVERIFY(!usb0.path().isEmpty() && !usb10.path().isEmpty() && !acm0.path().isEmpty() && !s7.path().isEmpty());
    QVERIFY(QFile::link(usb0.path(), dev + "/ttyUSB0"));
    QVERIFY(QFile::link(s7.path(), dev + "/ttyS7")); // COM8 has no entry: it stands for ttyS7
    QVERIFY(QFile::link(usb10.path(), dev + "/ttyUSB10"));
    QVERIFY(QFile::link(acm0.path(), dev + "/ttyACM0"));
    QVERIFY(tree.stableName(kAdapter, "ttyUSB0"));
    QFile plain(dev + "/ttyS3");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& other : {"console", "ttyUSB", "tty0"}) // no serial devices of the kinds listed
        QVERIFY(QFile::link(usb0.path(), dev + "/" + other));

    PortLinkFolder links;
    QVERIFY(links.link(1, dev + "/ttyUSB0"));
    QVERIFY(links.link(2, tree.byId() + "/" + kAdapter));
    QVERIFY(links.link(3, "/nonexistent/ttyUSB9"));
    QVERIFY(links.writeFile(4, "rtu-tcp://127.0.0.1:4001\n"));
    QVERIFY(links.writeFile(5, "tcp://10.0.0.5\n"));
    QVERIFY(links.writeFile(6, "hello\n"));
    QVERIFY(links.link(12, dev + "/ttyUSB10"));

    // Another program holds ttyUSB10: a watch, with its lock file and the device open.
    QTemporaryDir logs;
    const QString csv = logs.filePath("held.csv");
    Background watch;
    watch.start(
        tree, {"watch", "--port", dev + "/ttyUSB10", "--interval", "10s", "--timeout", "50ms", "--csv", csv});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return QFile::exists(csv); })); // the log is opened once the port is
    const QString held =
        QStringLiteral("held by another program (km7420t-cli, PID %1, which locked it)").arg(watch.process.processId());

    QProcess ports;
    ports.setProcessEnvironment(tree.environment());
    ports.start(CliRun::programPath(), {"ports"});
    QVERIFY(ports.waitForFinished(20000));
    const QString out = QString::fromUtf8(ports.readAllStandardOutput());
    QCOMPARE(ports.exitCode(), 0);
    const QStringList expected = {
        "serial devices in " + dev + ":",
        dev + "/ttyS3 not a serial device (a regular file)",
        dev + "/ttyS7 free",
        dev + "/ttyUSB0 free",
        "also " + tree.byId() + "/" + kAdapter,
        dev + "/ttyUSB10 " + held,
        dev + "/ttyACM0 free",
        "COM names in " + links.portsFolder() + ":",
        "COM1 link " + dev + "/ttyUSB0 -> " + usb0.path() + ": free",
        "COM2 link " + tree.byId() + "/" + kAdapter + " -> " + usb0.path() + ": free",
        "COM3 link /nonexistent/ttyUSB9: a link to nothing (unplugged, or the program that made it has ended)",
        "COM4 converter rtu-tcp://127.0.0.1:4001 (RTU frames over TCP)",
        "COM5 converter tcp://10.0.0.5:502 (a Modbus TCP gateway)",
        "COM6 names nothing that opens (\"hello\"; a file here holds a converter's URL: tcp://HOST[:PORT] or "
        "rtu-tcp://HOST:PORT; a link names a device)",
        "COM8 no entry, so " + dev + "/ttyS7: free",
        "COM12 link " + dev + "/ttyUSB10 -> " + usb10.path() + ": " + held,
        "a COMn not named here is /dev/ttyS<n-1>, except in a command that found it named here",
    };
    QCOMPARE(Simplified(out), expected);
    QVERIFY2(QString::fromUtf8(ports.readAllStandardError()).isEmpty(), "ports wrote messages");
    // Nothing was opened: the watch still has its port and the free ones are still free.
    QCOMPARE(watch.process.state(), QProcess::Running);
}

// A device this user may not open is listed with the group to join; root may open anything, so root
// runs the listing as nobody.
void TestCliPorts::deniedDeviceNamesTheGroup()
{
    DeviceTree tree;
    QVERIFY(tree.make());
    FreePty pty;
    QVERIFY(!pty.path().isEmpty());
    QVERIFY(QFile::link(pty.path(), tree.dev() + "/ttyUSB0"));
    const bool root = ::geteuid() == 0;
    QVERIFY(::chmod(QFile::encodeName(pty.path()).constData(), root ? 0600 : 0) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.dir.path()).constData(), 0755) == 0); // nobody may read the tree
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(pty.path()).constData(), &st) == 0);
    const struct group* owner = ::getgrgid(st.st_gid);
    QVERIFY(owner);
    const QString group = QString::fromLocal8Bit(owner->gr_name);

    // The build may lie in a folder only root may enter: nobody runs a copy of the program in the tree.
    const QString program = tree.dir.filePath("km7420t-cli");
    QVERIFY(QFile::copy(CliRun::programPath(), program));
    QProcess ports;
    ports.setProcessEnvironment(tree.environment());
    ports.setChildProcessModifier([root] {
        if (root && ::setgid(65534) == 0)
            [[maybe_unused]] const int ignored = ::setuid(65534);
    });
    ports.start(program, {"ports"});
    QVERIFY(ports.waitForFinished(20000));
    QCOMPARE(ports.exitCode(), 0);
    const QStringList lines = Simplified(QString::fromUtf8(ports.readAllStandardOutput()));
    QVERIFY2(lines.contains(tree.dev() + "/ttyUSB0 permission denied (join the group " + group +
                            ": sudo usermod -aG " + group + " $USER, then log in again)"),
             qPrintable(lines.join('\n')));
}

void TestCliPorts::refusesArguments()
{
    const CliRun run = CliRun::run({"ports", "--port", "COM1"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("ports takes no arguments or options"), qPrintable(run.describe()));
    const CliRun help = CliRun::run({"ports", "--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: km7420t-cli ports\n"));
}

void TestCliPorts::heldPortIsNamedAlike_data()
{
    QTest::addColumn<QString>("holder"); // how another program has the line
    QTest::newRow("exclusive flock") << "flock";
    QTest::newRow("exclusive mode (TIOCEXCL)") << "exclusive";
    QTest::newRow("lock file") << "lock file";
    QTest::newRow("open without a lock (the simulator)") << "simulator";
}

// ports, doctor and a refused read say the same of the same port: held, by whom and how, or free and
// shared with the program that has it open. A held port is not opened, so nothing is sent.
void TestCliPorts::heldPortIsNamedAlike()
{
    QFETCH(QString, holder);
    DeviceTree tree;
    QVERIFY(tree.make());
    const QString device = tree.dev() + "/ttyUSB0";
    PtyPair pty;
    std::unique_ptr<SimBoard> sim;
    std::unique_ptr<OtherProgram> other;
    std::unique_ptr<LiveLock> lock;
    QString expected;
    if (holder == "simulator") {
        sim = std::make_unique<SimBoard>(QStringList{"--no-drift", "--no-pacing", "--link", device});
        QVERIFY(sim->start());
    } else {
        QVERIFY(pty.isValid());
        QVERIFY(QFile::link(pty.slavePath(), device));
    }
    if (holder == "flock" || holder == "exclusive") {
        const bool flock = holder == "flock";
        other = std::make_unique<OtherProgram>(pty.slavePath(), flock ? OtherProgram::Way::Flock
                                                                        : OtherProgram::Way::Exclusive);
        QVERIFY(other->holding());
        expected = "held by another program (" + ThisProgram() +
                   (flock ? ", which has an exclusive flock on it)" : ", in exclusive mode)");
    } else if (holder == "lock file") {
        lock = std::make_unique<LiveLock>(pty.slavePath());
        if (!lock->isValid())
            QSKIP("cannot write in /run/lock");
        expected = QStringLiteral("held by another program (sleep, PID %1, which locked it)").arg(lock->holder());
    }

    const TreeRun ports(tree, {"ports"});
    const TreeRun doctor(tree, {"doctor", "--port", device, "--timeout", "50ms", "--stations", "1"});
    const TreeRun read(tree, {"read", "--port", device, "--timeout", "50ms"});
    const QString listed = ports.about(device);
    const QStringList found = Lines(doctor.out);
    QVERIFY2(!found.isEmpty(), qPrintable(doctor.describe()));
    const QString portFinding = found.first();
    if (holder == "simulator") {
        // Free to open, and said to be shared with the simulator, which keeps its terminal side open.
        QVERIFY2(listed.startsWith("free; also open in another program (km7420t-sim, PID ") &&
                     listed.endsWith("), which holds no lock on it"),
                 qPrintable(ports.describe()));
        QCOMPARE(portFinding, "port " + device + ": a serial device, opened, not held by another program; " +
                                  listed.mid(QStringLiteral("free; ").size()));
        QVERIFY2(doctor.exitCode == 0, qPrintable(doctor.describe()));
        QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
        return;
    }
    QCOMPARE(listed, expected);
    QCOMPARE(portFinding, "port " + device + ": " + expected);
    QVERIFY2(doctor.exitCode == 1 && doctor.out.contains("nothing was sent"), qPrintable(doctor.describe()));
    QVERIFY2(read.exitCode == 1 && read.err.contains("cannot open " + device + " at 9600 baud: " + expected + "\n"),
             qPrintable(read.describe()));
    QVERIFY(pty.drainMaster(10, 200).isEmpty()); // nothing was sent
}

// A user who is not root meets the exclusive mode as the system's own refusal (EBUSY), and sees no
// other user's programs: the port is held, by a program that cannot be named. Root runs it as nobody.
void TestCliPorts::exclusiveModeKeepsAUserOut()
{
    DeviceTree tree;
    QVERIFY(tree.make());
    const QString device = tree.dev() + "/ttyUSB0";
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(QFile::link(pty.slavePath(), device));
    const bool root = ::geteuid() == 0;
    QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.dir.path()).constData(), 0755) == 0);
    const QString program = tree.dir.filePath("km7420t-cli");
    QVERIFY(QFile::copy(CliRun::programPath(), program));
    OtherProgram other(pty.slavePath(), OtherProgram::Way::Exclusive);
    QVERIFY(other.holding());

    const QString expected =
        root ? QString("held by another program (in exclusive mode)")
             : "held by another program (" + ThisProgram() + ", in exclusive mode)";
    const TreeRun doctor(tree, {"doctor", "--port", device, "--timeout", "50ms", "--stations", "1"}, program);
    QVERIFY2(doctor.exitCode == 1 && Lines(doctor.out).value(0) == "port " + device + ": " + expected,
             qPrintable(doctor.describe()));
    const TreeRun read(tree, {"read", "--port", device, "--timeout", "50ms"}, program);
    QVERIFY2(read.exitCode == 1 && read.err.contains("cannot open " + device + " at 9600 baud: " + expected + "\n"),
             qPrintable(read.describe()));
    QVERIFY(pty.drainMaster(10, 200).isEmpty()); // nothing was sent
}

void TestCliPorts::comNameNeverFallsBack_data()
{
    QTest::addColumn<bool>("converter"); // COM1 a converter's file, rather than the simulator's link
    QTest::newRow("link") << false;
    QTest::newRow("converter's file") << true;
}

// COM1 names the board through its folder entry; without the entry it would stand for /dev/ttyS0, where
// another board answers. While the entry is gone the watch has no port, says so once and comes back with
// the entry; the board on ttyS0 never hears a request.
void TestCliPorts::comNameNeverFallsBack()
{
    QFETCH(bool, converter);
    DeviceTree tree;
    QVERIFY(tree.make());
    SimBoard wrong({"--no-drift", "--no-pacing", "--link", tree.dev() + "/ttyS0"});
    QVERIFY(wrong.start());
    PortLinkFolder links;
    const QStringList options = converter ? QStringList{"--no-drift", "--no-pacing", "--rtu-tcp", "0"}
                                          : QStringList{"--no-drift", "--no-pacing", "--link",
                                                        links.portsFolder() + "/COM1"};
    auto right = std::make_unique<SimBoard>(options);
    QVERIFY(right->start());
    if (converter)
        QVERIFY(links.writeFile(1, right->url() + "\n"));
    QTemporaryDir logs;
    const QString csv = logs.filePath("watch.csv");
    Background watch;
    watch.start(tree, {"watch", "--port", "COM1", "--interval", "20ms", "--timeout", "50ms", "--csv", csv});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).count("ok") >= 2; }));

    // The link goes with its simulator; the converter's file is removed, then the converter stops.
    if (converter)
        QVERIFY(links.unlink(1));
    right.reset();
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).count("no-port") >= 3; }));
    // Meanwhile a new command's COM1 is ttyS0, and ports says so.
    const TreeRun ports(tree, {"ports"});
    QVERIFY2(ports.about("COM1").startsWith("no entry, so " + tree.dev() + "/ttyS0: free"), qPrintable(ports.describe()));

    // Back again. The link is made once the simulator has its line: the fixture may start it more than
    // once before its line is free of another test's lock, and the running watch would follow each link.
    right = std::make_unique<SimBoard>(converter ? options : QStringList{"--no-drift", "--no-pacing"});
    QVERIFY(right->start());
    QVERIFY(converter ? links.writeFile(1, right->url() + "\n") : links.link(1, right->pty()));
    const int before = int(Statuses(csv).size());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).mid(before).count("ok") >= 2; }));

    watch.process.terminate();
    QVERIFY(watch.process.waitForFinished(20000));
    QCOMPARE(watch.process.exitCode(), 0);
    const QString err = QString::fromUtf8(watch.process.readAllStandardError());
    QVERIFY2(err.count(" went away; the watch goes on") == 1, qPrintable(err + Statuses(csv).join(' ')));
    QVERIFY2(err.contains("km7420t-cli: COM1 (" + (converter ? QString("rtu-tcp://") : QString("/dev/pts/"))),
             qPrintable(err));
    QVERIFY2(err.count(" is back after ") == 1, qPrintable(err + Statuses(csv).join(' ')));
    // One gap, and no row from the other board: it heard nothing.
    const QStringList statuses = Statuses(csv);
    const int firstGap = int(statuses.indexOf("no-port"));
    const int lastGap = int(statuses.lastIndexOf("no-port"));
    QVERIFY(firstGap > 0 && lastGap < statuses.size() - 2);
    QCOMPARE(statuses.mid(lastGap + 1).count("no-port"), 0);
    QCOMPARE(wrong.requestsSeen(), 0);
}

void TestCliPorts::watchReopensThroughStableName_data()
{
    QTest::addColumn<bool>("comName"); // the adapter given as COM1, a link to its ttyUSB0, or as that device
    QTest::newRow("device") << false;
    QTest::newRow("COM name") << true;
}

// The adapter is unplugged and comes back as ttyUSB1: its stable name follows it, and so does the watch.
void TestCliPorts::watchReopensThroughStableName()
{
    QFETCH(bool, comName);
    DeviceTree tree;
    QVERIFY(tree.make());
    const QString usb0 = tree.dev() + "/ttyUSB0";
    const QString usb1 = tree.dev() + "/ttyUSB1";
    auto sim = std::make_unique<SimBoard>(QStringList{"--no-drift", "--no-pacing", "--link", usb0});
    QVERIFY(sim->start());
    QVERIFY(tree.stableName(kAdapter, "ttyUSB0"));
    PortLinkFolder links;
    QVERIFY(links.link(1, usb0));
    QTemporaryDir logs;
    const QString csv = logs.filePath("watch.csv");
    Background watch;
    // A poll without its port lasts the board's allowance: a short one, the board answering at once.
    watch.start(tree, {"watch", "--port", comName ? "COM1" : usb0, "--interval", "20ms", "--timeout", "50ms",
                       "--csv", csv});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).count("ok") >= 2; }));

    sim.reset(); // unplugged: the line hangs up, ttyUSB0 goes and the stable name points to nothing
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).count("no-port") >= 2; }));
    QVERIFY(tree.stableName(kAdapter, "ttyUSB1"));
    const int before = int(Statuses(csv).size());
    sim = std::make_unique<SimBoard>(QStringList{"--no-drift", "--no-pacing", "--link", usb1});
    QVERIFY(sim->start());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).mid(before).count("ok") >= 2; }));
    QVERIFY(sim->waitForLog("-> 01 03 26"));

    watch.process.terminate();
    QVERIFY(watch.process.waitForFinished(20000));
    QCOMPARE(watch.process.exitCode(), 0);
    const QString err = QString::fromUtf8(watch.process.readAllStandardError());
    const QString was = comName ? "COM1 (" : usb0;
    QVERIFY2(err.contains(was) && err.contains(" went away; the watch goes on"), qPrintable(err));
    QVERIFY2(err.contains("reopened " + was), qPrintable(err));
    QVERIFY2(
        err.contains(" through its stable name " + tree.byId() + "/" + kAdapter + ", now " + usb1 + "\n"),
        qPrintable(err));
    // After the gap, every poll is answered again.
    const QStringList statuses = Statuses(csv);
    QCOMPARE(statuses.mid(statuses.lastIndexOf("no-port") + 1).count("no-port"), 0);
}

QTEST_MAIN(TestCliPorts)
#include "tst_cli_ports.moc"
