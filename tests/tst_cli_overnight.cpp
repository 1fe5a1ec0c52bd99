// The command line left alone: help that sends nothing, a watch that outlives its port, logs that are
// never lost, values the board cannot hold refused before anything is sent, and messages that say why.
// The real km7420t-cli against the board simulator (or a pty peer where two boards must share a line).

#include "CliOutput.h"
#include "CliRun.h"
#include "FileOverride.h"
#include "Pty.h"
#include "SealedFrame.h"
#include "SimBoard.h"
#include "board/BoardMap.h"
#include "cli/lineuse/Duration.h"
#include "cli/output/WatchLog.h"
#include "trend/TrendLook.h"
#include "trend/TrendPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The statuses of a CSV log's rows, in order.
QStringList Statuses(const QString& csv)
{
    return CsvStatuses(Lines(ReadAll(csv)));
}

// A board whose measurements stay still and whose replies go out at once rather than at 9600 baud's
// character time: what these tests prove lies in the command line, not in the line's pace.
const QStringList kQuickBoard{QStringLiteral("--no-drift"), QStringLiteral("--no-pacing")};

// The cli in a child process with something done in the child before it runs (a file-size limit, another
// user), to its end.
CliRun RunWith(const QStringList& arguments, const std::function<void()>& inChild, int timeoutMs = 60000)
{
    CliRun result;
    QProcess process;
    process.setChildProcessModifier(inChild);
    process.start(CliRun::programPath(), arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A watch in the background, polling fast with a short deadline: its boards answer at once, and a poll
// that goes unanswered or finds no port lasts the deadline.
struct Watch {
    QProcess process;
    void start(const QStringList& arguments)
    {
        process.start(CliRun::programPath(),
                      QStringList{QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("20ms"),
                                  QStringLiteral("--timeout"), QStringLiteral("50ms")} +
                          arguments);
    }
    ~Watch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// A watch's two files in a folder of their own: the log and the picture.
struct WatchFiles {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
};

// The file-size limit of the row that runs into it (the picture stays below it).
constexpr rlim_t kSizeLimit = 200000;

// The requests the board heard before an address query sent now (-1 if it went unanswered): the board
// takes the line's bytes in order, so once the query is in its log, whatever came before it is too.
int RequestsBeforeAQuery(SimBoard& sim, const QString& baud = QStringLiteral("9600"))
{
    if (CliRun::run({QStringLiteral("address"), QStringLiteral("--baud"), baud, QStringLiteral("--port"), sim.pty()})
                .exitCode != 0 ||
        !sim.waitForLog(QStringLiteral("<- FA 03 ")))
        return -1;
    return sim.requestsSeen() - 1;
}

// Rows of the log that have status `status`, counted from the first row after `from` rows.
int Count(const QString& csv, const QString& status, int from = 0)
{
    return int(Statuses(csv).mid(from).count(status));
}

} // namespace

class TestCliOvernight : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void helpSendsNothing_data();
    void helpSendsNothing();

    void watchOutlivesASimulatorRestart();
    void existingLogSurvives_data();
    void existingLogSurvives();
    void writeErrorsStopTheWatch_data();
    void writeErrorsStopTheWatch();
    void signalsEndTheWatchWhole_data();
    void signalsEndTheWatchWhole();
    void stopEndsARoundWithinOneExchange_data();
    void stopEndsARoundWithinOneExchange();
    void jsonLines();
    void existingPictureGetsTheLogsRule_data();
    void existingPictureGetsTheLogsRule();
    void emptyPathsRefused_data();
    void emptyPathsRefused();
    void longDurations_data();
    void longDurations();
    void pictureTargetRefusedAtTheStart_data();
    void pictureTargetRefusedAtTheStart();
    void timeAxisPastMidnight();

    void refusedValuesSendNothing_data();
    void refusedValuesSendNothing();
    void roundedValueIsNoted();
    void lineSpeedIsConfirmedAtTheNewRate();
    void addressInUseIsRefused_data();
    void addressInUseIsRefused();

    void cannotOpenSaysWhy_data();
    void cannotOpenSaysWhy();
    void heldByAnotherProgram();
    void failuresNameTheLine_data();
    void failuresNameTheLine();
    void optionValues_data();
    void optionValues();
    void durations_data();
    void durations();
    void valueFormsTakenExactly_data();
    void valueFormsTakenExactly();
    void scanStoppedNamesTheRatesTried();
    void scanReportsGarbledAnswers();
};

void TestCliOvernight::initTestCase()
{
    if (CliRun::programPath().isEmpty() || SimBoard::program().isEmpty())
        QSKIP("km7420t-cli or km7420t-sim was not built");
}

void TestCliOvernight::helpSendsNothing_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("read --help-all") << "read --help-all";
    QTest::newRow("set ... --help-all") << "set temperature-offset 3 --help-all";
    QTest::newRow("address --set 9 --help-all") << "address --set 9 --help-all";
    QTest::newRow("set -h before the value") << "set -h temperature-offset 3";
    QTest::newRow("watch -? with a count") << "watch --count 1 -?";
    QTest::newRow("scan --help after an unknown option") << "scan --colour --help";
    QTest::newRow("set --help with a refused value") << "set soil-offset 65535 --help";
}

