// The real km7420t-cli binary against the board simulator on a pseudo-terminal: every subcommand's main
// path, the board's faults, the usage errors, the CSV log and the picture.

#include "CliOutput.h"
#include "CliRun.h"
#include "Pty.h"
#include "SimBoard.h"
#include "WaitFor.h"
#include "board/BoardMap.h"
#include "trend/TrendLook.h"
#include "protocol/RequestFrame.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A still board (no drift) on the simulator, with the options of the row. It answers at once instead of
// at its baud rate's character time: the tool's deadlines still count the wire time, so a reply only
// comes earlier within them, and a line set to another rate still reaches the board as garbage.
struct Board {
    SimBoard sim;
    explicit Board(QStringList options)
        : sim(QStringList{QStringLiteral("--no-drift"), QStringLiteral("--no-pacing")} + options)
    {
    }
    bool start() { return !CliRun::programPath().isEmpty() && sim.start(); }
    // The command with --port set to the simulator's line.
    CliRun cli(QStringList arguments, int timeoutMs = 60000)
    {
        return CliRun::run(arguments + QStringList{QStringLiteral("--port"), sim.pty()}, timeoutMs);
    }
};

// The board's allowance (--timeout) where it answers: a board that answers at once does so within a few
// milliseconds, some tens on a busy machine, and the deadline counts the wire time on top of it (53 ms
// for a read at 9600 baud, 15 ms at 38400).
const QString kAnswers = QStringLiteral("50ms");
// Where nothing ever answers: each unanswered request waits it out twice (the deadline, then the line's
// hold), and no allowance would bring an answer.
const QString kNoAnswer = QStringLiteral("20ms");

QString CsvHeader()
{
    QStringList header{QStringLiteral("time")};
    for (const board::Position& position : board::Positions())
        header << QString::fromUtf8(position.key);
    return (header << QStringLiteral("status")).join(QLatin1Char(','));
}

} // namespace

class TestCliSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readFormats_data();
    void readFormats();
    void readOnFaults_data();
    void readOnFaults();
    void readThroughComName();

    void watchLog_data();
    void watchLog();
    void watchForADuration();
    void liveLineOnATerminal_data();
    void liveLineOnATerminal();
    void watchStopsOnSignal();
    void watchPicture_data();
    void watchPicture();

    void setReadsBack_data();
    void setReadsBack();
    void setRefusedSendsNothing_data();
    void setRefusedSendsNothing();
    void setList();

    void refusedOptionsSendNothing_data();
    void refusedOptionsSendNothing();

    void addressQueryAndChange();
    void addressChangeRefused_data();
    void addressChangeRefused();

    void scanFindsBoard_data();
    void scanFindsBoard();

    void usageErrors_data();
    void usageErrors();
    void help_data();
    void help();
};

void TestCliSim::initTestCase()
{
    if (CliRun::programPath().isEmpty())
        QFAIL("km7420t-cli was not built");
    SimBoard probe;
    if (!probe.start())
        QFAIL("km7420t-sim did not start");
}

void TestCliSim::readFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("table") << QStringLiteral("table");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("json") << QStringLiteral("json");
}

void TestCliSim::readFormats()
{
    QFETCH(QString, format);
    Board board(Options("--temperature-start -5.25 --humidity-start 61.5 --co2-start 812 --baud 4800"));
    QVERIFY(board.start());
    const CliRun run = board.cli({QStringLiteral("read"), QStringLiteral("--format"), format,
                                  QStringLiteral("--baud"), QStringLiteral("4800")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));

    // key -> (value text, unit, name), however the format spells them.
    QMap<QString, QStringList> values;
    if (format == QLatin1String("json")) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.size(), board::kPositions);
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonObject member = it.value().toObject();
            QVERIFY2(member.value(QStringLiteral("value")).isDouble(), qPrintable(it.key()));
            values[it.key()] = {QString::number(member.value(QStringLiteral("value")).toDouble()),
                                member.value(QStringLiteral("unit")).toString(),
                                member.value(QStringLiteral("name")).toString()};
        }
        QCOMPARE(values.value(QStringLiteral("temperature")).value(0), QStringLiteral("-5.25"));
        // The value keeps the grid's decimals in the JSON text itself.
        QVERIFY2(run.out.contains(QStringLiteral("\"humidity\": {\"value\": 61.50,")), qPrintable(run.out));
    } else {
        const QStringList lines = Lines(run.out);
        QCOMPARE(lines.size(), board::kPositions + (format == QLatin1String("csv") ? 1 : 0));
        if (format == QLatin1String("csv"))
            QCOMPARE(lines.first(), QStringLiteral("key,name,value,unit"));
        for (const QString& line : lines.mid(format == QLatin1String("csv") ? 1 : 0)) {
            QStringList fields = format == QLatin1String("csv")
                                     ? line.split(QLatin1Char(','))
                                     : line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() == 3)
                fields << QString(); // a table row without a unit
            QCOMPARE(fields.size(), 4);
            values[fields[0]] = {fields[2], fields[3], fields[1]};
        }
        QCOMPARE(values.value(QStringLiteral("temperature")).value(0), QStringLiteral("-5.25"));
        QCOMPARE(values.value(QStringLiteral("humidity")).value(0), QStringLiteral("61.50"));
    }
    QCOMPARE(values.size(), board::kPositions);
    for (const board::Position& position : board::Positions()) {
        const QStringList v = values.value(QString::fromUtf8(position.key));
        QCOMPARE(v.value(1), QString::fromUtf8(position.unit));
        QCOMPARE(v.value(2), QString::fromUtf8(position.name));
    }
    QCOMPARE(values.value(QStringLiteral("co2")).value(0), QStringLiteral("812"));
    QCOMPARE(values.value(QStringLiteral("baud-rate")).value(0), QStringLiteral("4800"));
}

