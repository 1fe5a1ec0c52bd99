// The live trend: what it keeps of the main window's reads (through the real reply handler), that it
// draws the command line's picture for the same data, that its CSV is the watch's log, that a save never
// loses a file or the history, and that it opens from the grid and Ctrl+T without changing the window.

#include "HandlerBench.h"
#include "SealedFrame.h"
#ifndef _WIN32
#include "ToolOnSim.h"
#endif
#include "ToolWindow.h"
#include "WaitFor.h"
#include "board/BoardMap.h"
#include "cli/output/PictureModule.h"
#include "cli/output/WatchLog.h"
#include "cli/system/Platform.h"
#include "trend/TrendLook.h"
#include "trend/TrendPicture.h"
#include "window/ReadingLook.h"
#include "window/ReplyHandler.h"
#include "window/polling/Polling.h"
#include "window/trend/TrendChart.h"
#include "window/trend/TrendLink.h"
#include "window/trend/TrendWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cmath>

namespace
{

// A measurement reply of `station` holding these registers (hex, four digits each).
QByteArray Reply(int station, const QByteArray& registersHex)
{
    const QByteArray data = QByteArray::fromHex(registersHex);
    QByteArray body;
    body.append(char(station));
    body.append(char(0x03));
    body.append(char(data.size()));
    return Sealed(body + data);
}

QString Values(const std::vector<TrendSample>& samples, int s)
{
    QStringList out;
    for (const TrendSample& sample : samples) {
        const double v = sample.values[std::size_t(s)];
        out << (std::isfinite(v) ? QString::number(v, 'f', s == 2 ? 0 : 2) : QStringLiteral("-"));
    }
    return out.join(QLatin1Char('|'));
}

QString Statuses(const std::vector<TrendSample>& samples)
{
    QStringList out;
    for (const TrendSample& sample : samples)
        out << sample.status;
    return out.join(QLatin1Char('|'));
}

QString Series(const std::vector<TrendSample>& samples)
{
    QStringList out;
    for (const TrendSample& sample : samples)
        out << QString::number(sample.series);
    return out.join(QLatin1Char('|'));
}

// Clocks a test moves by hand: the wall clock may step, the monotonic one only goes on.
struct HandClocks {
    QDateTime wall = QDateTime(QDate(2026, 12, 31), QTime(9, 0), Qt::OffsetFromUTC, 3600);
    qint64 steady = 5000000;
    void advance(qint64 ms)
    {
        wall = wall.addMSecs(ms);
        steady += ms;
    }
    TrendHistory::Clocks clocks()
    {
        return {[this] { return wall; }, [this] { return steady; }};
    }
};

MeasurementNotice Answered(const QByteArray& registersHex)
{
    return {MeasurementNotice::Kind::Reading, Reply(1, registersHex), {}};
}
MeasurementNotice Unanswered(const char* word)
{
    return {MeasurementNotice::Kind::Unanswered, {}, QString::fromLatin1(word)};
}

// A history of `count` reads a second apart: a slow drift, a miss every so often, the port lost once.
void Fill(TrendHistory& history, HandClocks& clocks, int count, const TrendHistory::Line& line = {1, 9600, 1})
{
    for (int i = 0; i < count; ++i) {
        clocks.advance(1000);
        const int t = 2200 + i % 40, h = 4500 + i, c = 600 + i % 7;
        const QByteArray hex = QByteArray::number(t, 16).rightJustified(4, '0') +
                               QByteArray::number(h, 16).rightJustified(4, '0') +
                               QByteArray::number(c, 16).rightJustified(4, '0');
        if (i % 13 == 6)
            history.take(Unanswered("timeout"), line);
        else if (i == count / 2)
            history.take({MeasurementNotice::Kind::LineLost, {}, {}}, line);
        else
            history.take(Answered(hex), line);
    }
}

// Prompts that answer as the test says and record what the window told.
struct RecordedPrompts {
    bool replace = false;
    QStringList asked, told;
    TrendWindow::Prompts prompts()
    {
        return {[](const QString&, const QString&) { return QString(); },
                [this](const QString& text) {
                    asked << text;
                    return replace;
                },
                [this](const QString& text) { told << text; }};
    }
};

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTrend : public QObject
{
    Q_OBJECT

private slots:
    void keptFromReplies_data();
    void keptFromReplies();
    void oldestDroppedFirst();
    void clockStepsLeaveTheCurves();
    void pictureIsTheCommandLines();
    void savedCsvIsTheWatchLog_data();
    void savedCsvIsTheWatchLog();
    void savesNeverLoseAFile_data();
    void savesNeverLoseAFile();
    void opensFromTheGrid();
    void followsTheSimulatorAndShowsItsAbsence();
};

void TestTrend::keptFromReplies_data()
{
    // Steps, each a read of the window through its real handlers: "ok" (25.34 ℃, 65.43 %Rh, 450 ppm),
    // "ok:<registers>", "silence" (the deadline passes), "bad-crc", "torn", "lost" (the adapter goes
    // while the read is out), "reopen", "station=N", "baud=N", "port=N", "length=N".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<QString>("temperatures");
    QTest::addColumn<QString>("co2");
    QTest::addColumn<QString>("series");
    QTest::newRow("good replies") << QStringList{"ok", "ok:0A2819A001F4"} << "ok|ok"
                                  << "25.34|26.00"
                                  << "450|500"
                                  << "1|1";
    QTest::newRow("a missed deadline is a gap, never 0")
        << QStringList{"ok", "silence", "ok"} << "ok|timeout|ok"
        << "25.34|-|25.34"
        << "450|-|450"
        << "1|1|1";
    QTest::newRow("bad and torn frames") << QStringList{"bad-crc", "torn", "ok"} << "bad-crc|torn|ok"
                                         << "-|-|25.34"
                                         << "-|-|450"
                                         << "1|1|1";
    QTest::newRow("a lost line, then the port again")
        << QStringList{"ok", "lost", "reopen", "ok"} << "ok|no-port|ok"
        << "25.34|-|25.34"
        << "450|-|450"
        << "1|1|1";
    QTest::newRow("a change of station starts a series")
        << QStringList{"ok", "station=7", "ok", "silence", "station=1", "ok"} << "ok|ok|timeout|ok"
        << "25.34|25.34|-|25.34"
        << "450|450|-|450"
        << "1|2|2|3";
    QTest::newRow("a change of baud rate or port too")
        << QStringList{"ok", "baud=19200", "ok", "port=3", "ok"} << "ok|ok|ok"
        << "25.34|25.34|25.34"
        << "450|450|450"
        << "1|2|3";
    QTest::newRow("a short read leaves CO2 out") << QStringList{"length=2", "ok:09E6198F"} << "ok"
                                                 << "25.34"
                                                 << "-"
                                                 << "1";
    QTest::newRow("values as the grid shows them") << QStringList{"ok:FFFE4E21FFFF"} << "ok"
                                                   << "-0.02"
                                                   << "0"
                                                   << "1";
}

void TestTrend::keptFromReplies()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, statuses);
    QFETCH(QString, temperatures);
    QFETCH(QString, co2);
    QFETCH(QString, series);

    HandlerBench b;
    b.openPort();
    b.shortenAllowance();
    b.ui.txtDataLength->setText(QStringLiteral("3"));
    TrendLink trend(b.host, b.ui, b.state);
    b.ctx.measured = [&trend](const MeasurementNotice& notice) { trend.take(notice); };
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });

    int station = 1;
    for (const QString& step : steps) {
        const QString value = step.section(QLatin1Char('='), 1);
        if (step.startsWith(QLatin1String("station="))) {
            station = value.toInt();
            b.ui.txtStationID->setText(value);
            continue;
        }
        if (step.startsWith(QLatin1String("baud="))) {
            b.state.CommRate = value.toInt();
            continue;
        }
        if (step.startsWith(QLatin1String("port="))) {
            b.state.CommNum = std::int16_t(value.toInt());
            continue;
        }
        if (step.startsWith(QLatin1String("length="))) {
            b.ui.txtDataLength->setText(value);
            continue;
        }
        if (step == QLatin1String("reopen")) {
            const QString keep = b.ui.txtStationID->text();
            b.openPort();
            b.ui.txtStationID->setText(keep);
            continue;
        }
        // After a missed deadline or a bad frame the line is held a while, as the window holds it.
        QVERIFY(WaitFor([&] { return b.exchange.idle(); }, 5000));
        QVERIFY(MeasurementRead(b.ctx));
        QVERIFY(b.exchange.outstanding());
        const QByteArray good =
            Reply(station, step.startsWith(QLatin1String("ok:")) ? step.mid(3).toLatin1()
                                                                 : QByteArray("09E6198F01C2"));
        if (step.startsWith(QLatin1String("ok"))) {
            b.serial.deliver(good);
        } else if (step == QLatin1String("bad-crc")) {
            b.serial.deliver(good.left(good.size() - 1) + char(good.back() ^ 0x01));
        } else if (step == QLatin1String("torn")) {
            b.serial.deliver(good.left(5));
            QVERIFY(b.passDeadline());
        } else if (step == QLatin1String("lost")) {
            b.serial.setPortOpen(false);
            b.serial.raiseError(SerialComponent::comEventDeviceLost);
        } else {
            QVERIFY(b.passDeadline());
        }
        QVERIFY(!b.exchange.outstanding());
        // The trend tells what the grid tells: stale after every read that did not renew it.
        const TrendSample& last = trend.history().samples().back();
        QCOMPARE(ReadingLookOf(b.ui.txtValue[0]) == ReadingLook::Stale, !last.ok());
        if (last.ok())
            QCOMPARE(trend.history().latestText(0, trend.history().samples().size()),
                     b.ui.txtValue[0]->text());
    }
    const std::vector<TrendSample>& kept = trend.history().samples();
    QCOMPARE(Statuses(kept), statuses);
    QCOMPARE(Values(kept, 0), temperatures);
    QCOMPARE(Values(kept, 2), co2);
    QCOMPARE(Series(kept), series);
    for (const TrendSample& sample : kept)
        QCOMPARE(sample.station, trend.history().series().at(sample.series).station);
    // Nothing the trend does reaches the line: the requests are the reads the steps made, no more.
    QCOMPARE(b.serial.written.size(),
             steps.filter(QRegularExpression("^(ok|silence|bad-crc|torn|lost)")).size());
}