void TestCliOvernight::helpSendsNothing()
{
    QFETCH(QString, arguments);
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    const CliRun help = CliRun::run(Options(arguments) + QStringList{QStringLiteral("--port"), sim.pty()});
    QVERIFY2(help.exitCode == 0, qPrintable(help.describe()));
    QVERIFY2(help.out.contains(QStringLiteral("Usage:")), qPrintable(help.describe()));
    // The board hears the read after it, and only that.
    QCOMPARE(CliRun::run({QStringLiteral("read"), QStringLiteral("--port"), sim.pty()}).exitCode, 0);
    QVERIFY(sim.waitForLog(QStringLiteral("<- ")));
    QCOMPARE(sim.requestsSeen(), 1);
    QVERIFY(sim.log().contains(QStringLiteral("<- 01 03 00 00 00 13")));
}

void TestCliOvernight::watchOutlivesASimulatorRestart()
{
    // The simulator stops and starts again on the same link name: the watch keeps its schedule, logs
    // the polls it cannot make as no-port, and logs replies again once the port is back.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKM"));
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    auto sim = std::make_unique<SimBoard>(kQuickBoard + QStringList{QStringLiteral("--link"), link});
    QVERIFY(sim->start());
    Watch watch;
    watch.start({QStringLiteral("--csv"), csv, QStringLiteral("--plot"), png, QStringLiteral("--port"), link});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return Count(csv, QStringLiteral("ok")) >= 3; }));

    sim.reset(); // stopped: its line hangs up and its link goes
    QVERIFY(WhenLogged(csv, [&] { return Count(csv, QStringLiteral("no-port")) >= 3; }));
    const int before = int(Statuses(csv).size());
    sim = std::make_unique<SimBoard>(kQuickBoard + QStringList{QStringLiteral("--link"), link});
    QVERIFY(sim->start());
    QVERIFY(WhenLogged(csv, [&] { return Count(csv, QStringLiteral("ok"), before) >= 3; }));
    QVERIFY(sim->waitForLog(QStringLiteral("-> "), 3));

    watch.process.terminate();
    QVERIFY(watch.process.waitForFinished(20000));
    QCOMPARE(watch.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.process.exitCode(), 0);
    const QString err = QString::fromUtf8(watch.process.readAllStandardError());
    // Both told with the program's prefix, as every line on standard error is.
    QVERIFY2(err.contains(QStringLiteral("km7420t-cli: ") + link + QStringLiteral(" went away; the watch goes on")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("km7420t-cli: ") + link + QStringLiteral(" is back after ")), qPrintable(err));
    for (const QString& line : Lines(err))
        QVERIFY2(line.startsWith(QStringLiteral("km7420t-cli: ")), qPrintable(err));

    // One gap: ok rows, then no-port rows (a poll cut by the hang-up may end otherwise), then ok rows.
    const QStringList statuses = Statuses(csv);
    const int firstGap = int(statuses.indexOf(QStringLiteral("no-port")));
    const int lastGap = int(statuses.lastIndexOf(QStringLiteral("no-port")));
    QVERIFY(firstGap > 0 && lastGap < statuses.size() - 3);
    QCOMPARE(statuses.mid(lastGap + 1).count(QStringLiteral("no-port")), 0);
    const int noPort = int(statuses.count(QStringLiteral("no-port")));
    const QString summary = QString::fromUtf8(watch.process.readAllStandardOutput());
    QVERIFY2(summary.startsWith(QStringLiteral("polls %1: ").arg(statuses.size())), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("no-port %1").arg(noPort)), qPrintable(summary));
    // The picture counts the gap as unanswered polls and shades it.
    const QImage picture(png);
    QVERIFY(!picture.isNull());
    QVERIFY(HasColour(picture, TrendLook::kNoPortColour));
}

void TestCliOvernight::existingLogSurvives_data()
{
    QTest::addColumn<QString>("old");     // the file's content before the run ("" for none)
    QTest::addColumn<QString>("options"); // besides --csv FILE
    QTest::addColumn<bool>("board");      // a board on the line, or a port that does not open
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("kept"); // the old content is still the file's beginning

    const QString header = WatchLog::header();
    const QString row = QStringLiteral("2026-12-31T23:59:59.000+00:00") + QString(board::kPositions, QLatin1Char(',')) +
                        QStringLiteral(",timeout");
    const QString log = header + QLatin1Char('\n') + row + QLatin1Char('\n');
    QTest::newRow("existing, no option") << log << "--count 2" << true << 2 << "it exists already" << true;
    QTest::newRow("existing, port fails, --overwrite")
        << log << "--count 2 --overwrite" << false << 1 << "cannot open" << true;
    QTest::newRow("existing, port fails, --append") << log << "--count 2 --append" << false << 1 << "cannot open"
                                                    << true;
    QTest::newRow("--append under the same header") << log << "--count 2 --append" << true << 0 << "" << true;
    QTest::newRow("--append to another header")
        << QStringLiteral("when,what\n1,2\n") << "--count 2 --append" << true << 2 << "its header is not this log's"
        << true;
    QTest::newRow("--append and --overwrite") << log << "--count 2 --append --overwrite" << true << 2
                                              << "not both" << true;
    QTest::newRow("--overwrite replaces") << log << "--count 2 --overwrite" << true << 0 << "" << false;
    QTest::newRow("--append to a new file") << "" << "--count 2 --append" << true << 0 << "" << true;
}

void TestCliOvernight::existingLogSurvives()
{
    QFETCH(QString, old);
    QFETCH(QString, options);
    QFETCH(bool, board);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    if (!old.isEmpty()) {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old.toUtf8());
    }
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    const QString port = board ? sim.pty() : dir.filePath(QStringLiteral("no-such-port"));
    const CliRun run = CliRun::run(QStringList{QStringLiteral("watch"), QStringLiteral("--interval"),
                                               QStringLiteral("0"), QStringLiteral("--csv"), csv,
                                               QStringLiteral("--port"), port} +
                                   Options(options));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    const QString now = ReadAll(csv);
    QCOMPARE(now.startsWith(old), kept);
    if (exitCode != 0) {
        QCOMPARE(now, old);
        return;
    }
    // Two rows added under one header.
    const QStringList lines = Lines(now);
    QCOMPARE(lines.count(WatchLog::header()), 1);
    QCOMPARE(lines.first(), WatchLog::header());
    QCOMPARE(Lines(now.mid(old.size())).filter(QStringLiteral(",ok")).size(), 2);
}