void TestCliSim::readOnFaults_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("cliOptions");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in stderr
    QTest::addColumn<int>("requests");    // that reached the board
    // The board's allowance: kAnswers where something answers, kNoAnswer where nothing does. The reads
    // whose deadline passes (nothing answers, or nothing that is taken) run at 38400 baud, whose deadline
    // counts 15 ms of wire time instead of 60.
    QTest::addColumn<QString>("timeout");

    QTest::newRow("silence") << "--fault silence --baud 38400"
                             << "--baud 38400" << 1 << "no answer (timeout)" << 1 << kNoAnswer;
    QTest::newRow("bad-crc") << "--fault bad-crc --baud 38400"
                             << "--baud 38400" << 1 << "(bad-crc" << 1 << kAnswers;
    QTest::newRow("exception") << "--fault exception --baud 38400"
                               << "--retries 3 --baud 38400" << 1 << "the board refused it (exception 4" << 1
                               << kAnswers;
    QTest::newRow("other-station") << "--fault other-station --baud 38400"
                                   << "--baud 38400" << 1 << "(wrong-station" << 1 << kAnswers;
    QTest::newRow("stray bytes") << "--fault stray --baud 38400"
                                 << "--baud 38400" << 1 << "received FF 00 01 03 26" << 1 << kAnswers;
    QTest::newRow("wrong baud") << "--baud 19200"
                                << "" << 1 << "no answer (timeout)" << 1 << kNoAnswer;
    QTest::newRow("wrong station") << "--baud 38400"
                                   << "--station 9 --baud 38400" << 1 << "read (station 9 on /dev/pts/" << 1
                                   << kNoAnswer;
    // The pieces come 20 and 40 ms after the first, well within the deadline.
    QTest::newRow("split reply") << "--fault split --split-bytes 20 --split-gap-ms 20"
                                 << "" << 0 << "" << 1 << kAnswers;
    QTest::newRow("retried after silence") << "--fault silence --fault-count 2 --baud 38400"
                                           << "--retries 2 --baud 38400" << 0 << "" << 3 << kAnswers;
    QTest::newRow("retries run out") << "--fault silence --fault-count 3 --baud 38400"
                                     << "--retries 1 --baud 38400" << 1 << "(timeout, 2 attempts)" << 2
                                     << kNoAnswer;
}

void TestCliSim::readOnFaults()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, cliOptions);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, requests);
    QFETCH(QString, timeout);
    Board board(Options(simOptions));
    QVERIFY(board.start());
    const CliRun run = board.cli(QStringList{QStringLiteral("read"), QStringLiteral("--timeout"), timeout} +
                                 Options(cliOptions));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    if (exitCode == 0)
        QCOMPARE(Lines(run.out).size(), board::kPositions);
    else
        QVERIFY2(run.out.isEmpty(), qPrintable(run.describe())); // nothing that could pass for a reading
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- "), requests));
    QCOMPARE(board.sim.requestsSeen(), requests);
}

