// Setting boards up from the command line: calibrate against a reference, and commission a plan of
// boards with a report of each. The real km7420t-cli against the board simulator on a pseudo-terminal,
// and the plan and report parts on their own.

#include "CliOutput.h"
#include "CliRun.h"
#include "Pty.h"
#include "SimBoard.h"
#include "WaitFor.h"
#include "cli/output/CommissionReport.h"
#include "cli/procedures/CommissionJournal.h"
#include "cli/procedures/CommissionPlan.h"
#include "cli/system/WindowsNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

// Still boards at 38400 baud, answering at once rather than at the line's pace (a poll takes a
// millisecond or two; the rate is not what these tests are about), with the options of the row.
struct Line {
    SimBoard sim;
    explicit Line(const QString& options = QString())
        : sim(QStringList{QStringLiteral("--no-drift"), QStringLiteral("--no-pacing"), QStringLiteral("--baud"),
                          QStringLiteral("38400")} +
              Options(options))
    {
    }
    bool start() { return !CliRun::programPath().isEmpty() && sim.start(); }
    // The board's allowance. These boards answer within a few milliseconds or not at all (under 10 ms
    // on a busy machine), so 60 ms leaves tens of milliseconds to spare; a silent board costs a deadline
    // and a hold of it.
    static constexpr const char* kAllowance = "60ms";
    CliRun cli(const QStringList& arguments)
    {
        return CliRun::run(arguments + QStringList{QStringLiteral("--port"), sim.pty(), QStringLiteral("--baud"),
                                                   QStringLiteral("38400"), QStringLiteral("--timeout"),
                                                   QLatin1String(kAllowance)});
    }
    // The same in a process of its own, to stop it meanwhile; with `terminal` (a pseudo-terminal's path) as
    // its standard input, where it asks the technician to connect each board.
    void start(QProcess& process, const QStringList& arguments, const char* allowance = kAllowance,
               const QString& terminal = QString())
    {
        const QByteArray slave = terminal.toLocal8Bit();
        if (!terminal.isEmpty())
            process.setChildProcessModifier([slave] {
                const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
                if (fd >= 0)
                    ::dup2(fd, STDIN_FILENO);
            });
        process.start(CliRun::programPath(),
                      arguments + QStringList{QStringLiteral("--port"), sim.pty(), QStringLiteral("--baud"),
                                              QStringLiteral("38400"), QStringLiteral("--timeout"),
                                              QLatin1String(allowance)});
    }
    // Function-6 writes the boards took (to `station`, or to any).
    int writes(int station = 0)
    {
        sim.drain(0);
        const QString who = station == 0
                                ? QStringLiteral("[0-9A-F]{2}")
                                : QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper();
        return int(sim.log().count(
            QRegularExpression(QStringLiteral("^<- %1 06 ").arg(who), QRegularExpression::MultilineOption)));
    }
    // Parameter writes (function 6 to 0x0A00 + k) to `station`, or to any, and the one-register reads
    // that read co2-display-min and -max back (registers 17 and 18).
    int parameterWrites(int station = 0)
    {
        sim.drain(0);
        const QString who = station == 0
                                ? QStringLiteral("[0-9A-F]{2}")
                                : QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper();
        return int(sim.log().count(QRegularExpression(QStringLiteral("^<- %1 06 0A ").arg(who),
                                                      QRegularExpression::MultilineOption)));
    }
    int displayReadBacks()
    {
        sim.drain(0);
        return int(sim.log().count(QRegularExpression(QStringLiteral("^<- [0-9A-F]{2} 03 00 1[12] 00 01 "),
                                                      QRegularExpression::MultilineOption)));
    }
    // Requests of any kind addressed to `station`.
    int requestsTo(int station)
    {
        sim.drain(0);
        return int(sim.log().count(
            QRegularExpression(QStringLiteral("^<- %1 ").arg(station, 2, 16, QLatin1Char('0')).toUpper(),
                               QRegularExpression::MultilineOption)));
    }
    // What the board shows, read afresh in one full read.
    struct Shown {
        QMap<QString, QString> values; // key -> value
        QString failure;
        QString at(const QString& key) const
        {
            return values.value(key, QStringLiteral("(no reading of %1: %2)").arg(key, failure));
        }
    };
    Shown shown(int station = 1)
    {
        const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--format"), QStringLiteral("csv"),
                                 QStringLiteral("--station"), QString::number(station)});
        Shown out;
        out.failure = read.describe();
        for (const QString& row : Lines(read.out))
            out.values[row.section(QLatin1Char(','), 0, 0)] = row.section(QLatin1Char(','), 2, 2);
        return out;
    }
};

// A plan file in a fresh folder, and the report folder beside it.
struct Batch {
    QTemporaryDir dir;
    QString plan;
    QString reports;
    explicit Batch(const QString& text)
    {
        plan = dir.filePath(QStringLiteral("plan.csv"));
        reports = dir.filePath(QStringLiteral("reports"));
        QFile file(plan);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    QStringList command(const QStringList& more = {}) const
    {
        return QStringList{QStringLiteral("commission"), plan,
                           QStringLiteral("--report"),   reports,
                           QStringLiteral("--samples"),  QStringLiteral("3")} +
               more;
    }
    QString report(const QString& name) const { return reports + QLatin1Char('/') + name; }
    void rewritePlan(const QString& text) const
    {
        QFile file(plan);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    // The summary's row of `label`, split into its columns (no field of these tests is quoted but the note).
    QStringList summaryRow(const QString& label) const
    {
        for (const QString& row : Lines(ReadAll(report(QStringLiteral("summary.csv")))))
            if (row.section(QLatin1Char(','), 0, 0) == label)
                return row.split(QLatin1Char(','));
        return {};
    }
    // The events the journal holds for `label`, in order.
    QStringList journalEvents(const QString& label) const
    {
        QStringList events;
        for (const QString& row : Lines(ReadAll(report(QStringLiteral("journal.csv")))))
            if (row.section(QLatin1Char(','), 1, 1) == label)
                events << row.section(QLatin1Char(','), 2, 2);
        return events;
    }
    // The summary's rows, the header left out, as label -> result.
    QMap<QString, QString> results() const
    {
        QMap<QString, QString> out;
        const QStringList rows = Lines(ReadAll(report(QStringLiteral("summary.csv"))));
        for (const QString& row : rows.mid(1))
            out[row.section(QLatin1Char(','), 0, 0)] = row.section(QLatin1Char(','), 3, 3);
        return out;
    }
};

// The text of every element named `name` in an XHTML report, in order.
QStringList ElementTexts(const QString& html, const QString& name)
{
    QXmlStreamReader xml(html);
    QStringList texts;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    return xml.hasError() ? QStringList{QStringLiteral("(not well formed: %1)").arg(xml.errorString())}
                          : texts;
}

} // namespace

class TestCliCommission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void calibrateMovesReading_data();
    void calibrateMovesReading();
    void calibrateRollsBack_data();
    void calibrateRollsBack();
    void calibrateRefused_data();
    void calibrateRefused();