void TestCliOvernight::writeErrorsStopTheWatch_data()
{
    QTest::addColumn<QString>("where"); // "/dev/full", "tmpfs" or "fsize"
    QTest::addColumn<QString>("reason");
    QTest::newRow("/dev/full") << "/dev/full" << "No space left on device";
    QTest::newRow("a filesystem that fills up") << "tmpfs" << "No space left on device";
    QTest::newRow("the file-size limit") << "fsize" << "File too large";
}

void TestCliOvernight::writeErrorsStopTheWatch()
{
    // The first write that fails is told at once with the file and the reason; the watch stops, still
    // prints its summary and draws its picture, and exits 1. A log on a disk ends on a whole row.
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QString csv = dir.filePath(QStringLiteral("log.csv"));
    std::function<void()> inChild = [] {};
    QString mounted;
    // Unmounted however the test ends, before the temporary folder goes.
    const auto unmount = qScopeGuard([&mounted] {
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    });
    if (where == QLatin1String("/dev/full")) {
        csv = where;
    } else if (where == QLatin1String("tmpfs")) {
        // A 64 KiB filesystem filled to its last page: the log has room for a few dozen rows.
        mounted = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mounted));
        if (::mount("tmpfs", QFile::encodeName(mounted).constData(), "tmpfs", 0, "size=64k") != 0) {
            mounted.clear();
            QSKIP("no tmpfs can be mounted here (not root): the file-size limit row stands for it");
        }
        {
            QFile spare(mounted + QStringLiteral("/spare"));
            QFile filler(mounted + QStringLiteral("/filler"));
            QVERIFY(spare.open(QIODevice::WriteOnly) && spare.write(QByteArray(100, 'x')) == 100 && spare.flush());
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'x')) > 0) {
            }
        }
        QFile::remove(mounted + QStringLiteral("/spare"));
        csv = mounted + QStringLiteral("/log.csv");
    } else {
        // A log a few rows short of the file-size limit, appended to (the picture, smaller, still fits).
        const QByteArray row = (QStringLiteral("2026-12-31T23:59:59.000+00:00") +
                                QString(board::kPositions, QLatin1Char(',')) + QStringLiteral(",timeout\n"))
                                   .toUtf8();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((WatchLog::header() + QLatin1Char('\n')).toUtf8());
        while (file.size() < kSizeLimit - 1000)
            file.write(row);
        file.close();
        inChild = [] {
            const rlimit limit{kSizeLimit, kSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    // Polled at 38400 baud: the rows come as fast as the line's silence between frames allows.
    SimBoard sim(kQuickBoard + QStringList{QStringLiteral("--baud"), QStringLiteral("38400")});
    QVERIFY(sim.start());
    const CliRun run = RunWith({QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"),
                                QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--count"),
                                QStringLiteral("1000"), QStringLiteral("--csv"), csv,
                                where == QLatin1String("fsize") ? QStringLiteral("--append")
                                                                : QStringLiteral("--overwrite"),
                                QStringLiteral("--plot"), png,
                                QStringLiteral("--port"), sim.pty()},
                               inChild);
    const QString log = csv == QLatin1String("/dev/full") ? QString() : ReadAll(csv);
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("cannot write ") + csv + QStringLiteral(": ") + reason),
             qPrintable(run.describe()));
    QVERIFY2(run.out.startsWith(QStringLiteral("polls ")), qPrintable(run.describe()));
    QVERIFY(!QImage(png).isNull());
    if (csv == QLatin1String("/dev/full"))
        return;
    // Every row whole, the failed one taken back: the summary counts one poll more than the log holds.
    QVERIFY(log.endsWith(QLatin1Char('\n')));
    const QStringList rows = Lines(log);
    QVERIFY(rows.size() >= 2);
    for (const QString& row : rows)
        QCOMPARE(row.count(QLatin1Char(',')), board::kPositions + 1);
    // With --append the summary covers the whole log, its earlier rows too; the header line stands in
    // for the failed poll.
    QVERIFY2(run.out.startsWith(QStringLiteral("polls %1: ").arg(rows.size())), qPrintable(run.out));
}

void TestCliOvernight::signalsEndTheWatchWhole_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP (the SSH session closed)") << int(SIGHUP);
    QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
}

void TestCliOvernight::signalsEndTheWatchWhole()
{
    QFETCH(int, signal);
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    Watch watch;
    watch.start({QStringLiteral("--duration"), QStringLiteral("1h"), QStringLiteral("--csv"), csv,
                 QStringLiteral("--plot"), png, QStringLiteral("--port"), sim.pty()});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).size() >= 3; }));
    ::kill(pid_t(watch.process.processId()), signal);
    QVERIFY(watch.process.waitForFinished(20000));
    QCOMPARE(watch.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.process.exitCode(), 0);
    const QString log = ReadAll(csv);
    QVERIFY(log.endsWith(QLatin1Char('\n')));
    const QString summary = QString::fromUtf8(watch.process.readAllStandardOutput());
    QVERIFY2(summary.startsWith(QStringLiteral("polls %1: ").arg(Lines(log).size() - 1)), qPrintable(summary));
    QCOMPARE(QImage(png).size(), TrendLook::kDefaultSize);
}