void TestTrend::oldestDroppedFirst()
{
    HandClocks clocks;
    TrendHistory history(nullptr, 100);
    history.setClocks(clocks.clocks());
    Fill(history, clocks, 100, {1, 9600, 1});
    Fill(history, clocks, 5, {2, 9600, 1}); // a second series, while the oldest go
    const std::vector<TrendSample>& kept = history.samples();
    QCOMPARE(kept.size(), std::size_t(95)); // a tenth dropped at once when full, then the five new
    QCOMPARE(kept.back().series, 2);
    QCOMPARE(kept.front().time, QDateTime(QDate(2026, 12, 31), QTime(9, 0, 11), Qt::OffsetFromUTC, 3600));
    for (std::size_t i = 1; i < kept.size(); ++i)
        QVERIFY(kept[i].axisMs() > kept[i - 1].axisMs());
    // The registers go with their samples.
    QCOMPARE(history.texts(0), (QStringList{"22.10", "45.10", "603"}));
    QCOMPARE(history.texts(kept.size() - 1), (QStringList{"22.04", "45.04", "604"}));
    QCOMPARE(history.series().size(), std::size_t(2));
    // The documented bound holds a day of polling at 1 s.
    QVERIFY(TrendHistory::kCapacity >= 24u * 3600u);
}