void TestCliSim::readThroughComName()
{
    Board board({});
    QVERIFY(board.start());
    PortLinkFolder links; // the child inherits the config home
    QVERIFY(links.link(3, board.sim.pty()));
    QVERIFY(links.link(4, QStringLiteral("/dev/km-unplugged")));
    const CliRun run =
        CliRun::run({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM3")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    const CliRun missing =
        CliRun::run({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM4")});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("cannot open COM4 (%1/COM4)").arg(links.portsFolder())),
             qPrintable(missing.describe()));
}

void TestCliSim::watchLog_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("timeout");

    const QString ok = QStringLiteral("ok");
    QTest::newRow("answered") << "" << QStringList{ok, ok, ok, ok} << 0 << "20ms" << kAnswers;
    QTest::newRow("first two silent") << "--fault silence --fault-count 2"
                                      << QStringList{"timeout", "timeout", ok, ok} << 0 << "20ms" << kAnswers;
    QTest::newRow("bad-crc then answered")
        << "--fault bad-crc --fault-count 1" << QStringList{"bad-crc", ok, ok, ok} << 0 << "20ms" << kAnswers;
    QTest::newRow("refused") << "--fault exception" << QStringList(4, QStringLiteral("exception 4")) << 1
                             << "20ms" << kAnswers;
    QTest::newRow("other station") << "--fault other-station --fault-count 3"
                                   << QStringList{"wrong-station", "wrong-station", "wrong-station", ok} << 0
                                   << "20ms" << kAnswers;
    // The first piece comes at once, well within the deadline (50 ms beyond the poll's 17 ms on the wire);
    // the rest 180 ms later, over 60 ms after the deadline and the line's hold (50 ms more), so the poll is
    // torn, not late. The next poll, 250 ms on, waits for the board to be done.
    QTest::newRow("torn") << "--fault split --split-bytes 30 --split-gap-ms 180 --fault-count 1"
                          << QStringList{"torn", ok, ok, ok} << 0 << "250ms"
                          << "50ms";
}

void TestCliSim::watchLog()
{
    QFETCH(QString, simOptions);
    QFETCH(QStringList, statuses);
    QFETCH(int, exitCode);
    QFETCH(QString, interval);
    QFETCH(QString, timeout);
    // At 38400 baud: a poll the board leaves unanswered or refuses waits for a deadline that counts a
    // quarter of 9600's wire time.
    Board board(Options(simOptions + QStringLiteral(" --temperature-start 23.75 --baud 38400")));
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const CliRun run = board.cli({QStringLiteral("watch"), QStringLiteral("--baud"), QStringLiteral("38400"),
                                  QStringLiteral("--interval"), interval, QStringLiteral("--count"),
                                  QString::number(statuses.size()), QStringLiteral("--timeout"), timeout,
                                  QStringLiteral("--csv"), csv});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = Lines(QString::fromUtf8(file.readAll()));
    QCOMPARE(rows.value(0), CsvHeader());
    QCOMPARE(rows.size(), 1 + statuses.size());
    QCOMPARE(CsvStatuses(rows), statuses);
    QDateTime previous = before;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(QLatin1Char(','));
        QCOMPARE(fields.size(), board::kPositions + 2);
        // ISO 8601 with the UTC offset spelled out, in poll order.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"))
                     .match(fields[0])
                     .hasMatch(),
                 qPrintable(fields[0]));
        const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        QVERIFY(time.isValid() && time >= previous);
        previous = time;
        QCOMPARE(fields[1], statuses[i - 1] == QLatin1String("ok") ? QStringLiteral("23.75") : QString());
    }

    // The summary counts what the log holds.
    const int replies = int(statuses.count(QStringLiteral("ok")));
    const auto counted = [](qsizetype n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QVERIFY2(run.out.startsWith(QStringLiteral("polls ") + QString::number(statuses.size()) +
                                QStringLiteral(": ") + counted(replies, "reply", "replies") +
                                QStringLiteral(", ") + counted(statuses.size() - replies, "miss", "misses")),
             qPrintable(run.out));
    if (replies > 0)
        QVERIFY2(run.out.contains(QStringLiteral("temperature  min 23.75  mean 23.750  max 23.75 ℃")),
                 qPrintable(run.out));
}

void TestCliSim::watchForADuration()
{
    // 0.005 min is 300 ms: polls at 0, 75, 150 and 225 ms and maybe 300 ms, and then the watch ends.
    Board board({});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const CliRun run =
        board.cli({QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("75ms"),
                   QStringLiteral("--duration"), QStringLiteral("0.005min"), QStringLiteral("--csv"), csv},
                  20000);
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int polls = int(Lines(QString::fromUtf8(file.readAll())).size()) - 1;
    QVERIFY2(polls >= 2 && polls <= 5, qPrintable(run.describe()));
    QVERIFY2(run.out.startsWith(QStringLiteral("polls %1: %1 replies, 0 misses").arg(polls)),
             qPrintable(run.out));
}

void TestCliSim::liveLineOnATerminal_data()
{
    QTest::addColumn<QString>("boards");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line"); // the last state of the live line
    QTest::newRow("watch") << "" << QStringList{"watch", "--interval", "20ms", "--count", "3"}
                           << "| 3 replies, 0 misses";
    // A sweep's line: the stations done, the boards found so far (the address query's too), the time left.
    QTest::newRow("scan") << "" << QStringList{"scan", "--baud", "9600", "--stations", "1-3", "--timeout", kAnswers}
                          << "scan: 9600 baud, station 3 (3 of 3), 1 found, about ";
}

void TestCliSim::liveLineOnATerminal()
{
    // With standard error on a terminal, the line is redrawn in place (carriage return, erase to the end of
    // the line) and ended before the command's last words; standard output stays free of it.
    QFETCH(QString, boards);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    Board board(Options("--temperature-start 19.5 " + boards));
    QVERIFY(board.start());
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    const CliRun run = CliRun::run(arguments + QStringList{QStringLiteral("--port"), board.sim.pty()}, 60000,
                                   terminal.slavePath());
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(!run.out.contains(QLatin1Char('\r')), qPrintable(run.out));
    // The command has ended: its last state on the terminal is on its way, or there already.
    QByteArray drawn;
    const QDeadlineTimer deadline(5000);
    while (!drawn.contains(line.toUtf8()) && !deadline.hasExpired())
        drawn += terminal.drainMaster(20, 200);
    drawn += terminal.drainMaster(20, 200); // and whatever follows it
    const QString shown = QString::fromUtf8(drawn);
    QVERIFY2(shown.contains(QStringLiteral("\r")) && shown.contains(QStringLiteral("\x1b[K")),
             qPrintable(shown));
    QVERIFY2(shown.contains(line), qPrintable(shown));
    if (arguments.first() == QLatin1String("watch"))
        QVERIFY2(shown.contains(QStringLiteral("19.50 ℃")), qPrintable(shown));
}

void TestCliSim::watchStopsOnSignal()
{
    // An endless watch ended by SIGTERM (as Ctrl-C's SIGINT) still writes its summary and picture, and
    // its log holds every poll the summary counts.
    Board board({});
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QProcess watch;
    watch.start(CliRun::programPath(),
                {QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("20ms"),
                 QStringLiteral("--csv"), csv, QStringLiteral("--plot"), png, QStringLiteral("--port"),
                 board.sim.pty()});
    QVERIFY(watch.waitForStarted());
    // Rows reach the file as they are polled, not at the end.
    QVERIFY(WaitFor([&] { return [&] {
            QFile file(csv);
            return file.open(QIODevice::ReadOnly) && Lines(QString::fromUtf8(file.readAll())).size() >= 4;
        }(); }, 20000));
    watch.terminate();
    QVERIFY(watch.waitForFinished(20000));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = Lines(QString::fromUtf8(file.readAll()));
    const QString summary = QString::fromUtf8(watch.readAllStandardOutput());
    QVERIFY2(summary.startsWith(QStringLiteral("polls %1: %1 replies, 0 misses").arg(rows.size() - 1)),
             qPrintable(summary));
    QVERIFY(QImage(png).size() == TrendLook::kDefaultSize);
}

void TestCliSim::watchPicture_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("misses");

    QTest::newRow("answered, small") << ""
                                     << "640x480" << false;
    QTest::newRow("misses marked") << "--fault silence --fault-count 2"
                                   << "900x700" << true;
    QTest::newRow("refusals marked") << "--fault exception --fault-count 3"
                                     << "1600x1000" << true;
}