void TestCliOvernight::stopEndsARoundWithinOneExchange_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("retries");
    QTest::newRow("Ctrl-C") << int(SIGINT) << "0";
    QTest::newRow("SIGTERM") << int(SIGTERM) << "0";
    QTest::newRow("SIGTERM, with retries") << int(SIGTERM) << "5";
}

void TestCliOvernight::stopEndsARoundWithinOneExchange()
{
    // One board on a line of 30 stations: a round is one answer and 29 deadlines (with retries, six each).
    // A stop lets the exchange under way end and sends nothing more: at most one row after it. At 38400
    // baud a deadline has the least of the frames' wire time in it.
    QFETCH(int, signal);
    QFETCH(QString, retries);
    const QString baud = QStringLiteral("38400");
    SimBoard sim(kQuickBoard + QStringList{QStringLiteral("--baud"), baud});
    QVERIFY(sim.start());
    const WatchFiles files;
    const QString& csv = files.csv;
    const QString& png = files.png;
    Watch watch;
    watch.start({QStringLiteral("--station"), QStringLiteral("1-30"), QStringLiteral("--count"), QStringLiteral("1"),
                 QStringLiteral("--retries"), retries, QStringLiteral("--baud"), baud, QStringLiteral("--csv"), csv,
                 QStringLiteral("--plot"), png, QStringLiteral("--port"), sim.pty()});
    QVERIFY(watch.process.waitForStarted());
    // Station 1 answered and station 2 has been asked: the round is under way among the silent ones.
    QVERIFY(sim.waitForLog(QStringLiteral("<- 02 03 "), 1, 20000));
    const int requestsAtStop = sim.requestsSeen();
    const int rowsAtStop = int(Statuses(csv).size());
    ::kill(pid_t(watch.process.processId()), signal);
    QVERIFY(watch.process.waitForFinished(20000));
    QCOMPARE(watch.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.process.exitCode(), 0);
    const QStringList statuses = Statuses(csv);
    QVERIFY2(statuses.size() <= rowsAtStop + 1, qPrintable(statuses.join(' ')));
    QCOMPARE(statuses.first(), QStringLiteral("ok"));
    const int requestsAtEnd = RequestsBeforeAQuery(sim, baud);
    QVERIFY2(requestsAtEnd >= 0 && requestsAtEnd <= requestsAtStop + 2,
             qPrintable(QStringLiteral("%1 requests at the stop, %2 at the end").arg(requestsAtStop).arg(requestsAtEnd)));
    // The summary and the picture as for any stop.
    const QString summary = QString::fromUtf8(watch.process.readAllStandardOutput());
    QVERIFY2(summary.startsWith(QStringLiteral("rounds 1, polls %1: 1 reply").arg(statuses.size())),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("station 1: polls 1: 1 reply")), qPrintable(summary));
    QCOMPARE(QImage(png).size(), TrendLook::kDefaultSize);
}

void TestCliOvernight::existingPictureGetsTheLogsRule_data()
{
    QTest::addColumn<QString>("option"); // besides --csv and --plot, both files there already
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("neither: both kept") << "" << 2 << "cannot log to ";
    QTest::newRow("--overwrite: both replaced") << "--overwrite" << 0 << "";
    QTest::newRow("--append: drawn again from the whole log") << "--append" << 0
                                                               << "take in the log's 3 earlier rows";
    // Without the log it was drawn from, the picture would be replaced by one of this run alone.
    QTest::newRow("--append, the log gone: the picture kept")
        << "--append, no log" << 2 << ": it exists already: give --overwrite";
}

void TestCliOvernight::existingPictureGetsTheLogsRule()
{
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    const WatchFiles files;
    const QString& csv = files.csv;
    const QString& png = files.png;
    // An earlier night: three polls, logged and drawn.
    const CliRun first = CliRun::run({QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"),
                                      QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--csv"), csv,
                                      QStringLiteral("--plot"), png, QStringLiteral("--port"), sim.pty()});
    QVERIFY2(first.exitCode == 0, qPrintable(first.describe()));
    QFile(png).copy(files.dir.filePath(QStringLiteral("first.png")));
    const QDateTime pictureTime = QFileInfo(png).lastModified();
    const QString oldLog = ReadAll(csv);
    QVERIFY(sim.waitForLog(QStringLiteral("<- "), 3));
    const int requests = sim.requestsSeen();

    // The picture alone is refused too, with the log's rule.
    const CliRun alone = CliRun::run({QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("2"),
                                      QStringLiteral("--plot"), png, QStringLiteral("--port"), sim.pty()});
    QVERIFY2(alone.exitCode == 2, qPrintable(alone.describe()));
    QVERIFY2(alone.err.contains(QStringLiteral("cannot write the picture ") + png +
                                QStringLiteral(": it exists already: give --overwrite")),
             qPrintable(alone.describe()));

    QStringList arguments{QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"),
                          QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--csv"), csv,
                          QStringLiteral("--plot"), png, QStringLiteral("--port"), sim.pty()};
    const bool noLog = option.endsWith(QLatin1String(", no log"));
    if (noLog) {
        QVERIFY(QFile::remove(csv));
        option.chop(8);
    }
    if (!option.isEmpty())
        arguments << option;
    const CliRun run = CliRun::run(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    const QStringList statuses = Statuses(csv);
    if (exitCode != 0) {
        // Nothing sent, nothing touched.
        QCOMPARE(ReadAll(csv), noLog ? QString() : oldLog);
        QCOMPARE(QFile::exists(csv), !noLog);
        QCOMPARE(QImage(png), QImage(files.dir.filePath(QStringLiteral("first.png"))));
        QCOMPARE(QFileInfo(png).lastModified(), pictureTime);
        QCOMPARE(RequestsBeforeAQuery(sim), requests);
        return;
    }
    QVERIFY(!QImage(png).isNull());
    QVERIFY(QImage(png) != QImage(files.dir.filePath(QStringLiteral("first.png"))));
    // The summary covers what the log holds: the earlier rows too with --append.
    const int polls = option == QLatin1String("--append") ? 5 : 2;
    QCOMPARE(statuses.size(), polls);
    QVERIFY2(run.out.startsWith(QStringLiteral("polls %1: %1 replies, 0 misses").arg(polls)), qPrintable(run.out));
}

void TestCliOvernight::emptyPathsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("--csv \"\"") << QStringList{"--csv", ""} << "--csv takes a file name, not an empty one";
    QTest::newRow("--plot \"\"") << QStringList{"--plot", ""} << "--plot takes a file name, not an empty one";
    QTest::newRow("--csv= with --append") << QStringList{"--csv=", "--append"}
                                          << "--csv takes a file name, not an empty one";
}

