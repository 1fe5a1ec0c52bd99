// The benchmarks read a watch's figures (polls, replies, the reply latency) from its summary and trace
// through scripts/watch-figures.awk. Here the built km7420t-cli watches the simulator and the same awk
// file reads what it printed: a change of the summary or the trace that the benchmarks would no longer
// read fails here, not in a benchmark run a month later.

#include "CliRun.h"
#include "SimBoard.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The figures as the benchmarks get them: "total POLLS REPLIES LATENCY" and "station N POLLS REPLIES".
struct Figures {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

Figures Read(const CliRun& run)
{
    QTemporaryDir dir;
    Figures figures;
    if (!dir.isValid())
        return figures;
    // Two files, as the scripts keep the watch's standard output and standard error.
    const QString summary = dir.filePath(QStringLiteral("summary"));
    const QString trace = dir.filePath(QStringLiteral("trace"));
    for (const auto& [path, text] : {std::pair{summary, run.out}, std::pair{trace, run.err}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
            return figures;
    }
    QProcess awk;
    awk.start(QStringLiteral("awk"),
              {QStringLiteral("-f"), QStringLiteral(KM_SCRIPTS_DIR "/watch-figures.awk"), summary, trace});
    if (!awk.waitForFinished(10000))
        return figures;
    figures.exitCode = awk.exitCode();
    figures.lines = QString::fromUtf8(awk.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    figures.err = QString::fromUtf8(awk.readAllStandardError());
    return figures;
}

} // namespace

class TestWatchFigures : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatTheWatchPrints_data();
    void readsWhatTheWatchPrints();
    void noSummaryIsNoFigures();
};

void TestWatchFigures::readsWhatTheWatchPrints_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("watchOptions");
    QTest::addColumn<QStringList>("expected"); // the lines, the latency as "ms" when there is a trace
    QTest::newRow("one station, traced")
        << QStringList{} << QStringList{"--count", "5", "--trace"} << QStringList{"total 5 5 ms"};
    // The totals, then each station's own line; "1 reply" and "1 miss" read as the plurals do. The absent
    // station costs a deadline and a hold: 40 ms allowances, which with the wire time the deadline counts
    // on top leave tens of milliseconds more than the unpaced boards take to answer.
    QTest::newRow("three stations, one absent")
        << QStringList{"--address", "1,2"}
        << QStringList{"--station", "1-3", "--count", "1", "--trace", "--timeout", "40ms"}
        << QStringList{"total 3 2 ms", "station 1 1 1", "station 2 1 1", "station 3 1 0"};
    // With jsonl the summary goes to standard error, behind the command's prefix.
    QTest::newRow("summary on standard error")
        << QStringList{} << QStringList{"--count", "2", "--format", "jsonl"} << QStringList{"total 2 2 nan"};
}

void TestWatchFigures::readsWhatTheWatchPrints()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, watchOptions);
    QFETCH(QStringList, expected);
    SimBoard sim(QStringList{"--no-drift", "--no-pacing"} + simOptions);
    QVERIFY(sim.start());
    const CliRun run = CliRun::run(QStringList{"watch", "--port", sim.pty(), "--interval", "0"} + watchOptions);
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    const Figures figures = Read(run);
    QVERIFY2(figures.exitCode == 0, qPrintable(figures.err + run.describe()));
    QCOMPARE(figures.lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QStringList got = figures.lines[i].split(QLatin1Char(' '));
        QStringList want = expected[i].split(QLatin1Char(' '));
        if (want.last() == QLatin1String("ms")) {
            // A time from the trace: request sent to the verdict on its answer.
            bool number = false;
            const double latency = got.last().toDouble(&number);
            QVERIFY2(number && latency > 0, qPrintable(figures.lines[i] + "\n" + run.err));
            got.removeLast();
            want.removeLast();
        }
        QCOMPARE(got, want);
    }
}

void TestWatchFigures::noSummaryIsNoFigures()
{
    // A watch that could not start prints no summary: the benchmarks then stop and say so.
    const CliRun run = CliRun::run({"watch", "--port", "/nonexistent/tty", "--count", "1"});
    QVERIFY(run.exitCode != 0);
    const Figures figures = Read(run);
    QCOMPARE(figures.exitCode, 1);
    QVERIFY(figures.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestWatchFigures)
#include "tst_watch_figures.moc"
