// km7420t-cli doctor against the simulator: it finds a board whose rate and address nobody remembers,
// an echoing adapter, a wrong rate, several boards, a converter and a gateway, and names what is wrong
// when no board answers (a line without a board, a port another program holds, a device not there).

#include "CliOutput.h"
#include "CliRun.h"
#include "Pty.h"
#include "SimBoard.h"

#include <QFile>
#include <QtTest>

class TestCliDoctor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsTheBoard_data();
    void findsTheBoard();
    void namesWhatIsWrong_data();
    void namesWhatIsWrong();
    void namesTheProgramHoldingThePort();
    void sweepsWhenBoardsCollide();
};

void TestCliDoctor::initTestCase()
{
    if (SimBoard::program().isEmpty() || CliRun::programPath().isEmpty())
        QSKIP("km7420t-sim or km7420t-cli was not built");
}

void TestCliDoctor::findsTheBoard_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("findings"); // each once
    QTest::addColumn<QString>("command");      // the last line; PORT stands for the port
    // The board's allowance: every rate tried where no board listens costs one. 20 ms where the unpaced
    // board answers (it takes a few milliseconds, and the deadline counts the wire time on top), 50 ms
    // where a late answer or a converter's pace is placed against it.
    QTest::addColumn<QString>("allowance");
    // On the pseudo-terminal the board answers at once rather than at its rate's pace (it still hears
    // only its own rate); behind a converter it keeps the pace, which the tool checks a reply against.
    QTest::newRow("an unknown rate and address")
        << QStringList{"--no-pacing", "--baud", "4800", "--address", "37"} << ""
        << QStringList{"at 4800 baud a board answers the address query: it is station 37"}
        << "km7420t-cli read --port PORT --baud 4800 --station 37" << "20ms";
    QTest::newRow("an echoing adapter")
        << QStringList{"--no-pacing", "--echo", "--address", "5"} << ""
        << QStringList{"the adapter echoes every request (a two-wire RS-485 adapter that hears itself)"}
        << "km7420t-cli read --port PORT --baud 9600 --station 5" << "50ms";
    QTest::newRow("a wrong rate given")
        << QStringList{"--no-pacing", "--baud", "19200"} << "--baud 9600"
        << QStringList{"wrong rate: the board runs at 19200 baud, not at 9600 baud"}
        << "km7420t-cli read --port PORT --baud 19200 --station 1" << "20ms";
    QTest::newRow("a transparent converter: one rate, the converter's")
        << QStringList{"--rtu-tcp", "0", "--address", "9"} << ""
        << QStringList{"through a converter the baud rate is the converter's own"}
        << "km7420t-cli read --port PORT --station 9" << "50ms";
    // A busy gateway: the first two answers (the address query's, station 1's) come far past their
    // deadlines, under their own transaction ids while later requests are out. A late answer still shows
    // that its station is there: the address query's, which the sweep did not wait for, as well.
    QTest::newRow("a busy gateway: late answers")
        << QStringList{"--tcp", "0", "--fault", "late", "--late-ms", "400", "--fault-count", "2"}
        << "--sweep-timeout 20ms --stations 1-2"
        << QStringList{"at 9600 baud the address query's answer came after its deadline, while the sweep "
                       "ran: a board is there",
                       "station 1 answered after the sweep's deadline (a slow board, or a busy gateway or "
                       "converter): it is there"}
        << "km7420t-cli read --port PORT --station 1" << "50ms";
    QTest::newRow("a Modbus TCP gateway hides the address")
        << QStringList{"--tcp", "0", "--address", "9"} << ""
        << QStringList{"through a Modbus TCP gateway the answer carries the unit asked, not the board's "
                       "address"}
        << "km7420t-cli scan --port PORT --stations 1-247" << "50ms";
    // The board refuses the address query alone: the read the last line offers is tried, and answered.
    QTest::newRow("a board that refuses the address query")
        << QStringList{"--no-pacing", "--fault", "exception", "--fault-station", "250"} << ""
        << QStringList{"at 9600 baud station 1 refuses the address query with exception 4 (slave device "
                       "failure), and answers the read"}
        << "km7420t-cli read --port PORT --baud 9600 --station 1" << "20ms";
    // The board at 9600 baud answers 180 ms after each request, past the 123 ms deadline of a 100 ms
    // allowance: its answer comes while the query at 19200 is out (sent 10 to 20 ms after that deadline,
    // later on a busy machine), garbage at that speed. The query at 9600 is asked again and waited out, and
    // the late answer is its, 43 ms before the line's hold after that deadline ends.
    QTest::newRow("a slow board, its answer read at the next rate")
        << QStringList{"--no-pacing", "--address", "3", "--fault", "late", "--late-ms", "180"} << ""
        << QStringList{"at 19200 baud the address query got a garbled answer",
                       "at 9600 baud a board answers the address query: it is station 3, late:"}
        << "km7420t-cli read --port PORT --baud 9600 --station 3" << "100ms";
    // The sweep's last station answers after its deadline, while the line is held after it.
    QTest::newRow("the sweep's last station answers late")
        << QStringList{"--no-pacing",     "--address", "2,3",       "--fault", "late",
                       "--fault-station", "3",         "--late-ms", "98"}
        << "--sweep-timeout 50ms --stations 1-3"
        << QStringList{"the sweep at 9600 baud found 2 boards: station 2, 3",
                       "station 3 answered after the sweep's deadline"}
        << "km7420t-cli read --port PORT --baud 9600 --station 2,3" << "20ms";
}