void TestTrend::clockStepsLeaveTheCurves()
{
    // The same reads with the PC's clock stepped back an hour, and forward two, halfway: the curves stand
    // where they stood; only the time labels under the axis differ.
    QImage pictures[2];
    for (int stepped = 0; stepped < 2; ++stepped) {
        HandClocks clocks;
        TrendHistory history;
        history.setClocks(clocks.clocks());
        Fill(history, clocks, 40);
        clocks.wall = clocks.wall.addSecs(stepped ? -3600 : 0);
        Fill(history, clocks, 20);
        clocks.wall = clocks.wall.addSecs(stepped ? 7200 : 0);
        Fill(history, clocks, 20);
        const std::vector<TrendSample>& kept = history.samples();
        for (std::size_t i = 1; i < kept.size(); ++i)
            QVERIFY(kept[i].axisMs() > kept[i - 1].axisMs());
        TrendWindow window(history, [] { return QStringLiteral("趋势"); });
        pictures[stepped] = window.picture();
        // On screen: the last ten minutes up to now hold every read.
        TrendChart::Shown shown = window.chart()->shown();
        QCOMPARE(shown.last - shown.first, kept.size());
    }
    const int axis = TrendLook::kDefaultSize.height() - 3 * 20; // the labels' rows at the bottom
    QCOMPARE(pictures[0].copy(0, 0, pictures[0].width(), axis),
             pictures[1].copy(0, 0, pictures[1].width(), axis));
    QVERIFY(pictures[0] != pictures[1]);
}