void TestCliOvernight::emptyPathsRefused()
{
    // A script's --csv "$LOG" with LOG unset: refused before anything is sent, not a night without a log.
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    const CliRun run = CliRun::run(QStringList{QStringLiteral("watch"), QStringLiteral("--count"),
                                               QStringLiteral("1"), QStringLiteral("--port"), sim.pty()} +
                                   arguments);
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QCOMPARE(RequestsBeforeAQuery(sim), 0);
}

void TestCliOvernight::longDurations_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("two weeks") << "watch --duration 336h" << "";
    QTest::newRow("a year") << "watch --duration 8760h --interval 24h" << "";
    QTest::newRow("past a year") << "watch --duration 8761h"
                                 << "--duration 8761h is beyond its longest, 8760 h (it takes 1 ms to 8760 h)";
    QTest::newRow("--duration 0") << "watch --duration 0" << "--duration 0 is below its shortest, 1 ms";
    QTest::newRow("--interval 1000h") << "watch --interval 10000h"
                                      << "--interval 10000h is beyond its longest, 8760 h (it takes 0 ms to 8760 h)";
    QTest::newRow("--timeout 1000h") << "read --timeout 1000h"
                                     << "--timeout 1000h is beyond its longest, 1 min (it takes 0 ms to 1 min)";
    QTest::newRow("--sweep-timeout 2min") << "scan --stations 1-3 --sweep-timeout 2min"
                                          << "--sweep-timeout 2min is beyond its longest, 1 min";
}

void TestCliOvernight::longDurations()
{
    // A refused duration says its range; an accepted one gets as far as the line, which is not there.
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    const CliRun run = CliRun::run(Options(arguments) +
                                   QStringList{QStringLiteral("--port"), QStringLiteral("/dev/km-no-such-port")});
    if (message.isEmpty()) {
        QVERIFY2(run.exitCode == 1 && run.err.contains(QStringLiteral("cannot open /dev/km-no-such-port")),
                 qPrintable(run.describe()));
        return;
    }
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QVERIFY(!run.err.contains(QStringLiteral("with its unit")));
}

void TestCliOvernight::jsonLines()
{
    // One JSON object a poll on standard output, for a pipe; the reader going away (head has its three
    // lines: SIGPIPE) ends the watch like Ctrl-C, and the picture is still drawn.
    SimBoard sim(kQuickBoard + QStringList{QStringLiteral("--address"), QStringLiteral("3")});
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QProcess pipeline;
    pipeline.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | head -n 3; exit ${PIPESTATUS[0]}"),
                    CliRun::programPath(), QStringLiteral("watch"), QStringLiteral("--interval"),
                    QStringLiteral("20ms"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                    QStringLiteral("--station"), QStringLiteral("3"), QStringLiteral("--plot"), png,
                    QStringLiteral("--port"), sim.pty()});
    QVERIFY(pipeline.waitForFinished(30000));
    QCOMPARE(pipeline.exitCode(), 0);
    const QList<QByteArray> lines = pipeline.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonObject poll = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QCOMPARE(poll.value(QStringLiteral("station")).toInt(), 3);
        QCOMPARE(poll.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QVERIFY(QDateTime::fromString(poll.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(poll.value(QStringLiteral("values")).toObject().size(), board::kPositions);
        QCOMPARE(poll.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature")).toDouble(),
                 21.5);
    }
    // The summary goes to standard error, standard output being the polls'.
    QVERIFY(QString::fromUtf8(pipeline.readAllStandardError()).contains(QStringLiteral("polls ")));
    QCOMPARE(QImage(png).size(), TrendLook::kDefaultSize);
}

void TestCliOvernight::pictureTargetRefusedAtTheStart_data()
{
    QTest::addColumn<QString>("name"); // in a temporary folder
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder of that name") << "folder.png" << "it is a folder";
    QTest::newRow("a read-only file") << "read-only.png" << "Permission denied";
}

void TestCliOvernight::pictureTargetRefusedAtTheStart()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name.startsWith(QLatin1String("folder")))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile(path).open(QIODevice::WriteOnly) &&
                QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    // An existing picture is replaced only when asked: asked here, the file itself must refuse. Root writes
    // a read-only file all the same, so the command runs without root's pass over file permissions.
    const CliRun run = RunWith({QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("1"),
                                QStringLiteral("--plot"), path, QStringLiteral("--overwrite"), QStringLiteral("--port"),
                                sim.pty()},
                               [] { DropFileOverride(); });
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("cannot write the picture ") + path + QStringLiteral(": ") + message),
             qPrintable(run.describe()));
    QCOMPARE(sim.requestsSeen(), 0);
}