void TestCliSim::watchPicture()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, size);
    QFETCH(bool, misses);
    // At 38400 baud, as the log's table: the misses and refusals wait for shorter deadlines.
    Board board(Options(simOptions + QStringLiteral(" --baud 38400")));
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    const CliRun run =
        board.cli({QStringLiteral("watch"), QStringLiteral("--baud"), QStringLiteral("38400"),
                   QStringLiteral("--interval"), QStringLiteral("10ms"),
                   QStringLiteral("--count"), QStringLiteral("8"), QStringLiteral("--timeout"), kAnswers,
                   QStringLiteral("--plot"), png, QStringLiteral("--plot-size"), size});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    const QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), size);
    for (const QRgb colour : TrendLook::kSeriesColours)
        QVERIFY2(HasColour(image, colour), qPrintable(QString::number(colour, 16)));
    QCOMPARE(HasColour(image, TrendLook::kMissColour), true); // the legend shows the mark in any case
    // The marks themselves sit at the bottom edges of the panels, below the legend.
    bool marked = false;
    for (int y = image.height() / 4; y < image.height() && !marked; ++y)
        for (int x = 0; x < image.width() && !marked; ++x)
            marked = (image.pixel(x, y) & 0xffffff) == (TrendLook::kMissColour & 0xffffff);
    QCOMPARE(marked, misses);
}