void TestTrend::pictureIsTheCommandLines()
{
    // The window's saved picture and --plot's, drawn by the command line's picture module from the window's
    // CSV read back as a watch log, are the same image.
    HandClocks clocks;
    TrendHistory history;
    history.setClocks(clocks.clocks());
    Fill(history, clocks, 120);
    TrendWindow window(history, [] { return QStringLiteral("趋势"); });
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("trend.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QVERIFY(window.saveCsv(csv));
    QVERIFY(window.savePng(png));

    std::vector<TrendSample> logged;
    int skipped = 0;
    QString error;
    QVERIFY(WatchLog::readBack(
        csv, false, [&](const TrendSample& s) { logged.push_back(s); }, skipped, error));
    QCOMPARE(skipped, 0);

    const QString module =
        QFileInfo(QStringLiteral(KM_CLI_PATH)).absolutePath() + QStringLiteral("/" KM_PICTURE_MODULE);
    void* handle = CliPlatform::LoadModule(module, error);
    QVERIFY2(handle, qPrintable(error));
    const auto save = reinterpret_cast<KmPictureSave>(CliPlatform::ModuleEntry(handle, kPictureSaveSymbol));
    QVERIFY(save);
    const QString plotted = dir.filePath(QStringLiteral("plot.png"));
    const QSize size = TrendLook::kDefaultSize;
    const QString title = window.pictureTitle();
    const QString caption;
    QVERIFY(save(&logged, &size, &title, &caption, &plotted));

    const QImage fromWindow(png);
    QCOMPARE(fromWindow.size(), TrendLook::kDefaultSize);
    QCOMPARE(fromWindow.convertToFormat(QImage::Format_RGB32),
             QImage(plotted).convertToFormat(QImage::Format_RGB32));
    // The picture is the trend's: the three curves and the misses' marks in their colours.
    for (const QRgb colour :
         {TrendLook::kSeriesColours[0], TrendLook::kSeriesColours[2], TrendLook::kNoPortColour}) {
        bool found = false;
        for (int y = 0; y < fromWindow.height() && !found; y += 2)
            for (int x = 0; x < fromWindow.width() && !found; ++x)
                found = (fromWindow.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        QVERIFY2(found, qPrintable(QString::number(colour, 16)));
    }
}

void TestTrend::savedCsvIsTheWatchLog_data()
{
    QTest::addColumn<bool>("twoStations");
    QTest::newRow("one board: the watch's columns") << false;
    QTest::newRow("two boards: with the station column") << true;
}

void TestTrend::savedCsvIsTheWatchLog()
{
    QFETCH(bool, twoStations);
    HandClocks clocks;
    TrendHistory history;
    history.setClocks(clocks.clocks());
    Fill(history, clocks, 30, {1, 9600, 1});
    Fill(history, clocks, 10, {1, 9600, twoStations ? 2 : 1});
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("trend.csv"));
    QString error;
    QVERIFY2(history.saveCsv(csv, error), qPrintable(error));

    const QList<QByteArray> lines = Contents(csv).split('\n');
    QCOMPARE(QString::fromUtf8(lines.value(0)), WatchLog::header(twoStations));
    // A watch can go on appending to it.
    QCOMPARE(WatchLog::check(csv, WatchLog::Mode::Append, twoStations), QString());

    std::vector<TrendSample> logged;
    int skipped = 0;
    QVERIFY(WatchLog::readBack(
        csv, twoStations, [&](const TrendSample& s) { logged.push_back(s); }, skipped, error));
    QCOMPARE(skipped, 0);
    const std::vector<TrendSample>& kept = history.samples();
    QCOMPARE(logged.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        QCOMPARE(logged[i].time, kept[i].time);
        QCOMPARE(logged[i].status, kept[i].status);
        QCOMPARE(logged[i].station, twoStations ? kept[i].station : 0);
        if (kept[i].ok())
            for (int s = 0; s < TrendSample::kSeries; ++s)
                QCOMPARE(logged[i].values[std::size_t(s)], kept[i].values[std::size_t(s)]);
        // Every register of the reply, as the grid showed it.
        const QStringList row = QString::fromUtf8(lines.value(int(i) + 1)).split(QLatin1Char(','));
        QCOMPARE(row.mid(twoStations ? 2 : 1, 3),
                 kept[i].ok() ? history.texts(i) : (QStringList{"", "", ""}));
    }
}

void TestTrend::savesNeverLoseAFile_data()
{
    // Where the save goes, whether the user lets an existing file be replaced, and what is told.
    QTest::addColumn<QString>("where"); // "new", "existing", "folder", "no folder", "full", "read-only"
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("told");
    QTest::newRow("a new file") << "new" << false << true << "";
    QTest::newRow("an existing file kept") << "existing" << false << false << "";
    QTest::newRow("an existing file replaced") << "existing" << true << true << "";
    QTest::newRow("a folder") << "folder" << false << false << "这是一个文件夹";
#ifdef _WIN32
    // Windows words the reason its own way (and wine another): the message names the path it could not save.
    QTest::newRow("no such folder") << "no folder" << false << false << "无法保存到";
#else
    QTest::newRow("no such folder") << "no folder" << false << false << "No such file or directory";
#endif
    QTest::newRow("a full disk") << "full" << true << false << "No space left on device";
    QTest::newRow("a read-only folder") << "read-only" << true << false << "is not writable";
}

void TestTrend::savesNeverLoseAFile()
{
    QFETCH(QString, where);
    QFETCH(bool, replace);
    QFETCH(bool, written);
    QFETCH(QString, told);

    HandClocks clocks;
    TrendHistory history;
    history.setClocks(clocks.clocks());
    Fill(history, clocks, 3000);
    const std::vector<TrendSample> before = history.samples();
    QTemporaryDir dir;
    QString folder = dir.path();
    QString mounted;
#ifndef _WIN32
    const auto unmount = qScopeGuard([&mounted] {
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    });
#endif
    if (where == QLatin1String("full") || where == QLatin1String("read-only")) {
#ifdef _WIN32
        QSKIP("a small filesystem of its own is mounted only on Linux");
#else
        // A small filesystem of its own holding the earlier save: filled up, or made read-only.
        mounted = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mounted));
        if (::mount("tmpfs", QFile::encodeName(mounted).constData(), "tmpfs", 0, "size=64k") != 0) {
            mounted.clear();
            QSKIP("no tmpfs can be mounted here (not root)");
        }
        folder = mounted;
#endif
    }
    const QString stem = where == QLatin1String("folder")      ? QStringLiteral("a-folder")
                         : where == QLatin1String("no folder") ? QStringLiteral("gone/trend")
                                                               : QStringLiteral("trend");
    const QByteArray earlier("an earlier save\n");
    for (const char* suffix : {".csv", ".png"}) {
        const QString path = folder + QLatin1Char('/') + stem + QLatin1String(suffix);
        if (where == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (where != QLatin1String("new") && where != QLatin1String("folder") &&
            where != QLatin1String("no folder")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        }
    }
    if (where == QLatin1String("full")) {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, 'x')) > 0) {
        }
    }