void TestCliOvernight::timeAxisPastMidnight()
{
    const QDateTime evening(QDate(2026, 12, 31), QTime(23, 50), Qt::OffsetFromUTC, 3600);
    std::vector<TrendSample> samples(2);
    samples[0].time = evening;
    samples[1].time = evening.addSecs(20 * 60);
    QCOMPARE(TrendPicture::timeAxisText(samples), QStringLiteral("time (2026-12-31 to 2027-01-01, UTC+01:00)"));
    samples[1].time = evening.addSecs(5 * 60);
    QCOMPARE(TrendPicture::timeAxisText(samples), QStringLiteral("time (2026-12-31, UTC+01:00)"));
}

void TestCliOvernight::refusedValuesSendNothing_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("negative into an unsigned position") << "set soil-coefficient -1"
                                                        << "soil-coefficient holds 0.0000 to 6.5534: -1 would go "
                                                           "out as 55536 and read back as 5.5536";
    QTest::newRow("0xFFFF reads back as 0") << "set soil-offset 65535"
                                            << "soil-offset holds 0 to 65534: 65535 would go out as 65535 and "
                                               "read back as 0 (0xFFFF is the board's \"no value\")";
    QTest::newRow("-0.01 is 0xFFFF too") << "set temperature-offset -0.01" << "read back as 0.00";
    QTest::newRow("negative after --") << "set soil-offset -- -5" << "read back as 65531";
    QTest::newRow("a line speed the board lacks") << "set baud-rate 1234"
                                                  << "baud-rate takes one of 2400, 4800, 9600, 19200, 38400";
    QTest::newRow("address with decimals") << "address --set 12.7" << "--set takes a whole bus address";
    QTest::newRow("address with an exponent") << "address --set 1e2" << "--set takes a whole bus address";
    QTest::newRow("address it has") << "address --set 1" << "station 1 has that address already";
}

void TestCliOvernight::refusedValuesSendNothing()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    // The port goes after the command word: a "--" in the row keeps what follows it as values.
    const QStringList words = Options(arguments);
    const CliRun run =
        CliRun::run(words.mid(0, 1) + QStringList{QStringLiteral("--port"), sim.pty()} + words.mid(1));
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("nothing was sent")), qPrintable(run.describe()));
    QCOMPARE(CliRun::run({QStringLiteral("read"), QStringLiteral("--port"), sim.pty()}).exitCode, 0);
    QVERIFY(sim.waitForLog(QStringLiteral("<- ")));
    QCOMPARE(sim.requestsSeen(), 1);
}

void TestCliOvernight::roundedValueIsNoted()
{
    // A value finer than the register is written rounded, and the note says what the board will hold.
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    const CliRun run = CliRun::run(
        {QStringLiteral("set"), QStringLiteral("temperature-offset"), QStringLiteral("0.123"), QStringLiteral("--port"),
         sim.pty()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(run.out, QStringLiteral("temperature-offset 0.12\n"));
    QVERIFY2(run.err.contains(QStringLiteral("the board will hold 0.12 for 0.123")), qPrintable(run.describe()));
}

void TestCliOvernight::lineSpeedIsConfirmedAtTheNewRate()
{
    // A board that takes a new rate only at its next power-up keeps its line speed: after the write the
    // command asks at the new rate, gets no answer there, and says so (exit 1) rather than "done".
    SimBoard sim(kQuickBoard + QStringList{QStringLiteral("--fault"), QStringLiteral("baud-at-restart")});
    QVERIFY(sim.start());
    const CliRun run = CliRun::run({QStringLiteral("set"), QStringLiteral("baud-rate"), QStringLiteral("19200"),
                                    QStringLiteral("--timeout"), QStringLiteral("50ms"), QStringLiteral("--port"),
                                    sim.pty()});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("the board now answers at 19200 baud")), qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("at 19200 baud): no answer")), qPrintable(run.describe()));
    QVERIFY(sim.waitForLog(QStringLiteral("<- 01 06 0A 06 4B 00")));
    // The read-back went out at the new rate: the board heard it as garbage.
    QVERIFY(sim.waitForLog(QStringLiteral("at 19200 baud; the board runs at 9600 baud")));
}

void TestCliOvernight::addressInUseIsRefused_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("refused") << false;
    QTest::newRow("--force") << true;
}