void TestCliSim::setReadsBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown"); // stdout
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>(
        "frame"); // the write on the wire (board at station 2), its CRC checked by the board

    QTest::newRow("temperature-offset 1.5") << "temperature-offset"
                                            << "1.5"
                                            << "temperature-offset 1.50\n"
                                            << 0 << "02 06 0A 00 00 96";
    QTest::newRow("negative value") << "humidity-offset"
                                    << "-10"
                                    << "humidity-offset -10.00\n"
                                    << 0 << "02 06 0A 01 FC 18";
    QTest::newRow("ten-thousandths") << "co2-moisture-coefficient"
                                     << "1.2345"
                                     << "co2-moisture-coefficient 1.2345\n"
                                     << 0 << "02 06 0A 07 30 39 EF F2";
    QTest::newRow("ties to even") << "temperature-offset"
                                  << "1.005"
                                  << "temperature-offset 1.00\n"
                                  << 0 << "02 06 0A 00 00 64";
    QTest::newRow("a number in exponent form") << "co2-voltage-min"
                                               << "3E2"
                                               << "co2-voltage-min 300\n"
                                               << 0 << "02 06 0A 0A 01 2C";
}

void TestCliSim::setReadsBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QFETCH(int, exitCode);
    QFETCH(QString, frame);
    Board board(Options("--address 2"));
    QVERIFY(board.start());
    const CliRun run =
        board.cli({QStringLiteral("set"), key, value, QStringLiteral("--station"), QStringLiteral("2")});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QCOMPARE(run.out, shown);
    if (exitCode != 0)
        QVERIFY2(run.err.contains(QStringLiteral("not the")), qPrintable(run.describe()));
    // A read of register k + 5 first, which tells whether the line echoes (a write's answer is a copy of
    // it), then the write, then the read of register k + 5 alone.
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- "), 3));
    const QStringList taken = board.sim.log().split(QLatin1Char('\n')).filter(QStringLiteral("<- "));
    QCOMPARE(taken.size(), 3);
    const int k = *board::ParameterByKey(key);
    const QString readBack = QStringLiteral("<- 02 03 00 %1 00 01 ")
                                 .arg(QString::fromStdString(km::FormatHex(std::uint8_t(k + 5))));
    QVERIFY2(taken[0].startsWith(readBack), qPrintable(taken[0]));
    QVERIFY2(taken[1].startsWith(QStringLiteral("<- ") + frame), qPrintable(taken[1]));
    QVERIFY2(taken[2].startsWith(readBack), qPrintable(taken[2]));
}

void TestCliSim::setRefusedSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("not a number") << QStringList{"temperature-offset", "12a"} << 2
                                  << "\"12a\" is not a number";
    QTest::newRow("empty") << QStringList{"temperature-offset", ""} << 2 << "\"\" is not a number";
    QTest::newRow("correction range")
        << QStringList{"humidity-offset", "10.01"} << 2 << "takes -10 to 10, not 10.01";
    QTest::newRow("line speed") << QStringList{"baud-rate", "9601"} << 2
                                << "baud-rate takes one of 2400, 4800, 9600, 19200, 38400, not 9601";
    // A live reading has a parameter row, and the window no "设置" for it: the board measures it.
    QTest::newRow("a live reading, a line speed") << QStringList{"co2-voltage", "9600"} << 2
                                                  << "co2-voltage is a reading, not a parameter: the board "
                                                     "measures it (CO2电压实时值)";
    QTest::newRow("a live reading, any number")
        << QStringList{"co2-voltage", "600"} << 2 << "co2-voltage is a reading, not a parameter";
    QTest::newRow("the soil probe's live reading") << QStringList{"soil-voltage", "100"} << 2
                                                   << "soil-voltage is a reading, not a parameter: the board "
                                                      "measures it (土壤温度电压实时值)";
    QTest::newRow("beyond the register") << QStringList{"co2-display-max", "65536"} << 2
                                         << "65536 does not fit the 16-bit register of co2-display-max";
    QTest::newRow("negative near zero") << QStringList{"soil-offset", "-0.3"} << 2 << "does not fit";
    QTest::newRow("reading, not parameter")
        << QStringList{"temperature", "20"} << 2 << "temperature is a reading";
    QTest::newRow("unknown key") << QStringList{"offset", "1"} << 2 << "unknown parameter \"offset\"";
    QTest::newRow("no value") << QStringList{"temperature-offset"} << 2 << "set takes a KEY and a VALUE";
}