#ifndef _WIN32
    if (where == QLatin1String("read-only"))
        QCOMPARE(::mount(nullptr, QFile::encodeName(mounted).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                         nullptr),
                 0);
#endif

    TrendWindow window(history, [] { return QStringLiteral("趋势"); });
    RecordedPrompts prompts;
    prompts.replace = replace;
    window.setPrompts(prompts.prompts());
    for (const char* suffix : {".csv", ".png"}) {
        const QString path = folder + QLatin1Char('/') + stem + QLatin1String(suffix);
        const bool existed = QFileInfo(path).isFile();
        prompts.told.clear();
        const bool saved = QString::fromLatin1(suffix) == QLatin1String(".csv") ? window.saveCsv(path)
                                                                                : window.savePng(path);
        QCOMPARE(saved, written);
        QCOMPARE(prompts.asked.isEmpty(), !existed);
        if (told.isEmpty()) {
            QVERIFY2(prompts.told.isEmpty(), qPrintable(prompts.told.join('\n')));
        } else {
            QCOMPARE(prompts.told.size(), 1);
            QVERIFY2(prompts.told[0].contains(told) &&
                         prompts.told[0].contains(QDir::toNativeSeparators(path)),
                     qPrintable(prompts.told[0]));
        }
        if (existed && !written)
            QCOMPARE(Contents(path), earlier);
        if (written && QLatin1String(suffix) == QLatin1String(".png"))
            QCOMPARE(QImage(path).size(), TrendLook::kDefaultSize);
        if (written && QLatin1String(suffix) == QLatin1String(".csv"))
            QCOMPARE(Contents(path).count('\n'), qsizetype(before.size() + 1));
        prompts.asked.clear();
    }
    // Nothing kept is lost, whatever the save did.
    QCOMPARE(history.samples().size(), before.size());
    QCOMPARE(Statuses(history.samples()), Statuses(before));
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("trend")).size() <= 2);
}