    void planRefusedSendsNothing_data();
    void planRefusedSendsNothing();
    void labelsAsFileNames_data();
    void labelsAsFileNames();
    void windowsPathNames_data();
    void windowsPathNames();
    void reportKeepsLabelAsText();

    void threeBoardsOnOneLine();
    void reportPdfReads();
    void rerunGoesOnWhereItStopped();
    void boardStopsAnswering_data();
    void boardStopsAnswering();
    void asksToConnectOnATerminal();
    void stopAtThePrompt_data();
    void stopAtThePrompt();
    void reportNotWrittenIsNotDone();
    void journalNotKeptSendsNothing();

    void stoppedAtEachStep_data();
    void stoppedAtEachStep();
    void changedPlanRow_data();
    void changedPlanRow();
    void journalTellsWhereTheBoardIs_data();
    void journalTellsWhereTheBoardIs();
    void planRowDifferences_data();
    void planRowDifferences();
};

void TestCliCommission::initTestCase()
{
    if (CliRun::programPath().isEmpty())
        QFAIL("km7420t-cli was not built");
}

void TestCliCommission::calibrateMovesReading_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("more");      // further options
    QTest::addColumn<QStringList>("after"); // key=value the board shows afterwards
    QTest::addColumn<QStringList>("allowed"); // the residual allowed, each reading's

    QTest::newRow("temperature up") << "--temperature-start 21.5"
                                    << "temperature=23.10"
                                    << "" << QStringList{"temperature=23.10", "temperature-offset=1.60"}
                                    << QStringList{
                                           "temperature: after 23.100 ℃ (spread 0.00), residual 0.000 ℃ "
                                           "(allowed 0.10)"};
    QTest::newRow("temperature down, a negative offset")
        << "--temperature-start 25.25"
        << "temperature=23.1"
        << "" << QStringList{"temperature=23.10", "temperature-offset=-2.15"}
        << QStringList{"(allowed 0.10)"};
    QTest::newRow("humidity") << "--humidity-start 45"
                              << "humidity=47.35"
                              << "" << QStringList{"humidity=47.35", "humidity-offset=2.35"}
                              << QStringList{"(allowed 0.50)"};
    QTest::newRow("both") << "--temperature-start 19.75 --humidity-start 52"
                          << "temperature=20.00,humidity=50.5"
                          << ""
                          << QStringList{"temperature=20.00", "temperature-offset=0.25", "humidity=50.50",
                                         "humidity-offset=-1.50"}
                          << QStringList{"(allowed 0.10)", "(allowed 0.50)"};
    // A reference finer than the register: the offset is the nearest the board holds.
    QTest::newRow("reference finer than the register")
        << "--temperature-start 21.5"
        << "temperature=22.004"
        << "" << QStringList{"temperature=22.00", "temperature-offset=0.50"} << QStringList{"(allowed 0.10)"};
    // A board whose reading ignores the offset stays 1.60 off: within a residual of 2 given, not within
    // the default 0.10 (calibrateRollsBack).
    QTest::newRow("a wider tolerance given")
        << "--temperature-start 21.5 --fault offset-ignored"
        << "temperature=23.10"
        << "--tolerance temperature=2" << QStringList{"temperature=21.50", "temperature-offset=1.60"}
        << QStringList{"residual -1.600 ℃ (allowed 2.00)"};
}

void TestCliCommission::calibrateMovesReading()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, reference);
    QFETCH(QString, more);
    QFETCH(QStringList, after);
    QFETCH(QStringList, allowed);
    Line line(simOptions);
    QVERIFY(line.start());
    const CliRun run = line.cli(QStringList{QStringLiteral("calibrate"), QStringLiteral("--reference"),
                                            reference, QStringLiteral("--samples"), QStringLiteral("4")} +
                                Options(more));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    // Before, after and the residual of each reading named.
    const int named = int(reference.count(QLatin1Char('=')));
    QCOMPARE(Lines(run.out).size(), 2 * named);
    QVERIFY2(run.out.contains(QStringLiteral("(mean of 4 polls")), qPrintable(run.out));
    for (const QString& figure : allowed)
        QVERIFY2(run.out.contains(figure), qPrintable(figure + QLatin1Char('\n') + run.out));
    // One write a reading, each through set's write with its read-back.
    QCOMPARE(line.writes(), named);
    const Line::Shown shown = line.shown();
    for (const QString& pair : after)
        QCOMPARE(shown.at(pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
}

void TestCliCommission::calibrateRollsBack_data()
{
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("startOffset"); // set before the calibration, and what it must come back to
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("writes");

    // The board stores the offset and reads it back, but its reading does not follow it.
    QTest::newRow("readings ignore the offset") << "--fault offset-ignored"
                                                << "0.00"
                                                << "the shown temperature did not follow its offset "
                                                   "(residual -1.600 ℃, allowed 0.10 ℃): wrote the old "
                                                   "temperature-offset 0.00 back"
                                                << 2;
    // The old register goes back as it was read: a negative offset comes back to the count, not one off.
    QTest::newRow("a negative offset comes back whole")
        << "--fault offset-ignored"
        << "-1.49"
        << "residual -1.600 ℃, allowed 0.10 ℃): wrote the old temperature-offset -1.49 back" << 3;
    // 3 polls, the write and its read-back are answered; then the board falls silent.
    QTest::newRow("silent after the write")
        << "--fault silence --fault-after 5"
        << "0.00"
        << "the old temperature-offset 0.00 could not be written back, the board may hold 1.60" << 2;
}

void TestCliCommission::calibrateRollsBack()
{
    QFETCH(QString, simOptions);
    QFETCH(QString, startOffset);
    QFETCH(QString, message);
    QFETCH(int, writes);
    Line line(simOptions + QStringLiteral(" --temperature-start 21.5"));
    QVERIFY(line.start());
    if (startOffset != QLatin1String("0.00"))
        QCOMPARE(line.cli({QStringLiteral("set"), QStringLiteral("temperature-offset"), startOffset}).exitCode, 0);
    const CliRun run = line.cli({QStringLiteral("calibrate"), QStringLiteral("--reference"),
                                 QStringLiteral("temperature=23.10"), QStringLiteral("--samples"), QStringLiteral("3")});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QCOMPARE(line.writes(), writes);
    if (!simOptions.contains(QLatin1String("silence")))
        QCOMPARE(line.shown().at(QStringLiteral("temperature-offset")), startOffset);
}

void TestCliCommission::calibrateRefused_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("polled"); // the reads before were made (the refusal comes from the offset)

    QTest::newRow("offset beyond -10 to 10") << "--reference temperature=40"
                                             << "temperature would need the offset 18.50 to show 40 (it "
                                                "shows 21.500 on average): temperature-offset "
                                                "takes -10 to 10, not 18.50; nothing was written"
                                             << true;
    // A reference the reading cannot have is a slip: refused before the first poll.
    QTest::newRow("beyond what temperature can be")
        << "--reference temperature=500"
        << "the reference temperature 500 is outside what temperature can be: -273.15 to 200.00 ℃" << false;
    QTest::newRow("humidity above 100 %")
        << "--reference humidity=100.5"
        << "the reference humidity 100.5 is outside what humidity can be: 0.00 to 100.00 %Rh" << false;
    QTest::newRow("colder than absolute zero") << "--reference temperature=-300"
                                               << "the reference temperature -300 is outside" << false;
    QTest::newRow("a tolerance for a reading not calibrated")
        << "--reference temperature=20 --tolerance humidity=1"
        << "--tolerance names humidity, which --reference does not calibrate" << false;
    QTest::newRow("a tolerance finer than the reading")
        << "--reference temperature=20 --tolerance temperature=0.001"
        << "--tolerance takes a residual for temperature from 0.01 to 10.00 ℃, not \"0.001\"" << false;
    QTest::newRow("not a reading with an offset") << "--reference co2=500"
                                                  << "--reference takes temperature, humidity" << false;
    QTest::newRow("not a number") << "--reference temperature=warm"
                                  << "the reference temperature \"warm\" is not a number" << false;
    QTest::newRow("named twice") << "--reference temperature=20,temperature=21"
                                 << "--reference names temperature twice" << false;
    QTest::newRow("no reference") << ""
                                  << "--reference is needed" << false;
    QTest::newRow("no samples") << "--reference temperature=20 --samples 0"
                                << "--samples takes a whole number from 1 to 1000, not \"0\"" << false;
}