void TestCliOvernight::addressInUseIsRefused()
{
    // Two boards on one line, played on a pty: station 1 and station 7. Moving 1 onto 7 is refused after
    // one read at 7 that station 7 answers; the change itself never goes out. --force sends it at once.
    QFETCH(bool, force);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess cli;
    QStringList arguments{QStringLiteral("address"), QStringLiteral("--set"), QStringLiteral("7"),
                          QStringLiteral("--timeout"), QStringLiteral("50ms"), QStringLiteral("--port"),
                          pty.slavePath()};
    if (force)
        arguments << QStringLiteral("--force");
    cli.start(CliRun::programPath(), arguments);
    QVERIFY(cli.waitForStarted());
    const QByteArray first = pty.readMaster(8, 10000);
    QCOMPARE(first.size(), 8);
    const QByteArray probe = Sealed("070300000001");
    if (!force) {
        QCOMPARE(first.toHex(' '), probe.toHex(' '));
        QVERIFY(pty.writeMaster(Sealed("0703020010")));
    } else {
        QVERIFY(first != probe);
    }
    QVERIFY(cli.waitForFinished(20000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    if (force) {
        QCOMPARE(cli.exitCode(), 1); // nobody plays station 1's answer to the change
        return;
    }
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY2(err.contains(QStringLiteral("station 7 already answers on ") + pty.slavePath()), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("or give --force")), qPrintable(err));
    // The command has ended: whatever it sent waits on the line already.
    QCOMPARE(pty.drainMaster(20, 1000), QByteArray());
}

void TestCliOvernight::cannotOpenSaysWhy_data()
{
    QTest::addColumn<QString>("port"); // "@" is a temporary folder
    QTest::addColumn<QString>("message");
    QTest::newRow("no such device") << "/dev/km-no-such-port" << "no such device";
    QTest::newRow("a link to nothing") << "@/dangling" << "the link points to /dev/km-unplugged, which is not there";
    QTest::newRow("a folder") << "@" << "not a serial device (a folder)";
    QTest::newRow("a regular file") << "@/file" << "not a serial device (a regular file)";
    QTest::newRow("/dev/null") << "/dev/null" << "not a serial device (a character device";
    QTest::newRow("no permission") << "pty" << "permission denied (join the group ";
    QTest::newRow("a %1 in the name") << "/dev/km-%1-port" << "cannot open /dev/km-%1-port at 9600 baud";
}

void TestCliOvernight::cannotOpenSaysWhy()
{
    QFETCH(QString, port);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral("/dev/km-unplugged"), dir.filePath(QStringLiteral("dangling"))));
    QVERIFY(QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    port.replace(QLatin1Char('@'), dir.path());
    PtyPair pty;
    if (port == QLatin1String("pty")) {
        // A port the user may not open: root may open anything, so the command runs without root's pass
        // over file permissions.
        port = pty.slavePath();
        QVERIFY(::chmod(QFile::encodeName(port).constData(), 0) == 0);
    }
    const CliRun run = RunWith({QStringLiteral("read"), QStringLiteral("--port"), port}, [] { DropFileOverride(); });
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("cannot open ") + port + QStringLiteral(" at 9600 baud: ")),
             qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
}

void TestCliOvernight::heldByAnotherProgram()
{
    // A watch holds the line; a read on the same port is told who holds it.
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    Watch watch;
    watch.start({QStringLiteral("--csv"), csv, QStringLiteral("--port"), sim.pty()});
    QVERIFY(watch.process.waitForStarted());
    QVERIFY(WhenLogged(csv, [&] { return Statuses(csv).size() >= 1; }));
    const CliRun run = CliRun::run({QStringLiteral("read"), QStringLiteral("--port"), sim.pty()});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("held by another program (km7420t-cli, PID %1, which locked it)").arg(watch.process.processId())),
             qPrintable(run.describe()));
}

void TestCliOvernight::failuresNameTheLine_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("silence") << "--fault silence" << "read" << "km7420t-cli scan finds it";
    QTest::newRow("another station") << "--fault other-station" << "read"
                                     << "another station answered";
}

void TestCliOvernight::failuresNameTheLine()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    SimBoard sim(Options(simOptions) + QStringList{QStringLiteral("--no-pacing")});
    QVERIFY(sim.start());
    const CliRun run = CliRun::run(Options(arguments) + QStringList{QStringLiteral("--timeout"), QStringLiteral("50ms"),
                                                                    QStringLiteral("--port"), sim.pty()});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("(station 1 on ") + sim.pty() + QStringLiteral(" at 9600 baud)")),
             qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
}

void TestCliOvernight::optionValues_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("negative retries") << "read --retries -1" << "--retries takes a whole number from 0 to 100, not \"-1\"";
    QTest::newRow("negative station") << "read --station -3" << "--station takes a bus address from 1 to 255, not \"-3\"";
    QTest::newRow("negative count") << "watch --count -2" << "--count takes a whole number from 1, not \"-2\"";
    QTest::newRow("interval without a unit") << "watch --interval 1500"
                                             << "--interval takes a duration from 0 ms to 8760 h with its unit (ms, "
                                                "s, min, h), such as 1500ms or 1.5s, not \"1500\"";
    QTest::newRow("timeout without a unit") << "read --timeout 300"
                                            << "--timeout takes a duration from 0 ms to 1 min with its unit";
    QTest::newRow("%1 in a file name") << "watch --csv /no/such/%1/log.csv" << "cannot log to /no/such/%1/log.csv";
    QTest::newRow("--append without --csv") << "watch --append" << "--append and --overwrite go with --csv";
    QTest::newRow("format") << "watch --format csv" << "--format takes text or jsonl";
}

void TestCliOvernight::optionValues()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    const CliRun run = CliRun::run(Options(arguments) +
                                   QStringList{QStringLiteral("--port"), QStringLiteral("/dev/km-no-such-port")});
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QVERIFY(!run.err.contains(QStringLiteral("Unknown option")));
    QVERIFY(!run.err.contains(QStringLiteral("cannot open")));
}