void TestCliSim::setRefusedSendsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Board board({});
    QVERIFY(board.start());
    const CliRun refused = board.cli(QStringList{QStringLiteral("set")} + arguments);
    QVERIFY2(refused.exitCode == exitCode, qPrintable(refused.describe()));
    QVERIFY2(refused.err.contains(message), qPrintable(refused.describe()));
    QVERIFY(refused.out.isEmpty());
    // A read afterwards is the first and only request the board has seen.
    QCOMPARE(board.cli({QStringLiteral("read")}).exitCode, 0);
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- ")));
    QCOMPARE(board.sim.requestsSeen(), 1);
    QVERIFY(board.sim.log().contains(QStringLiteral("<- 01 03 00 00 00 13 04 07")));
}

void TestCliSim::setList()
{
    const CliRun run = CliRun::run({QStringLiteral("set"), QStringLiteral("--list")});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = Lines(run.out);
    // Every parameter row but the two live readings, soil-voltage and co2-voltage.
    QCOMPARE(lines.size(), board::kParameterRows - 2);
    QCOMPARE(lines[0], QStringLiteral("temperature-offset\t环境温度校准\t0x0A00\t"));
    QCOMPARE(lines.last(), QStringLiteral("co2-display-max\tCO2显示最大值\t0x0A0D\t"));
    for (const QString& line : lines) {
        const auto k = board::ParameterByKey(line.section(QLatin1Char('\t'), 0, 0));
        QVERIFY2(k, qPrintable(line));
        QVERIFY2(board::Parameter(*k).shownAt.meaning != board::Meaning::Measured, qPrintable(line));
    }
}

void TestCliSim::refusedOptionsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // --port and the simulator's line follow
    QTest::addColumn<QString>("message");

    // An option given twice would run with one value and drop the other.
    QTest::newRow("--port twice") << QStringList{"read", "--port", "COM7"}
                                  << "--port is given twice (\"COM7\", ";
    QTest::newRow("--baud twice") << QStringList{"read", "--baud", "9600", "--baud=19200"}
                                  << "--baud is given twice (\"9600\", \"19200\"): give it once";
    QTest::newRow("--station three times")
        << QStringList{"watch", "--station", "1", "--station", "2", "--station", "3"}
        << "--station is given 3 times";
    // An option that does nothing without another.
    QTest::newRow("--plot-size without --plot")
        << QStringList{"watch", "--count", "1", "--plot-size", "1200x800"}
        << "--plot-size does nothing without --plot";
    QTest::newRow("--sweep-timeout without --stations") << QStringList{"scan", "--sweep-timeout", "80ms"}
                                                        << "--sweep-timeout does nothing without --stations";
    QTest::newRow("--force without --set")
        << QStringList{"address", "--force"} << "--force does nothing without --set";
    QTest::newRow("address --station without --set")
        << QStringList{"address", "--station", "5"} << "--station does nothing without --set";
    // An option the command does not take.
    QTest::newRow("doctor --station") << QStringList{"doctor", "--station", "7"}
                                      << "--station is not an option of doctor: it finds the board's station itself";
    QTest::newRow("scan --station") << QStringList{"scan", "--station", "7"} << "--station is not an option of scan";
    QTest::newRow("commission --station")
        << QStringList{"commission", "plan.csv", "--report", "reports", "--station", "5"}
        << "--station is not an option of commission: each board's station is the plan's station column";
    // Station 250 is the address query's on every path.
    QTest::newRow("set --station 250") << QStringList{"set", "temperature-offset", "1", "--station", "250"}
                                       << "--station 250 is the address query's station, which every board "
                                          "answers under its own address";
    QTest::newRow("address --set 250")
        << QStringList{"address", "--set", "250"} << "--set 250 is the address query's station";
    QTest::newRow("address --station 250") << QStringList{"address", "--station", "250", "--set", "5"}
                                           << "--station 250 is the address query's station";
}

void TestCliSim::refusedOptionsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Board board({});
    QVERIFY(board.start());
    const CliRun refused = board.cli(arguments);
    QVERIFY2(refused.exitCode == 2, qPrintable(refused.describe()));
    QVERIFY2(refused.err.contains(message), qPrintable(refused.describe()));
    QVERIFY(refused.out.isEmpty());
    // A read afterwards is the first and only request the board has seen.
    QCOMPARE(board.cli({QStringLiteral("read")}).exitCode, 0);
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- ")));
    QCOMPARE(board.sim.requestsSeen(), 1);
}