void TestCliCommission::calibrateRefused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    QFETCH(bool, polled);
    Line line(QStringLiteral("--temperature-start 21.5"));
    QVERIFY(line.start());
    const QStringList samples = arguments.contains(QStringLiteral("--samples"))
                                    ? QStringList{}
                                    : QStringList{QStringLiteral("--samples"), QStringLiteral("3")};
    const CliRun run = line.cli(QStringList{QStringLiteral("calibrate")} + samples + Options(arguments));
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QCOMPARE(line.writes(), 0);
    if (!polled)
        QCOMPARE(line.sim.requestsSeen(), 0);
}

void TestCliCommission::planRefusedSendsNothing_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("message");

    const QString header = QStringLiteral("label,station,new-station,temperature-offset,co2-display-max\n");
    QTest::newRow("unknown column") << "label,station,co2-maximum\nA,1,4000\n"
                                    << "the header, column 3 \"co2-maximum\": unknown column";
    QTest::newRow("a reading is no column") << "label,temperature\nA,20\n"
                                            << "the header, column 2 \"temperature\": unknown column";
    QTest::newRow("column twice") << "label,station,station\nA,1,2\n"
                                  << "the header, column 3: station is named twice";
    QTest::newRow("no label column") << "station,co2-display-max\n1,4000\n"
                                     << "the header: no label column";
    QTest::newRow("offset beyond -10 to 10")
        << header + "A,1,,0.5,\nB,1,,12,\n"
        << "row 2 (label \"B\"), column temperature-offset: temperature-offset "
           "takes -10 to 10, not 12";
    QTest::newRow("reads back as another value")
        << "label,soil-coefficient\nA,-1\n"
        << "row 1 (label \"A\"), column soil-coefficient: soil-coefficient holds 0.0000 to 6.5534";
    QTest::newRow("the board's no-value word")
        << header + "A,1,,,65535\n"
        << "row 1 (label \"A\"), column co2-display-max: co2-display-max "
           "holds 0 to 65534";
    QTest::newRow("not a line speed") << "label,baud-rate\nA,1234\n"
                                      << "row 1 (label \"A\"), column baud-rate: baud-rate takes one of 2400";
    QTest::newRow("not a number") << header + "A,1,,,lots\n"
                                  << "row 1 (label \"A\"), column co2-display-max: \"lots\" is not a number";
    QTest::newRow("reference not a number")
        << "label,reference-humidity\nA,damp\n"
        << "row 1 (label \"A\"), column reference-humidity: the reference "
           "humidity \"damp\" is not a number";
    QTest::newRow("station 0") << header + "A,0,,,\n"
                               << "row 1 (label \"A\"), column station: a whole bus address from 1 to 250";
    QTest::newRow("new station above 250") << header + "A,1,251,,\n"
                                           << "row 1 (label \"A\"), column new-station: a whole bus address";
    // Station 250 is the address query's: every board answers it, so it is no board's station.
    QTest::newRow("new station 250") << header + "A,1,250,,\n"
                                     << "row 1 (label \"A\"), column new-station: 250 is the address query's "
                                        "station, which every board answers under its own address";
    QTest::newRow("station 250") << header + "A,250,,,\n"
                                 << "row 1 (label \"A\"), column station: 250 is the address query's station";
    QTest::newRow("a live reading as a column")
        << "label,co2-voltage\nA,9600\n"
        << "row 1 (label \"A\"), column co2-voltage: co2-voltage is a reading, not a parameter: the board "
           "measures it (CO2电压实时值)";
    QTest::newRow("reference beyond what temperature can be")
        << "label,reference-temperature\nA,500\n"
        << "row 1 (label \"A\"), column reference-temperature: the reference temperature 500 is outside what "
           "temperature can be: -273.15 to 200.00 ℃";
    QTest::newRow("new station its own")
        << header + "A,4,4,,\n"
        << "row 1 (label \"A\"), column new-station: the board is at station 4 "
           "already";
    QTest::newRow("one label twice") << header + "A,1,2,,\nB,1,3,,\nA,1,4,,\n"
                                     << "row 3 (label \"A\"), column label: the label of row 1 as well";
    QTest::newRow("two labels, one file")
        << header + "a/b,1,2,,\na_b,1,3,,\n"
        << "row 2 (label \"a_b\"), column label: its report would be named as "
           "row 1's (a_b.html)";
    QTest::newRow("one new address twice")
        << header + "A,1,5,,\nB,1,5,,\n"
        << "row 2 (label \"B\"), column new-station: row 1 gives station 5 as "
           "well";
    QTest::newRow("a new address another board has")
        << header + "A,1,2,,\nB,2,,,\n"
        << "row 1 (label \"A\"), column new-station: row 2's board is at station 2 now";
    QTest::newRow("no label") << header + "A,1,,,\n ,2,,,\n"
                              << "row 2, column label: every board needs a label";
    QTest::newRow("a field short") << header + "A,1,,\n"
                                   << "row 1 (line 2): 4 fields under a header of 5";
    QTest::newRow("no board") << header << "the plan has a header and no board";
    QTest::newRow("quote not closed") << header + "\"A,1,,,\n"
                                      << "line 2: a quoted field is not closed";

    // Names Windows keeps for its devices are no file there, whatever the extension and the case: the
    // report of the board would be lost after the board was written. A plan made on Linux is refused
    // alike, since it is carried to Windows.
    QTest::newRow("CON, after a board that could be set up")
        << "label\nA\nCON\n"
        << "row 2 (label \"CON\"), column label: \"CON\" is the Windows device CON, not a file";
    QTest::newRow("aux") << "label\naux\n"
                         << "row 1 (label \"aux\"), column label: \"aux\" is the Windows device AUX";
    QTest::newRow("nul.txt") << "label\nnul.txt\n"
                             << "row 1 (label \"nul.txt\"), column label: \"nul.txt\" is the Windows device NUL";
    QTest::newRow("Prn.tar.gz") << "label\nPrn.tar.gz\n"
                                << "\"Prn.tar.gz\" is the Windows device PRN";
    QTest::newRow("COM1") << "label\nCOM1\n"
                          << "\"COM1\" is the Windows device COM1";
    QTest::newRow("lpt9.log") << "label\nlpt9.log\n"
                              << "\"lpt9.log\" is the Windows device LPT9";
    QTest::newRow("COM with a superscript digit") << "label\nCOM\u00B2\n"
                                                  << "is the Windows device COM\u00B2";
    QTest::newRow("ends in a dot") << "label\nbay 4.\n"
                                   << "row 1 (label \"bay 4.\"), column label: \"bay 4.\" ends in a dot or a blank";
    QTest::newRow("the folder itself") << "label\n.\n"
                                       << "\".\" ends in a dot or a blank";
    QTest::newRow("its parent") << "label\n..\n"
                                << "\"..\" ends in a dot or a blank";
}