void TestCliDoctor::findsTheBoard()
{
    QFETCH(QStringList, sim);
    QFETCH(QString, options);
    QFETCH(QStringList, findings);
    QFETCH(QString, command);
    QFETCH(QString, allowance);
    SimBoard board(QStringList{"--no-drift"} + sim);
    QVERIFY(board.start());
    const QString port = board.url().isEmpty() ? board.pty() : board.url();
    const CliRun run =
        CliRun::run(QStringList{"doctor", "--port", port, "--timeout", allowance} + Options(options));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    const QStringList lines = Lines(run.out);
    for (const QString& finding : findings)
        QVERIFY2(run.out.count(finding) == 1, qPrintable(finding + QLatin1Char('\n') + run.describe()));
    QCOMPARE(lines.value(0).left(5), QString("port "));
    QCOMPARE(lines.last(), QString(command).replace("PORT", port));
    // The command it ends with reads the board, given an allowance the slow boards' answers fit in.
    if (command.contains(" read ")) {
        const CliRun read = CliRun::run(lines.last().split(' ').mid(1) + QStringList{"--timeout", "250ms"});
        QVERIFY2(read.exitCode == 0 && read.out.contains("temperature"), qPrintable(read.describe()));
    }
}

void TestCliDoctor::namesWhatIsWrong_data()
{
    QTest::addColumn<QStringList>("sim"); // empty: no simulator, the port is PORT as given
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("findings");
    QTest::newRow("no board on the line")
        << QStringList{"--fault", "silence"} << "" << "--stations 1-3" << 1
        << QStringList{"at 2400 baud no answer to the address query",
                       "the sweep of 3 stations at 9600 baud found no board"};
    QTest::newRow("no such device") << QStringList{} << "/dev/km7420t-no-such-adapter" << "" << 1
                                    << QStringList{"port /dev/km7420t-no-such-adapter: no such device",
                                                   "nothing was sent"};
    // A board that answers every request with an exception: found, said as such, and no read offered.
    QTest::newRow("a board that refuses every read")
        << QStringList{"--fault", "exception", "--exception-code", "2"} << ""
        << "" << 1
        << QStringList{
               "at 9600 baud station 1 answers, refuses the read with exception 2 (illegal data address)",
               "what works: --port PORT --baud 9600 --station 1 reach the board, which refuses the read "
               "with exception 2"};
    // Exception 11 is the gateway's own: the station asked did not respond behind it. No board is found.
    QTest::newRow("a gateway whose line has no board")
        << QStringList{"--tcp", "0", "--fault", "exception", "--exception-code", "11"} << ""
        << "--stations 1" << 1
        << QStringList{
               "at 9600 baud the gateway answers the address query with exception 11: no board behind it "
               "responded",
               "the sweep of 1 station at 9600 baud found no board"};
}

void TestCliDoctor::namesWhatIsWrong()
{
    QFETCH(QStringList, sim);
    QFETCH(QString, port);
    QFETCH(QString, options);
    QFETCH(int, exit);
    QFETCH(QStringList, findings);
    SimBoard board(QStringList{"--no-drift"} + sim);
    if (!sim.isEmpty()) {
        QVERIFY(board.start());
        port = board.url().isEmpty() ? board.pty() : board.url();
    }
    // Nothing answers whatever the allowance: each rate and each swept station waits out a short one.
    const CliRun run = CliRun::run(QStringList{"doctor", "--port", port, "--timeout", "20ms",
                                               "--sweep-timeout", "20ms"} +
                                   Options(options));
    QVERIFY2(run.exitCode == exit, qPrintable(run.describe()));
    for (const QString& finding : findings)
        QVERIFY2(run.out.contains(QString(finding).replace("PORT", port)), qPrintable(run.describe()));
    // The last line is the last finding: never a command that would fail.
    QVERIFY2(Lines(run.out).last().startsWith(QString(findings.last()).replace("PORT", port)),
             qPrintable(run.describe()));
}

void TestCliDoctor::namesTheProgramHoldingThePort()
{
    // Another serial program holds the tty, and its lock names it.
    PtyPair pty;
    QVERIFY(pty.isValid());
    LiveLock held(pty.slavePath());
    if (!held.isValid())
        QSKIP("cannot write in /run/lock");
    const CliRun run = CliRun::run({"doctor", "--port", pty.slavePath()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("port %1: held by another program (sleep, PID %2, which locked it)")
                                  .arg(pty.slavePath())
                                  .arg(held.holder())),
             qPrintable(run.describe()));
    QVERIFY(pty.drainMaster(50, 200).isEmpty()); // nothing was sent
}

void TestCliDoctor::sweepsWhenBoardsCollide()
{
    // Every board answers the address query at once: the answers collide, and only a sweep tells them.
    SimBoard board({"--no-drift", "--no-pacing", "--address", "3,4"});
    QVERIFY(board.start());
    // The four rates the boards do not hear each cost an allowance, and each station nobody has the
    // sweep's: 30 and 20 ms, which with the wire time the deadlines count on top leave tens of milliseconds
    // more than the unpaced boards take to answer.
    const CliRun run = CliRun::run(
        {"doctor", "--port", board.pty(), "--timeout", "30ms", "--sweep-timeout", "20ms", "--stations", "1-6"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains("at 9600 baud the address query got a garbled answer (bad-crc): several boards"),
             qPrintable(run.describe()));
    QVERIFY2(run.out.contains("the sweep at 9600 baud found 2 boards: station 3, 4"), qPrintable(run.describe()));
    QCOMPARE(Lines(run.out).last(), QStringLiteral("km7420t-cli read --port %1 --baud 9600 --station 3,4").arg(board.pty()));
    // Not on a terminal: the sweep draws no progress line.
    QVERIFY2(!run.err.contains("(1 of 6)"), qPrintable(run.describe()));
}

QTEST_MAIN(TestCliDoctor)
#include "tst_cli_doctor.moc"