void TestTrend::opensFromTheGrid()
{
    // The window as the program builds it, on a port that is not there: nothing is sent.
    ToolWindow tool;
    tool.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.window.get()));
    TrendLink& trend = tool.window->trend();
    QVERIFY(!trend.window());
    for (int k = 0; k < 3; ++k)
        QCOMPARE(tool.ui().txtValue[std::size_t(k)]->toolTip(), QStringLiteral("双击查看趋势"));
    QVERIFY(tool.ui().txtValue[3]->toolTip().isEmpty());

    tool.state().CommNum = 4;
    tool.ui().txtStationID->setText(QStringLiteral("7"));
    QTest::mouseDClick(tool.ui().txtValue[0], Qt::LeftButton);
    QVERIFY(trend.window() && trend.window()->isVisible());
    QCOMPARE(trend.window()->windowTitle(), QStringLiteral("趋势 - COM4 设备地址 7"));
    // The grid box keeps its text and its own double-click.
    QCOMPARE(tool.ui().txtValue[0]->text(), QStringLiteral("0"));

    // Closed, the history goes on; opened again (Ctrl+T), it shows everything kept.
    trend.window()->close();
    QVERIFY(!trend.window()->isVisible());
    HandClocks clocks;
    trend.history().setClocks(clocks.clocks());
    trend.take({MeasurementNotice::Kind::Reading, Reply(7, "09E6198F01C2"), {}});
    clocks.advance(1000);
    trend.take({MeasurementNotice::Kind::Unanswered, {}, QStringLiteral("timeout")});
    QApplication::setActiveWindow(tool.window.get());
    QTest::keyClick(tool.window.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return trend.window()->isVisible(); }));
    QCOMPARE(trend.window()->findChild<QLabel*>(QStringLiteral("lblTrendCount"))->text(),
             QStringLiteral("已记录 2 个读数"));

    // On screen, half a minute later: the stale look's span from the miss to now, in the grid's own stale
    // colour.
    clocks.advance(30000);
    const QImage screen = trend.window()->chart()->grab().toImage();
    const QRgb stale = ReadingGround(ReadingLook::Stale).rgb() & 0xffffff;
    int stalePixels = 0;
    for (int y = screen.height() / 4; y < screen.height(); y += 4) // below the legend's mark
        for (int x = 0; x < screen.width(); ++x)
            stalePixels += (screen.pixel(x, y) & 0xffffff) == stale ? 1 : 0;
    QVERIFY(stalePixels > 0);

    // Paused, the chart keeps its moment while reads come on.
    TrendWindow* window = trend.window();
    clocks.advance(1000);
    window->setPaused(true);
    const TrendChart::Shown frozen = window->chart()->shown();
    clocks.advance(1000);
    trend.take({MeasurementNotice::Kind::Reading, Reply(7, "09E6198F01C2"), {}});
    QCOMPARE(trend.history().samples().size(), std::size_t(3));
    QCOMPARE(window->chart()->shown().last, frozen.last);
    QCOMPARE(window->chart()->shown().view.to, frozen.view.to);
    window->setPaused(false);
    QCOMPARE(window->chart()->shown().last, std::size_t(3));
    // The spans: the last minute, ten, sixty, or everything.
    window->setSpanIndex(3);
    QCOMPARE(window->chart()->spanMs(), qint64(0));
    window->setSpanIndex(0);
    QCOMPARE(window->chart()->spanMs(), qint64(60 * 1000));
    // Repainted at every reading over the last minutes; over an hour only as often as a pixel column
    // passes, at most every ten seconds.
    QCOMPARE(window->chart()->repaintGapMs(), qint64(1000));
    window->setSpanIndex(2);
    QVERIFY(window->chart()->repaintGapMs() > 1000 && window->chart()->repaintGapMs() <= 10000);
    QCOMPARE(tool.messages.size(), 0);
}