void TestCliCommission::planRefusedSendsNothing()
{
    QFETCH(QString, plan);
    QFETCH(QString, message);
    Line line;
    QVERIFY(line.start());
    Batch batch(plan);
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("; nothing was sent")), qPrintable(run.describe()));
    QCOMPARE(line.sim.requestsSeen(), 0);
    QVERIFY(QDir(batch.reports).isEmpty());
}

void TestCliCommission::labelsAsFileNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "KM-0042_a.1"
                           << "KM-0042_a.1";
    QTest::newRow("markup") << "<b>&\""
                            << "_b___";
    QTest::newRow("up a folder") << "../../etc/x"
                                 << "_._.._etc_x";
    QTest::newRow("a folder") << "room/3"
                              << "room_3";
    QTest::newRow("backslash") << "C:\\x"
                               << "C__x";
    QTest::newRow("hidden") << ".profile"
                            << "_profile";
    QTest::newRow("blanks and a tab") << "bay 4\tleft"
                                      << "bay_4_left";
    QTest::newRow("Chinese") << "温室-1"
                             << "温室-1";
    // Close to the names Windows keeps for its devices, and files all the same.
    QTest::newRow("a device name's start") << "CONSOLE"
                                           << "CONSOLE";
    QTest::newRow("COM10") << "COM10"
                           << "COM10";
    QTest::newRow("a device name inside") << "bay-NUL.1"
                                          << "bay-NUL.1";
    QTest::newRow("a device name and a blank") << "con .txt"
                                               << "con_.txt";
}

void TestCliCommission::labelsAsFileNames()
{
    // Every character a path could take another way is replaced: the report stays in its folder, and
    // is never a hidden file.
    QFETCH(QString, label);
    QFETCH(QString, fileName);
    QCOMPARE(CommissionPlan::fileNameOf(label), fileName);
    QString error;
    const auto plan = CommissionPlan::read(
        QStringLiteral("label\n\"") + QString(label).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
            QStringLiteral("\"\n"),
        error);
    QVERIFY2(plan && plan->size() == 1, qPrintable(error));
    QCOMPARE(plan->front().label, label);
    QCOMPARE(plan->front().fileName, fileName);
}

void TestCliCommission::windowsPathNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a log") << "C:\\logs\\board.csv" << "";
    QTest::newRow("blanks, a drive-relative folder") << "D:reports dir\\batch 1" << "";
    QTest::newRow("the long form") << "\\\\?\\C:\\logs\\board.csv" << "";
    QTest::newRow("steps up and here") << "..\\logs\\.\\board.csv" << "";
    QTest::newRow("a device's name and more") << "C:\\logs\\aux1.csv" << "";
    QTest::newRow("aux.csv") << "C:\\logs\\aux.csv" << "\"aux.csv\" is the Windows device AUX";
    QTest::newRow("a folder that is a device") << "C:/con/board.csv" << "\"con\" is the Windows device CON";
    QTest::newRow("a port") << "\\\\.\\COM3" << "\"COM3\" is the Windows device COM3";
    QTest::newRow("a folder ending in a dot") << "C:\\logs.\\board.csv" << "\"logs.\" ends in a dot";
    QTest::newRow("a name ending in a blank") << "C:\\logs\\board.png " << "\"board.png \" ends in a dot";
}

void TestCliCommission::windowsPathNames()
{
    // The names of a --csv, --plot or --report path, which Windows checks part by part.
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    const QString found = WindowsNames::PathRefusal(path);
    if (refusal.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.startsWith(refusal), qPrintable(found));
}