void TestCliSim::addressQueryAndChange()
{
    Board board(Options("--address 37"));
    QVERIFY(board.start());
    CliRun run = board.cli({QStringLiteral("address")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(run.out, QStringLiteral("37\n"));
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- FA 03 00 00 00 01 91 81")));

    // The change first makes sure nobody answers at 5, which waits out the allowance twice.
    run = board.cli({QStringLiteral("address"), QStringLiteral("--station"), QStringLiteral("37"),
                     QStringLiteral("--set"), QStringLiteral("5"), QStringLiteral("--timeout"), kAnswers});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(run.out, QStringLiteral("5\n"));
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- 25 06 0B 00 00 05")));
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- 05 03 00 00 00 01"))); // the confirming read

    QCOMPARE(board.cli({QStringLiteral("address")}).out, QStringLiteral("5\n"));
    QCOMPARE(board
                 .cli({QStringLiteral("read"), QStringLiteral("--station"), QStringLiteral("37"),
                       QStringLiteral("--timeout"), kNoAnswer})
                 .exitCode,
             1);
    QCOMPARE(board.cli({QStringLiteral("read"), QStringLiteral("--station"), QStringLiteral("5")}).exitCode,
             0);

    // A change sent to a station nobody has goes unanswered.
    run = board.cli({QStringLiteral("address"), QStringLiteral("--station"), QStringLiteral("9"),
                     QStringLiteral("--set"), QStringLiteral("6"), QStringLiteral("--timeout"), kNoAnswer});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("address change to 6 (station 9 on ")),
             qPrintable(run.describe()));
}

void TestCliSim::addressChangeRefused_data()
{
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<QString>("message");
    QTest::newRow("0") << "0"
                       << "0 is the broadcast address";
    QTest::newRow("251") << "251"
                         << "the board takes bus addresses 1 to 250, not 251";
    QTest::newRow("abc") << "abc"
                         << "--set takes a whole bus address from 1 to 249, not \"abc\"";
    QTest::newRow("-3") << "-3"
                        << "--set takes a whole bus address from 1 to 249, not \"-3\"";
}

void TestCliSim::addressChangeRefused()
{
    QFETCH(QString, newAddress);
    QFETCH(QString, message);
    Board board({});
    QVERIFY(board.start());
    const CliRun run = board.cli({QStringLiteral("address"), QStringLiteral("--set=") + newAddress});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QCOMPARE(board.cli({QStringLiteral("read")}).exitCode, 0);
    QVERIFY(board.sim.waitForLog(QStringLiteral("<- ")));
    QCOMPARE(board.sim.requestsSeen(), 1);
}

void TestCliSim::scanFindsBoard_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("cliOptions");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("found"); // stdout
    // The board's allowance for the address query: kAnswers where the board answers it, kNoAnswer where
    // nothing does.
    QTest::addColumn<QString>("timeout");

    // A sweep over station 250, the query's own, names the board by the address it answers with.
    QTest::newRow("sweep over station 250")
        << "--address 9 --baud 4800"
        << "--baud 4800 --stations 249-250" << 0 << "address 9 at 4800 baud (address query)\n"
        << kAnswers;
    QTest::newRow("19200 baud, address 37, among the five rates")
        << "--address 37 --baud 19200"
        << "" << 0 << "address 37 at 19200 baud (address query)\n"
        << kAnswers;
    QTest::newRow("2400 baud, address 250") << "--address 250 --baud 2400"
                                            << "" << 0 << "address 250 at 2400 baud (address query)\n"
                                            << kAnswers;
    // The query goes unanswered; the sweep finds the board, each station given an answer's allowance.
    QTest::newRow("sweep") << "--address 37 --baud 19200 --fault silence --fault-count 1"
                           << "--baud 19200 --stations 30-31,36-38 --sweep-timeout " + kAnswers << 0
                           << "address 37 at 19200 baud (station sweep)\n"
                           << kNoAnswer;
    QTest::newRow("a refusing board is found")
        << "--address 12 --fault exception"
        << "--baud 9600 --stations 10-14" << 0
        << "address 12 at 9600 baud (address query refused: exception 4)\n"
        << kAnswers;
    QTest::newRow("nobody") << "--fault silence"
                            << "" << 1 << "" << kNoAnswer;
    // Boards answering the query together garble it: the scan suggests the sweep.
    QTest::newRow("garbled query") << "--fault bad-crc"
                                   << "--baud 9600" << 1 << "" << kAnswers;
}

void TestCliSim::scanFindsBoard()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, cliOptions);
    QFETCH(int, exitCode);
    QFETCH(QString, found);
    QFETCH(QString, timeout);
    Board board(Options(simOptions));
    QVERIFY(board.start());
    const CliRun run = board.cli(QStringList{QStringLiteral("scan"), QStringLiteral("--timeout"), timeout} +
                                 Options(cliOptions));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QCOMPARE(run.out, found);
    if (exitCode != 0)
        QVERIFY2(run.err.contains(QStringLiteral("no board answered")), qPrintable(run.describe()));
    QCOMPARE(run.err.contains(QStringLiteral(
                 "garbled answer (bad-crc): several boards may be on the line; sweep the stations")),
             simOptions.contains(QStringLiteral("bad-crc")));
    // No progress drawn when stderr is not a terminal.
    QVERIFY2(!run.err.contains(QLatin1Char('\r')), qPrintable(run.describe()));
    if (cliOptions.isEmpty()) {
        // Every rate was asked: the board heard the four others as garbage.
        QVERIFY(board.sim.waitForLog(QStringLiteral("<- "), 5));
        QCOMPARE(board.sim.log().count(QStringLiteral("garbage, ignored")), 4);
    }
}