void TestCliOvernight::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::newRow("ms") << "500ms" << qint64(500);
    QTest::newRow("decimal seconds, blanks around") << " 1.5s " << qint64(1500);
    QTest::newRow("tab, minutes, newline") << "\t2.5min\n" << qint64(150000);
    QTest::newRow("blank before the unit") << "1.25 s" << qint64(1250);
    QTest::newRow("a week") << "168h" << qint64(604800000);
    QTest::newRow("rounded to the millisecond") << "0.5ms" << qint64(1);
    QTest::newRow("bare 0") << " 0 " << qint64(0);
    QTest::newRow("bare 0.0") << "0.0" << qint64(0);
    QTest::newRow("no unit") << "1500" << qint64(-1);
    QTest::newRow("past a week") << "10081min" << qint64(604860000);
    QTest::newRow("two weeks") << "336h" << qint64(1209600000);
    QTest::newRow("a year") << "8760h" << qint64(31536000000);
    QTest::newRow("past a year") << "525601min" << qint64(-1);
    QTest::newRow("point without digits after") << "1.s" << qint64(-1);
    QTest::newRow("point without digits before") << ".5s" << qint64(-1);
    QTest::newRow("comma") << "1,5s" << qint64(-1);
    QTest::newRow("two points") << "1.2.3s" << qint64(-1);
    QTest::newRow("m alone") << "5m" << qint64(-1);
    QTest::newRow("unit in capitals") << "5MS" << qint64(-1);
    QTest::newRow("unit twice") << "5mss" << qint64(-1);
    QTest::newRow("negative") << "-1s" << qint64(-1);
    QTest::newRow("exponent") << "1e3ms" << qint64(-1);
    QTest::newRow("no-break space") << QString::fromUtf8("5\u00a0s") << qint64(-1);
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0665s") << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestCliOvernight::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const std::optional<std::chrono::milliseconds> parsed = ParseDuration(text);
    QCOMPARE(parsed ? qint64(parsed->count()) : qint64(-1), ms);
}

void TestCliOvernight::valueFormsTakenExactly_data()
{
    // An accepted value gets as far as the port, which does not exist; a refused one is a usage error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    const QString png = QDir::temp().filePath(QStringLiteral("km-value-forms.png"));
    const auto address = [](const char* value) { return QStringList{"address", "--set", value}; };
    const auto size = [&png](const char* value) {
        return QStringList{"watch", "--count", "1", "--plot", png, "--plot-size", value};
    };
    QTest::newRow("address") << address("12") << true;
    QTest::newRow("address, blanks around") << address(" 12\t") << true;
    QTest::newRow("address, leading zero") << address("012") << true;
    QTest::newRow("address, four digits") << address("0012") << false;
    QTest::newRow("address, two numbers") << address("1 2") << false;
    QTest::newRow("address, full-width digits") << QStringList{"address", "--set", QString::fromUtf8("\uff11\uff12")}
                                                << false;
    QTest::newRow("address, empty") << address("") << false;
    QTest::newRow("size") << size("640x480") << true;
    QTest::newRow("size, blanks around") << size(" 640x480\n") << true;
    QTest::newRow("size, five digits") << size("01200x00800") << true;
    QTest::newRow("size, six digits") << size("001200x800") << false;
    QTest::newRow("size, capital X") << size("640X480") << false;
    QTest::newRow("size, blanks inside") << size("640 x 480") << false;
}

void TestCliOvernight::valueFormsTakenExactly()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    const CliRun run = CliRun::run(arguments + QStringList{QStringLiteral("--port"), QStringLiteral("/dev/km-no-such-port")});
    QVERIFY2(run.exitCode == (accepted ? 1 : 2), qPrintable(run.describe()));
    QCOMPARE(run.err.contains(QStringLiteral("cannot open /dev/km-no-such-port")), accepted);
}

void TestCliOvernight::scanStoppedNamesTheRatesTried()
{
    // Ctrl-C during the first rate's query: the scan says it stopped and names only 2400 as tried. The
    // query's deadline (100 ms beyond the frames' time at 2400 baud) and the wait for the line to fall
    // silent after it leave some 300 ms for the signal to come within it.
    SimBoard sim(kQuickBoard);
    QVERIFY(sim.start());
    QProcess scan;
    scan.start(CliRun::programPath(), {QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("100ms"),
                                       QStringLiteral("--port"), sim.pty()});
    QVERIFY(scan.waitForStarted());
    QVERIFY(sim.waitForLog(QStringLiteral("at 2400 baud; the board runs at 9600 baud")));
    ::kill(pid_t(scan.processId()), SIGINT);
    QVERIFY(scan.waitForFinished(20000));
    QCOMPARE(scan.exitCode(), 1);
    const QString err = QString::fromUtf8(scan.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("scan stopped")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("no board answered on ") + sim.pty() + QStringLiteral(" at 2400 baud\n")),
             qPrintable(err));
}

void TestCliOvernight::scanReportsGarbledAnswers()
{
    // Garbled answers are told: to the address query as several boards on the line, to a swept station
    // as a possible address clash.
    SimBoard sim(kQuickBoard + QStringList{QStringLiteral("--fault"), QStringLiteral("bad-crc")});
    QVERIFY(sim.start());
    const CliRun run = CliRun::run({QStringLiteral("scan"), QStringLiteral("--baud"), QStringLiteral("9600"),
                                    QStringLiteral("--stations"), QStringLiteral("1-2"), QStringLiteral("--timeout"),
                                    QStringLiteral("50ms"), QStringLiteral("--sweep-timeout"), QStringLiteral("50ms"),
                                    QStringLiteral("--port"), sim.pty()});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("garbled answer (bad-crc): several boards may be on the line")),
             qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("station 1 at 9600 baud: a garbled answer (bad-crc): two boards on "
                                             "this address? (a possible address clash)")),
             qPrintable(run.describe()));
    QVERIFY2(!run.err.contains(QStringLiteral("station 2 at 9600 baud: a garbled")), qPrintable(run.describe()));
}

QTEST_GUILESS_MAIN(TestCliOvernight)
#include "tst_cli_overnight.moc"