void TestCliCommission::reportKeepsLabelAsText()
{
    // The label is text wherever the report shows it, and a rerun reads back only a whole report of
    // that very label that says done.
    const QString label = QStringLiteral("<b>&\"</b><script>x</script>");
    BoardReport report;
    report.label = label;
    report.started = report.finished = QDateTime::currentDateTime();
    report.port = QStringLiteral("/dev/pts/9 <i>");
    report.steps.push_back(
        {QStringLiteral("find the board & <read>"), {QStringLiteral("01 03")}, {}, QString(), true, {}});
    report.done = true;
    const QString html = report.html();
    QVERIFY2(html.startsWith(QStringLiteral("<!DOCTYPE html>")), qPrintable(html.left(80)));
    QCOMPARE(ElementTexts(html, QStringLiteral("title")),
             QStringList{QStringLiteral("Commissioning report: ") + label});
    QCOMPARE(ElementTexts(html, QStringLiteral("h1")),
             QStringList{QStringLiteral("Commissioning report: ") + label});
    for (const char* markup : {"b", "script", "i", "read"})
        QVERIFY2(ElementTexts(html, QString::fromLatin1(markup)).isEmpty(), markup);
    // An empty cell stays an opening and a closing tag: <td/> would open a cell in HTML.
    QVERIFY(!html.contains(QStringLiteral("<td/>")) && !html.contains(QStringLiteral("<p/>")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.html"));
    const auto write = [&](const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    };
    QVERIFY(write(html));
    QVERIFY(BoardReport::doneAt(path, label).has_value());
    QVERIFY(!BoardReport::doneAt(path, QStringLiteral("<b>&\"")).has_value());
    QVERIFY(write(html.left(html.size() / 2)));
    QVERIFY(!BoardReport::doneAt(path, label).has_value());
    report.done = false;
    QVERIFY(write(report.html()));
    QVERIFY(!BoardReport::doneAt(path, label).has_value());
}

void TestCliCommission::threeBoardsOnOneLine()
{
    Line line(QStringLiteral("--address 1,2,3"));
    QVERIFY(line.start());
    Batch batch(
        QStringLiteral("label,station,new-station,co2-display-max,temperature-offset,reference-humidity\n"
                       "\"<b>&\"\"\",1,,4000,0.5,\n"
                       "B-2,2,,3000,,\n"
                       "../B3,3,7,,-1.25,50\n"));
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(QStringLiteral("3 boards: 3 done, 0 failed, 0 not reached")),
             qPrintable(run.out));

    const QStringList files = QDir(batch.reports).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"B-2.html", "B-2.pdf", "_._B3.html", "_._B3.pdf", "_b___.html", "_b___.pdf",
                                 "journal.csv", "summary.csv"}));
    for (const QString& name : files.filter(QStringLiteral(".pdf")))
        QVERIFY2(ReadAll(batch.report(name)).startsWith(QStringLiteral("%PDF-")), qPrintable(name));
    const QStringList summary = Lines(ReadAll(batch.report(QStringLiteral("summary.csv"))));
    QCOMPARE(summary.value(0), QStringLiteral("label,station,new-station,result,when,report,note"));
    QCOMPARE(summary.size(), 4);
    QVERIFY2(summary[1].startsWith(QStringLiteral("\"<b>&\"\"\",1,,done,")), qPrintable(summary[1]));
    QVERIFY2(summary[3].startsWith(QStringLiteral("../B3,3,7,done,")), qPrintable(summary[3]));

    // The board moved answers at its new address, calibrated and with its parameters; the others kept theirs.
    QCOMPARE(line.shown(1).at(QStringLiteral("co2-display-max")), QStringLiteral("4000"));
    QCOMPARE(line.shown(2).at(QStringLiteral("co2-display-max")), QStringLiteral("3000"));
    const Line::Shown moved = line.shown(7);
    QCOMPARE(moved.at(QStringLiteral("temperature-offset")), QStringLiteral("-1.25"));
    QCOMPARE(moved.at(QStringLiteral("humidity")), QStringLiteral("50.00"));

    // The report tells every step with its frames and the values before and after.
    const QString html = ReadAll(batch.report(QStringLiteral("_._B3.html")));
    QCOMPARE(ElementTexts(html, QStringLiteral("h1")),
             QStringList{QStringLiteral("Commissioning report: ../B3")});
    const QStringList cells = ElementTexts(html, QStringLiteral("td"));
    for (const QString& expected :
         {QStringLiteral("find the board at station 3"), QStringLiteral("write temperature-offset -1.25"),
          QStringLiteral("03 06 0A 00 FF 83 8B A1"), QStringLiteral("change the address from 3 to 7"),
          QStringLiteral("03 06 0B 00 00 07 CB CE"), QStringLiteral("full read at station 7"),
          QStringLiteral("km7420t-cli " KM_VERSION), QStringLiteral("done"), QStringLiteral("-1.25")})
        QVERIFY2(cells.filter(expected).size() > 0,
                 qPrintable(expected + QStringLiteral(" in ") + cells.join(QLatin1Char('|'))));
    QVERIFY2(!cells.contains(QStringLiteral("fail")), qPrintable(cells.join(QLatin1Char('|'))));
}

void TestCliCommission::reportPdfReads()
{
    // The PDF as a reader, a search or an archive takes it: its text extracts (the label and a parameter's
    // Chinese name) and every font it uses is embedded. Poppler's tools read it, not this program.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    QVERIFY2(!pdftotext.isEmpty() && !pdffonts.isEmpty(), "poppler-utils is missing (scripts/setup-deps.sh)");
    Line line;
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,co2-display-max\n温室-1,4000\n"));
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    const QString pdf = batch.report(QStringLiteral("温室-1.pdf"));
    const auto output = [](const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.start(program, arguments);
        return tool.waitForFinished(20000) && tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput())
                                                                   : QStringLiteral("(%1 failed)").arg(program);
    };
    const QString text = output(pdftotext, {pdf, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("温室-1")) && text.contains(QStringLiteral("二氧化碳")), qPrintable(text.left(400)));
    // pdffonts: two lines of header, then a font a line whose fifth field from the end says "yes" or "no".
    const QStringList fonts = output(pdffonts, {pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!fonts.isEmpty(), "the PDF names no font");
    for (const QString& font : fonts) {
        const QStringList fields = font.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(fields.size() >= 5 && fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(font));
    }
}

void TestCliCommission::rerunGoesOnWhereItStopped()
{
    Batch batch(QStringLiteral("label,station,co2-display-max\nA,1,4000\nB,2,3000\n"));
    {
        // The second board says nothing: the batch stops there.
        Line line(QStringLiteral("--address 1,2 --fault silence --fault-station 2"));
        QVERIFY(line.start());
        const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
        QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
        QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "failed"}}));
    }
    // Again, on a line where both answer: the board done before is not touched, the failed one is done.
    Line line(QStringLiteral("--address 1,2"));
    QVERIFY(line.start());
    CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(QStringLiteral("A: done earlier (")), qPrintable(run.out));
    QCOMPARE(line.requestsTo(1), 0);
    QCOMPARE(line.writes(2), 1);
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "done"}}));
    // And once more: everything is done, nothing is sent.
    const int before = line.sim.requestsSeen();
    run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(line.sim.requestsSeen(), before);
    QVERIFY2(ReadAll(batch.report(QStringLiteral("summary.csv")))
                 .contains(QStringLiteral("done earlier: skipped")),
             qPrintable(ReadAll(batch.report(QStringLiteral("summary.csv")))));
}

