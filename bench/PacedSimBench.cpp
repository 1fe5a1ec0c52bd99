#include "PacedSimBench.h"

#include "SealedFrame.h"

#include "BenchBoard.h"
#include "ToolOnSim.h"
#include "board/BoardMap.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <modbus/modbus.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A whole 19-register reply (43 bytes) whose CRC is right.
bool WholeGoodReply(const QByteArray& reply)
{
    return reply.size() == 43 && HasGoodCrc(reply);
}

SimLineCounts CountLine(const QString& log)
{
    SimLineCounts c;
    c.taken = log.count(QStringLiteral("<-"));
    c.answered = log.count(QStringLiteral("->"));
    c.badCrc = log.count(QStringLiteral("(bad CRC, ignored)"));
    c.garbage = log.count(QStringLiteral("garbage, ignored"));
    return c;
}

QStringList Grid(ToolOnSim& tool)
{
    QStringList grid;
    for (int k = 0; k < 19; ++k)
        grid << tool.ui().txtValue[std::size_t(k)]->text();
    return grid;
}

// Lets the simulator's log catch up: its stderr is read by the event loop.
void DrainLog(ToolOnSim& tool)
{
    QTest::qWait(300);
    tool.board.drain(100);
    QCoreApplication::processEvents();
}

} // namespace

void RunEventLoopFor(int milliseconds)
{
    // Not QTest::qWait: it sleeps up to 10 ms between turns of the loop, which would delay every reply
    // and every queued tick by that much, as the tool's own event loop never does.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

PacedSimResult MeasurePacedSim(int baud, int seconds, int intervalMs)
{
    PacedSimResult r;
    r.baud = baud;
    // A paced board whose readings move every 10 ms: every reply differs, so a grid torn from two
    // replies, or decoded from a garbled one, would show.
    ToolOnSim tool({QStringLiteral("--drift-interval-ms"), QStringLiteral("10"), QStringLiteral("--baud"),
                    QString::number(baud)});
    if (!tool.start()) {
        r.failure = QStringLiteral("the simulator did not start, or COM1 did not open on its line");
        return r;
    }
    const int index = tool.ui().Combo2->findText(QString::number(baud));
    if (index < 0) {
        r.failure = QStringLiteral("no such rate in the window's list");
        return r;
    }
    tool.ui().Combo2->setCurrentIndex(index);
    tool.window->context().Combo2_Click();
    if (!tool.comm.PortOpen()) {
        r.failure = QStringLiteral("COM1 closed on the change of rate");
        return r;
    }
    tool.window->show();
    r.started = true;

    // ------------------------------------------------------------------------------ the window polling
    // Connected after the window's own reply handler: runs once the reply is judged and shown. A good
    // verdict on a read turns the lamp green with the exchange ended; it is counted once per read.
    int countedRead = 0;
    std::int64_t lastSend = 0;
    std::int64_t lastGood = 0;
    QStringList trusted = Grid(tool); // the grid as last seen decoded from a good reply
    QObject::connect(&tool.comm, &SerialComponent::OnComm, tool.window.get(), [&] {
        const int read = tool.ui().lblCounter->text().toInt();
        const bool good = tool.window->lampShown() == LampColour::Green && tool.state().CmdType == ctMeasure &&
                          !tool.window->exchange().outstanding() && read != countedRead;
        if (!good) {
            // No good verdict now: the grid must not have moved.
            if (Grid(tool) != trusted)
                ++r.badDecoded;
            trusted = Grid(tool);
            return;
        }
        countedRead = read;
        const QByteArray reply = QByteArray::fromHex(tool.ui().txtState->toPlainText().toLatin1());
        bool shownRight = WholeGoodReply(reply);
        for (int k = 0; shownRight && k < 19; ++k) {
            const int raw = quint8(reply[3 + 2 * k]) << 8 | quint8(reply[4 + 2 * k]);
            shownRight = tool.ui().txtValue[std::size_t(k)]->text() == board::DecodeRegister(k, raw);
        }
        if (!shownRight)
            ++r.badDecoded;
        else
            ++r.toolReplies;
        lastGood = NowNs();
        if (lastSend > 0)
            r.exchange.push_back(double(lastGood - lastSend) / 1e6);
        trusted = Grid(tool);
    });
    // Each read empties the reply echo just before its request goes out (the request echo keeps its text
    // from poll to poll, so it tells nothing). A read after one that got no byte at all finds the echo
    // empty already and is not stamped; the deadline counted that one as a miss.
    QObject::connect(tool.ui().txtState, &QPlainTextEdit::textChanged, tool.window.get(), [&] {
        if (!tool.ui().txtState->toPlainText().isEmpty())
            return;
        lastSend = NowNs();
        if (lastGood > 0)
            r.idle.push_back(double(lastSend - lastGood) / 1e6);
    });
    QObject::connect(&tool.window->exchange(), &LineExchange::decided, tool.window.get(), [&] {
        const km::Heard heard = tool.window->exchange().outcome().heard;
        if (heard == km::Heard::Timeout || heard == km::Heard::Torn)
            ++r.toolMisses;
    });

    tool.ui().txtTimerSet->setText(QString::number(intervalMs));
    const int logBefore = int(tool.simLog().size());
    QElapsedTimer clock;
    clock.start();
    tool.click(QStringLiteral("cmdOneM"));
    RunEventLoopFor(seconds * 1000);
    tool.click(QStringLiteral("cmdStopOnce"));
    // The read on the line when polling stopped is still judged; it belongs to the run.
    tool.waitForIdle(5000);
    r.toolSeconds = double(clock.nsecsElapsed()) / 1e9;
    r.toolRequests = tool.ui().lblCounter->text().toInt() - 1;
    r.messages = int(tool.messages.size());
    DrainLog(tool);
    const int logBetween = int(tool.simLog().size());
    r.toolLine = CountLine(tool.simLog().mid(logBefore, logBetween - logBefore));

    // The line is the master's now.
    tool.comm.setPortOpen(false);
    tool.window->hide();

    // --------------------------------------------------------------------- the libmodbus master
    modbus_t* ctx = modbus_new_rtu(tool.board.pty().toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        r.failure = QStringLiteral("libmodbus could not open %1: %2 (simulator %3; log tail: %4)")
                        .arg(tool.board.pty(), QString::fromLocal8Bit(modbus_strerror(errno)),
                             tool.board.isRunning() ? QStringLiteral("running") : QStringLiteral("gone"),
                             tool.simLog().right(300));
        if (ctx != nullptr)
            modbus_free(ctx);
        return r;
    }
    std::atomic<bool> done {false};
    int reads = 0;
    int errors = 0;
    double masterSeconds = 0;
    // On a thread of its own: the reads block, and the event loop must keep reading the simulator's log
    // (a full pipe would stall the simulator).
    std::thread master([&] {
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(seconds);
        std::array<std::uint16_t, 19> registers {};
        while (std::chrono::steady_clock::now() < end) {
            if (modbus_read_registers(ctx, 0, 19, registers.data()) == 19)
                ++reads;
            else
                ++errors;
        }
        masterSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        done = true;
    });
    while (!done)
        QTest::qWait(20);
    master.join();
    modbus_close(ctx);
    modbus_free(ctx);
    r.masterReads = reads;
    r.masterErrors = errors;
    r.masterSeconds = masterSeconds;
    DrainLog(tool);
    r.masterLine = CountLine(tool.simLog().mid(logBetween));
    return r;
}