void TestCliSim::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"reed"} << "unknown command \"reed\"";
    QTest::newRow("unknown option") << QStringList{"read", "--colour"} << "Unknown option 'colour'";
    QTest::newRow("format") << QStringList{"read", "--format", "xml"} << "--format takes table, csv or json";
    QTest::newRow("baud") << QStringList{"read", "--baud", "1200"}
                          << "--baud takes 2400, 4800, 9600, 19200, 38400";
    QTest::newRow("baud all outside scan") << QStringList{"read", "--baud", "all"} << "--baud takes";
    QTest::newRow("station 0") << QStringList{"read", "--station", "0"}
                               << "--station takes a bus address from 1 to 255";
    // Every board answers station 250 under its own address: a reading from it could be any board's.
    QTest::newRow("read station 250")
        << QStringList{"read", "--station", "250"} << "--station 250 is the address query";
    QTest::newRow("watch station 250 among others")
        << QStringList{"watch", "--station", "1,250"} << "--station 250 is the address query";
    QTest::newRow("doctor sweep") << QStringList{"doctor", "--stations", "x"}
                                  << "--stations takes stations 1 to 255";
    QTest::newRow("port") << QStringList{"read", "--port", "ttyUSB0"}
                          << "--port: a port is COMn, a device path";
    QTest::newRow("timeout") << QStringList{"read", "--timeout", "soon"} << "--timeout takes a duration";
    QTest::newRow("retries") << QStringList{"read", "--retries", "-1"} << "";
    QTest::newRow("interval") << QStringList{"watch", "--interval", "1 day"} << "--interval takes a duration";
    QTest::newRow("count 0") << QStringList{"watch", "--count", "0"} << "--count takes a whole number from 1";
    QTest::newRow("count and duration")
        << QStringList{"watch", "--count", "3", "--duration", "1h"} << "give --duration or --count, not both";
    QTest::newRow("plot name") << QStringList{"watch", "--plot", "trend.jpg"} << "give a name ending in .png";
    QTest::newRow("plot size") << QStringList{"watch", "--plot", "t.png", "--plot-size", "100x100"}
                               << "--plot-size takes";
    QTest::newRow("plot folder missing")
        << QStringList{"watch", "--plot", "/nonexistent/folder/t.png"}
        << "cannot write the picture /nonexistent/folder/t.png: there is no folder";
    QTest::newRow("csv folder missing")
        << QStringList{"watch", "--csv", "/nonexistent/folder/log.csv"} << "cannot log to";
    QTest::newRow("stations") << QStringList{"scan", "--stations", "40-30"}
                              << "--stations takes stations 1 to 255";
    QTest::newRow("address argument") << QStringList{"address", "5"} << "the new address goes after --set";
}

void TestCliSim::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // No board at all: a usage error must be found before the port is touched.
    const QStringList noPort =
        arguments.contains(QStringLiteral("--port"))
            ? QStringList{}
            : QStringList{QStringLiteral("--port"), QStringLiteral("/dev/km-no-such-port")};
    const CliRun run = CliRun::run(arguments.mid(0, 1) + noPort + arguments.mid(1));
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QVERIFY(!run.err.contains(QStringLiteral("cannot open")));
    QVERIFY(run.out.isEmpty());
}

void TestCliSim::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::newRow("overview") << QStringList{"--help"} << "Usage: km7420t-cli <command> [options]";
    QTest::newRow("read") << QStringList{"read", "--help"} << "km7420t-cli [options] read";
    QTest::newRow("watch") << QStringList{"watch", "--help"} << "km7420t-cli [options] watch";
    QTest::newRow("set") << QStringList{"set", "--help"} << "km7420t-cli [options] set KEY VALUE";
    QTest::newRow("address") << QStringList{"address", "--help"} << "km7420t-cli [options] address";
    QTest::newRow("scan") << QStringList{"scan", "--help"} << "km7420t-cli [options] scan";
}

void TestCliSim::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const CliRun run = CliRun::run(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(usage), qPrintable(run.out));
    if (arguments.size() > 1)
        for (const char* option : {"--port", "--baud", "--station", "--timeout", "--retries"})
            QVERIFY2(run.out.contains(QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(TestCliSim)
#include "tst_cli_sim.moc"