void TestCliCommission::boardStopsAnswering_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<QString>("third");
    QTest::newRow("the batch stops") << false << "not-reached";
    QTest::newRow("--keep-going") << true << "done";
}

void TestCliCommission::boardStopsAnswering()
{
    QFETCH(bool, keepGoing);
    QFETCH(QString, third);
    // Board 2 is found and takes its write, then falls silent before the read-back.
    Line line(QStringLiteral("--address 1,2,3 --fault silence --fault-station 2 --fault-after 2"));
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,station,co2-display-max\nA,1,4000\nB,2,3000\nC,3,2000\n"));
    const CliRun run =
        line.cli(batch.command(keepGoing ? QStringList{"--yes", "--keep-going"} : QStringList{"--yes"}));
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(
        run.err.contains(QStringLiteral("B: failed: the board took the write of co2-display-max, but the "
                                        "read-back of register 18 (station 2")),
        qPrintable(run.describe()));
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "failed"}, {"C", third}}));
    QCOMPARE(line.requestsTo(3) > 0, keepGoing);
    QCOMPARE(QFile::exists(batch.report(QStringLiteral("C.html"))), keepGoing);

    // The failed board's report says so, at the step that failed.
    const QString html = ReadAll(batch.report(QStringLiteral("B.html")));
    QVERIFY(!BoardReport::doneAt(batch.report(QStringLiteral("B.html")), QStringLiteral("B")));
    QCOMPARE(ElementTexts(html, QStringLiteral("span")).value(0), QStringLiteral("FAILED"));
    const QStringList cells = ElementTexts(html, QStringLiteral("td"));
    QCOMPARE(cells.count(QStringLiteral("fail")), 1);
    QCOMPARE(cells.count(QStringLiteral("pass")), 1);
    QVERIFY(QFile::exists(batch.report(QStringLiteral("B.pdf"))));
}

void TestCliCommission::asksToConnectOnATerminal()
{
    // With a terminal on standard input each board is asked for; Enter goes on, q stops the batch.
    Line line;
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,co2-display-max\nA,4000\nB,3000\n"));
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    QVERIFY(terminal.writeMaster("\nq\n"));
    QProcess process;
    line.start(process, batch.command(), Line::kAllowance, terminal.slavePath());
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("connect board A (row 1, station 1) and press Enter")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("connect board B (row 2, station 1)")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("stopped before B")), qPrintable(err));
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "not-reached"}}));
    QCOMPARE(line.writes(), 1);
}

void TestCliCommission::reportNotWrittenIsNotDone()
{
    // A folder where the board's PDF should go: the record cannot be kept, so the board is not done, the
    // batch stops, and a rerun does the board again.
    Line line;
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,co2-display-max\nA,4000\nB,3000\n"));
    QVERIFY(QDir().mkpath(batch.report(QStringLiteral("A.pdf"))));
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes"), QStringLiteral("--keep-going")}));
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("the report of A could not be written")), qPrintable(run.describe()));
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "failed"}, {"B", "not-reached"}}));
    QVERIFY(!QFile::exists(batch.report(QStringLiteral("A.html"))));
    // The summary names no report that is not there.
    QCOMPARE(batch.summaryRow(QStringLiteral("A")).value(5), QString());
    QCOMPARE(batch.summaryRow(QStringLiteral("B")).value(5), QString());
}

void TestCliCommission::journalNotKeptSendsNothing()
{
    // Without its journal a batch stopped could not be resumed truly: nothing is sent.
    Line line;
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,co2-display-max\nA,4000\n"));
    QVERIFY(QDir().mkpath(batch.report(QStringLiteral("journal.csv"))));
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 2 && run.err.contains(QStringLiteral("cannot keep the journal ")) &&
                 run.err.contains(QStringLiteral("; nothing was sent")),
             qPrintable(run.describe()));
    QCOMPARE(line.sim.requestsSeen(), 0);
}

void TestCliCommission::stopAtThePrompt_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exitCode"); // the shell's 128 + the signal's number
    QTest::newRow("Ctrl-C") << int(SIGINT) << "Ctrl-C (SIGINT)" << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << 143;
    QTest::newRow("the terminal hung up") << int(SIGHUP) << "SIGHUP (the terminal hung up)" << 129;
}

void TestCliCommission::stopAtThePrompt()
{
    // A stop while the batch waits for the technician's Enter ends the wait: the board is not reached,
    // nothing is sent, and the exit says the batch was cut short, and by what.
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(int, exitCode);
    Line line;
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,co2-display-max\nA,4000\n"));
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    QProcess process;
    line.start(process, batch.command(), Line::kAllowance, terminal.slavePath());
    QString err;
    QVERIFY2(WaitFor([&] {
                 err += QString::fromUtf8(process.readAllStandardError());
                 return err.contains(QStringLiteral("connect board A"));
             }),
             qPrintable(err));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(30000));
    err += QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(QStringLiteral("stopped by ") + name + QStringLiteral(": ")), qPrintable(err));
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "not-reached"}}));
    QCOMPARE(line.writes(), 0);
}

void TestCliCommission::stoppedAtEachStep_data()
{
    QTest::addColumn<QString>("fault");  // the simulator's fault that keeps the request in progress
    QTest::addColumn<QString>("heldAt"); // its log's text once the request came
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");     // -1: killed, no report
    QTest::addColumn<int>("writtenFirst"); // the parameter writes of the first run
    QTest::addColumn<QString>("lastStep"); // the report's last step, which was finished
    QTest::addColumn<bool>("moved");       // the address change went out in the first run

    // Board A (station 1 -> 7) takes its requests in this order: the full read, co2-display-min and its
    // read-back, co2-display-max and its read-back, the address change. The reply to one of them is held
    // back 60 ms, as long again within the allowance, and the stop comes meanwhile. (The exit for each
    // signal is stopAtThePrompt's.)
    const QString held =
        QStringLiteral("--fault late --late-ms 60 --fault-count 1 --fault-station 1 --fault-after ");
    QTest::newRow("before a write, SIGTERM")
        << held + "0"
        << "late fault" << int(SIGTERM) << 143 << 0 << "find the board at station 1" << false;
    QTest::newRow("between a write and its read-back, SIGTERM")
        << held + "1"
        << "late fault" << int(SIGTERM) << 143 << 1 << "write co2-display-min 0" << false;
    QTest::newRow("after the address move, SIGTERM")
        << held + "5"
        << "late fault" << int(SIGTERM) << 143 << 2 << "change the address from 1 to 7" << true;
    // Killed while the read that confirms the move waits: only the journal tells where the board went.
    QTest::newRow("killed after the address change went out")
        << "--fault silence --fault-count 1 --fault-station 7"
        << "silence fault" << int(SIGKILL) << -1 << 2 << "" << true;
}