void TestTrend::followsTheSimulatorAndShowsItsAbsence()
{
    // Polling the simulator: the trend takes every reply the grid shows, with the grid's own texts; the
    // simulator gone, the reads that fail are gaps; back again, the curve goes on.
#ifdef _WIN32
    QSKIP("the simulator is reached through a pseudo-terminal, which Windows has not");
#else
    ToolOnSim tool{{QStringLiteral("--no-pacing")}};
    QVERIFY(tool.start());
    TrendLink& trend = tool.window->trend();
    tool.ui().txtStationID->setText(QStringLiteral("1"));
    tool.ui().txtTimerSet->setText(QStringLiteral("50"));
    tool.click(QStringLiteral("cmdOneM"));
    const auto answered = [&] {
        int n = 0;
        for (const TrendSample& sample : trend.history().samples())
            n += sample.ok() ? 1 : 0;
        return n;
    };
    const bool enough = WaitFor([&] { return answered() >= 3; }, 10000);
    QVERIFY2(enough, qPrintable(tool.messageTexts().join('\n') +
                                QString::number(trend.history().samples().size()) + tool.simLog()));
    QVERIFY(tool.waitForIdle());
    QCOMPARE(trend.history().latestText(0, trend.history().samples().size()), tool.ui().txtValue[0]->text());
    QCOMPARE(trend.history().latestText(2, trend.history().samples().size()), tool.ui().txtValue[2]->text());
    tool.board.stop();
    const std::size_t before = trend.history().samples().size();
    QVERIFY(WaitFor([&] { return !trend.history().samples().back().ok(); }, 10000));
    QVERIFY(trend.history().samples().size() > before);
    QVERIFY(std::isnan(trend.history().samples().back().values[0]));
    tool.click(QStringLiteral("cmdStopOnce"));
#endif
}

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