void TestCliCommission::stoppedAtEachStep()
{
    QFETCH(QString, fault);
    QFETCH(QString, heldAt);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(int, writtenFirst);
    QFETCH(QString, lastStep);
    QFETCH(bool, moved);
    Line line(QStringLiteral("--address 1,2 ") + fault);
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,station,new-station,co2-display-min,co2-display-max\n"
                               "A,1,7,0,4000\nB,2,,,3000\n"));
    // The line stays open here while the command runs: a pseudo-terminal keeps the exclusive mode of a
    // program killed on it as long as its master is open, where a serial device drops it with the last
    // close; it is dropped here as the device would.
    const int held = ::open(line.sim.pty().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(held >= 0);
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{held};
    QProcess cli;
    line.start(cli, batch.command({QStringLiteral("--yes")}), "120ms");
    QVERIFY2(line.sim.waitForLog(heldAt), qPrintable(line.sim.log()));
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(30000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    if (exitCode < 0) {
        QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(batch.report(QStringLiteral("A.html"))));
        QCOMPARE(::ioctl(held, TIOCNXCL), 0);
    } else {
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == exitCode, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("the step in progress was finished")), qPrintable(err));
        QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "stopped"}, {"B", "not-reached"}}));
        QCOMPARE(batch.summaryRow(QStringLiteral("A")).value(5), QStringLiteral("A.html"));
        QCOMPARE(batch.summaryRow(QStringLiteral("B")).value(5), QString());
        // The report says stopped, and its last step is the one in progress, finished and passed.
        const QString html = ReadAll(batch.report(QStringLiteral("A.html")));
        QCOMPARE(ElementTexts(html, QStringLiteral("span")).value(0), QStringLiteral("STOPPED"));
        const QStringList cells = ElementTexts(html, QStringLiteral("td"));
        QVERIFY2(!cells.contains(QStringLiteral("fail")), qPrintable(cells.join(QLatin1Char('|'))));
        const int lastIndex = int(cells.lastIndexOf(QStringLiteral("pass")));
        QVERIFY2(lastIndex >= 5 && cells[lastIndex - 4].startsWith(lastStep),
                 qPrintable(cells.join(QLatin1Char('|'))));
        QVERIFY(!BoardReport::doneAt(batch.report(QStringLiteral("A.html")), QStringLiteral("A")));
        QCOMPARE(batch.journalEvents(QStringLiteral("A")).constLast(), QStringLiteral("stopped"));
    }
    // No write was left without its read-back, and the journal has each, and the move when it went out.
    QCOMPARE(line.parameterWrites(), writtenFirst);
    QCOMPARE(line.displayReadBacks(), writtenFirst);
    const QStringList events = batch.journalEvents(QStringLiteral("A"));
    QCOMPARE(events.count(QStringLiteral("write")), writtenFirst);
    QCOMPARE(events.count(QStringLiteral("read-back")), writtenFirst);
    QCOMPARE(events.contains(QStringLiteral("move")), moved);

    // The rerun goes on from the journal: the writes done are not made again, a board moved is looked for
    // at its new station (and found there, nothing asked at the old one), and the batch ends done.
    const int toOldStation = line.requestsTo(1);
    const CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "done"}}));
    QCOMPARE(line.parameterWrites(), 2 + 1);
    QCOMPARE(line.displayReadBacks(), 2 + 1);
    if (moved)
        QCOMPARE(line.requestsTo(1), toOldStation);
    const Line::Shown shown = line.shown(7);
    QCOMPARE(shown.at(QStringLiteral("co2-display-min")), QStringLiteral("0"));
    QCOMPARE(shown.at(QStringLiteral("co2-display-max")), QStringLiteral("4000"));
    const QStringList cells =
        ElementTexts(ReadAll(batch.report(QStringLiteral("A.html"))), QStringLiteral("td"));
    QVERIFY2(!cells.contains(QStringLiteral("fail")), qPrintable(cells.join(QLatin1Char('|'))));
    QCOMPARE(cells.filter(QStringLiteral("(the journal): not written again")).size(), writtenFirst);
}

void TestCliCommission::changedPlanRow_data()
{
    QTest::addColumn<QString>("how"); // what the technician does about it: "--redo" or "a new label"
    QTest::newRow("--redo B") << "--redo";
    QTest::newRow("a new label") << "a new label";
}

void TestCliCommission::changedPlanRow()
{
    QFETCH(QString, how);
    Line line(QStringLiteral("--address 1,2"));
    QVERIFY(line.start());
    Batch batch(QStringLiteral("label,station,co2-display-max\nA,1,4000\nB,2,3000\n"));
    CliRun run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));

    // B's row changes after B was done, and A's is written another way for the same value: B is named and
    // left alone, A is done as it was.
    batch.rewritePlan(QStringLiteral("label,station,co2-display-max\nA,1,4000.0\nB,2,2500\n"));
    int seen = line.sim.requestsSeen();
    run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(
        run.err.contains(QStringLiteral("B: the plan row differs from what was done on ")) &&
            run.err.contains(QStringLiteral(": co2-display-max 2500 (done: 3000); not done again (--redo B "
                                            "does it, or a new label)")),
        qPrintable(run.describe()));
    QVERIFY2(run.out.contains(QStringLiteral("A: done earlier (")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("2 boards: 1 done, 0 failed, 1 changed, 0 not reached")),
             qPrintable(run.out));
    QCOMPARE(line.sim.requestsSeen(), seen);
    QCOMPARE(batch.results(), (QMap<QString, QString>{{"A", "done"}, {"B", "changed"}}));
    QCOMPARE(batch.summaryRow(QStringLiteral("B")).value(5), QStringLiteral("B.html"));

    // Done again, either way; A is not touched.
    const int toA = line.requestsTo(1);
    if (how == QLatin1String("--redo")) {
        run =
            line.cli(batch.command({QStringLiteral("--yes"), QStringLiteral("--redo"), QStringLiteral("B")}));
    } else {
        batch.rewritePlan(QStringLiteral("label,station,co2-display-max\nA,1,4000\nB-2,2,2500\n"));
        run = line.cli(batch.command({QStringLiteral("--yes")}));
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(line.requestsTo(1), toA);
    QCOMPARE(line.parameterWrites(2), 2);
    QCOMPARE(line.shown(2).at(QStringLiteral("co2-display-max")), QStringLiteral("2500"));

    // Then the journal holds what was done: a rerun sends nothing and says nothing changed.
    seen = line.sim.requestsSeen();
    run = line.cli(batch.command({QStringLiteral("--yes")}));
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(line.sim.requestsSeen(), seen);

    // A label to redo that the plan does not have is refused before anything is sent.
    run = line.cli(batch.command({QStringLiteral("--yes"), QStringLiteral("--redo"), QStringLiteral("C")}));
    QVERIFY2(run.exitCode == 2 &&
                 run.err.contains(QStringLiteral("--redo names \"C\", which is no label of the plan")),
             qPrintable(run.describe()));
    QCOMPARE(line.sim.requestsSeen(), seen);
}

void TestCliCommission::journalTellsWhereTheBoardIs_data()
{
    QTest::addColumn<QString>("lines");   // the journal's lines of board A (and others), after its header
    QTest::addColumn<int>("station");     // where it answered last
    QTest::addColumn<int>("movedTo");     // an address change sent and not confirmed
    QTest::addColumn<int>("rate");        // a line speed written and not confirmed
    QTest::addColumn<QString>("written"); // the confirmed writes since it was last done, "k=raw"
    QTest::addColumn<bool>("done");

    const QString t = QStringLiteral("2026-12-31T18:29:26.120+01:00,");
    const QString found = t + "A,found,3,,9600,\n";
    QTest::newRow("found, a write read back, one not")
        << found + t + "A,write,3,co2-display-max,4000,4000\n" + t +
               "A,read-back,3,co2-display-max,4000,ok\n" + t + "A,write,3,co2-display-min,10,10\n" + t +
               "A,read-back,3,co2-display-min,,no answer\n"
        << 3 << 0 << 0 << "13=4000" << false;
    QTest::newRow("a move sent, not confirmed") << found + t + "A,move,3,,7,\n" << 3 << 7 << 0 << "" << false;
    QTest::newRow("a move confirmed") << found + t + "A,move,3,,7,\n" + t + "A,moved,7,,,ok\n"
                                      << 7 << 0 << 0 << "" << false;
    QTest::newRow("a move its read did not confirm")
        << found + t + "A,move,3,,7,\n" + t + "A,moved,7,,,\"no answer, station 7\"\n"
        << 3 << 7 << 0 << "" << false;
    QTest::newRow("a line speed written, its read-back lost")
        << found + t + "A,write,3,baud-rate,19200,19200\n"
        << 3 << 0 << 19200 << "" << false;
    QTest::newRow("done: what came before belongs to that run")
        << found + t + "A,write,3,co2-display-max,4000,4000\n" + t +
               "A,read-back,3,co2-display-max,4000,ok\n" + t + "A,done,3,,station=3; co2-display-max=4000,\n"
        << 3 << 0 << 0 << "" << true;
    QTest::newRow("another board's lines, and a quoted label like it")
        << found + t + "B,move,3,,9,\n" + t + "\"A \",move,3,,8,\n"
        << 3 << 0 << 0 << "" << false;
    // A line cut off by a power cut (here inside a quoted field) is left out; the lines before it count.
    QTest::newRow("the last line cut off")
        << found + t + "A,move,3,,7,\n" + t + "A,moved,7,,,\"no ans" << 3 << 7 << 0 << "" << false;
}

void TestCliCommission::journalTellsWhereTheBoardIs()
{
    QFETCH(QString, lines);
    QFETCH(int, station);
    QFETCH(int, movedTo);
    QFETCH(int, rate);
    QFETCH(QString, written);
    QFETCH(bool, done);
    QTemporaryDir dir;
    const QString path = dir.filePath(CommissionJournal::fileName());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("when,label,event,station,key,value,note\n").toUtf8() + lines.toUtf8());
    }
    CommissionJournal journal;
    QString error;
    QVERIFY2(journal.open(path, error), qPrintable(error));
    const CommissionJournal::Board board = journal.board(QStringLiteral("A"));
    QCOMPARE(board.station, station);
    QCOMPARE(board.movedTo, movedTo);
    QCOMPARE(board.rateWritten, rate);
    QStringList confirmed;
    for (const auto& [k, write] : board.written)
        confirmed << QStringLiteral("%1=%2").arg(k).arg(write.raw);
    QCOMPARE(confirmed.join(QLatin1Char(' ')), written);
    QCOMPARE(board.doneAt.has_value(), done);

    // What is noted next is a line of its own, read back as such.
    QVERIFY(journal.note(QStringLiteral("A"),
                         {QStringLiteral("moved"), 9, QString(), QString(), QStringLiteral("ok")}));
    CommissionJournal again;
    QVERIFY2(again.open(path, error), qPrintable(error));
    QCOMPARE(again.board(QStringLiteral("A")).station, 9);
    QCOMPARE(again.board(QStringLiteral("A")).movedTo, 0);
}

void TestCliCommission::planRowDifferences_data()
{
    QTest::addColumn<QString>("done");   // the row the board was done with, as the journal keeps it
    QTest::addColumn<QString>("row");    // the plan's row now (columns label,station,new-station,...)
    QTest::addColumn<QString>("differ"); // the differences named, "|" between them

    const QString header =
        QStringLiteral("label,station,new-station,co2-display-max,temperature-offset,reference-humidity\n");
    const QString done =
        QStringLiteral("station=3; new-station=7; co2-display-max=4000; reference-humidity=50");
    QTest::newRow("the same") << done << header + "A,3,7,4000,,50"
                              << "";
    QTest::newRow("the same values written otherwise") << done << header + "A,3,7,4000.00,,50.0"
                                                       << "";
    QTest::newRow("the board given as at its new station") << done << header + "A,7,,4000,,50"
                                                           << "";
    QTest::newRow("a value") << done << header + "A,3,7,3000,,50"
                             << "co2-display-max 3000 (done: 4000)";
    QTest::newRow("a column more and one less")
        << done << header + "A,3,7,4000,0.5,"
        << "temperature-offset 0.5 (not given when done)|reference-humidity not in the plan now (done: 50)";
    QTest::newRow("another new station") << done << header + "A,3,8,4000,,50"
                                         << "new-station 8 (done: 7)";
    QTest::newRow("no new station now") << done << header + "A,3,,4000,,50"
                                        << "station 3 and no new-station (done: 7)";
}

void TestCliCommission::planRowDifferences()
{
    QFETCH(QString, done);
    QFETCH(QString, row);
    QFETCH(QString, differ);
    QString error;
    const auto plan = CommissionPlan::read(row + QLatin1Char('\n'), error);
    QVERIFY2(plan && plan->size() == 1, qPrintable(error));
    QCOMPARE(CommissionPlan::differences(plan->front(), done).join(QLatin1Char('|')), differ);
    // What describe() keeps is the same as itself.
    QCOMPARE(CommissionPlan::differences(plan->front(), CommissionPlan::describe(plan->front())),
             QStringList());
}

QTEST_MAIN(TestCliCommission)
#include "tst_cli_commission.moc"
