// What the line shows is what the board sent for that request: on a real pseudo-terminal, a board that
// splits a correct reply gets every reply taken whole, and a board that answers after the deadline never
// has its answer taken for the next request's, in the window and in the command line.

#include "CliRun.h"
#include "Pty.h"
#include "SealedFrame.h"
#include "ToolOnPty.h"
#include "ToolOnSim.h"
#include "window/ReadingLook.h"
#include "window/StationMessage.h"
#include "protocol/RequestFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One write of the board, after a pause.
struct Piece {
    std::chrono::microseconds before;
    QByteArray bytes;
};
// The board's answer to the n-th request (counted from 1).
using Script = std::function<std::vector<Piece>(const QByteArray& request, int n)>;

void Pause(std::chrono::microseconds t)
{
    // Sub-millisecond gaps are spun: a sleep would round them up to the scheduler's tick.
    if (t >= 2ms) {
        std::this_thread::sleep_for(t);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// A board played by a thread on the pty's master: it takes 8-byte requests and writes each answer as
// the script says, piece by piece.
class ScriptedBoard
{
public:
    ScriptedBoard(int masterFd, Script script) : m_fd(masterFd), m_script(std::move(script)) {}
    ~ScriptedBoard() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int requests() const { return m_requests; }

private:
    void run()
    {
        QByteArray pending;
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            char chunk[64];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            pending.append(chunk, int(n));
            while (pending.size() >= 8 && !m_stop) {
                const QByteArray request = pending.left(8);
                pending.remove(0, 8);
                for (const Piece& piece : m_script(request, ++m_requests)) {
                    Pause(piece.before);
                    if (::write(m_fd, piece.bytes.constData(), size_t(piece.bytes.size())) < 0)
                        return;
                }
            }
        }
    }

    int m_fd;
    Script m_script;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// Station 1's answer to a register read, register 0 holding `first` and the others zero.
QByteArray ReadReply(const QByteArray& request, int first)
{
    const int count = quint8(request[5]);
    QByteArray body = QByteArray::fromHex("0103");
    body.append(char(2 * count));
    for (int j = 0; j < count; ++j) {
        const int raw = j == 0 ? first : 0;
        body.append(char(raw >> 8));
        body.append(char(raw & 0xFF));
    }
    return Sealed(body);
}

// Station 1's answer to the address query (station 250): 7 bytes.
QByteArray AddressReply() { return Sealed("0103020001"); }

// Runs the event loop until `done` holds or `timeoutMs` passed. Between events it sleeps in the event
// loop instead of spinning (a spinning test starves the other tests of a loaded machine); a light wake
// lets it see what the board's thread changed without an event of the window's, and that the line's
// frame silence is over, which ends by itself without one.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The temperature text the grid shows for register 0 = n: "0.01" for the first request.
QString Hundredths(int n) { return QString::number(n / 100.0, 'f', 2); }

QStringList CsvStatuses(const QString& path, QStringList* temperatures = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statuses;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> cells = lines[i].split(',');
        statuses << QString::fromUtf8(cells.last());
        if (temperatures)
            *temperatures << QString::fromUtf8(cells.value(1));
    }
    return statuses;
}

// The late boards of these tests answer between the deadline and the end of the line's hold after it,
// so each exchange waits out a deadline and a hold: the window gives the board 80 ms here, which keeps
// the answers placed halfway 40 ms from either end.
constexpr std::chrono::milliseconds kLateAllowance{80};

// The window's deadline for a read of the 19 registers at `baud`, with that allowance.
int WindowDeadlineMs(int baud)
{
    return int(std::chrono::ceil<std::chrono::milliseconds>(km::ReplyDeadline(baud, 8, 43, kLateAllowance)).count());
}

// A late answer is kept out of the next request when it comes after the deadline but before the line
// has been silent for the board's allowance: halfway, it has half the allowance of margin either way.
constexpr int kHalfAllowanceMs = int(kLateAllowance.count()) / 2;

// A board that answers halfway into the window's hold after its deadline at 9600 baud: late there, and
// in time at 2400 baud, whose deadline counts 181 ms more of wire time.
int WindowLateMs() { return WindowDeadlineMs(9600) + kHalfAllowanceMs; }

// The command line's board answers 137 ms after each request: at 38400 baud that is 40 ms past the
// deadline of --timeout 80ms (97 ms) and 40 ms before the line's hold ends (177 ms); within the deadline
// of --timeout 250ms (267 ms).
constexpr int kCliLateMs = 137;

} // namespace

class TestLineTruth : public QObject
{
    Q_OBJECT

private slots:
    void splitRepliesAreTakenWhole_data();
    void splitRepliesAreTakenWhole();
    void cliSplitRepliesAreTakenWhole_data();
    void cliSplitRepliesAreTakenWhole();
    void windowNeverTakesALateReplyForTheNext_data();
    void windowNeverTakesALateReplyForTheNext();
    void cliNeverTakesALateReplyForTheNext_data();
    void cliNeverTakesALateReplyForTheNext();
    void lostLineIsShownAtOnce_data();
    void lostLineIsShownAtOnce();
    void lateReplyInPiecesIsShownWhole_data();
    void lateReplyInPiecesIsShownWhole();
    void lateReplyIsShownWithAllThatCame_data();
    void lateReplyIsShownWithAllThatCame();
    void messageBoxesNeverStack_data();
    void messageBoxesNeverStack();
    void messagesMeetingABoxFollowIt();
    void cliRespectsALiveLock();
};

void TestLineTruth::splitRepliesAreTakenWhole_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("head"); // bytes before the gap
    QTest::addColumn<int>("gapUs");
    // A 43-byte read reply as 5 bytes and the rest; the 7-byte address reply across the configuration
    // requests' 6-byte receive threshold.
    for (const int gap : {0, 20, 80, 200, 500}) {
        QTest::addRow("read, 5 + 38, %d us", gap) << "comDoOnce" << 5 << gap;
        QTest::addRow("address, 6 + 1, %d us", gap) << "cmdReadAdd" << 6 << gap;
    }
}

void TestLineTruth::splitRepliesAreTakenWhole()
{
    QFETCH(QString, button);
    QFETCH(int, head);
    QFETCH(int, gapUs);
    constexpr int kExchanges = 200;

    ToolOnPty tool(0);
    ScriptedBoard board(tool.pty.masterFd(), [&](const QByteArray& request, int n) {
        const QByteArray reply = quint8(request[0]) == 250 ? AddressReply() : ReadReply(request, n);
        return std::vector<Piece>{{0us, reply.left(head)}, {std::chrono::microseconds(gapUs), reply.mid(head)}};
    });
    board.start();
    QVERIFY(tool.start());
    // At 38400 baud the silence that ends each exchange is the shortest the line has: the gaps played
    // here are shorter still, and the 200 exchanges take half the time they would at 9600.
    Controls& ui = tool.ui();
    ui.Combo2->setCurrentIndex(ui.Combo2->findText(QStringLiteral("38400")));
    tool.window->context().Combo2_Click();
    QVERIFY(tool.comm.PortOpen());

    int torn = 0;
    for (int i = 1; i <= kExchanges; ++i) {
        tool.click(button);
        QVERIFY(RunUntil([&] { return tool.window->exchange().idle() && board.requests() == i; }));
        if (!tool.window->exchange().outcome().ok())
            ++torn;
    }
    QCOMPARE(torn, 0);
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
}

void TestLineTruth::cliSplitRepliesAreTakenWhole_data()
{
    QTest::addColumn<int>("gapUs");
    for (const int gap : {0, 80, 300})
        QTest::addRow("5 + 38, %d us", gap) << gap;
}

void TestLineTruth::cliSplitRepliesAreTakenWhole()
{
    QFETCH(int, gapUs);
    PtyPair pty;
    QVERIFY(pty.isValid() && !CliRun::programPath().isEmpty());
    ScriptedBoard board(pty.masterFd(), [&](const QByteArray& request, int n) {
        const QByteArray reply = ReadReply(request, n);
        return std::vector<Piece>{{0us, reply.left(5)}, {std::chrono::microseconds(gapUs), reply.mid(5)}};
    });
    board.start();
    const CliRun run = CliRun::run(
        {"watch", "--port", pty.slavePath(), "--baud", "38400", "--interval", "0", "--count", "300"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(QStringLiteral("polls 300: 300 replies, 0 misses")), qPrintable(run.out));
}

void TestLineTruth::windowNeverTakesALateReplyForTheNext_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("covered"); // the deadline at that rate covers the board's pause
    QTest::newRow("9600: every reply after the deadline") << "9600" << false;
    QTest::newRow("2400: the slower wire's deadline covers every reply") << "2400" << true;
}

void TestLineTruth::windowNeverTakesALateReplyForTheNext()
{
    QFETCH(QString, baud);
    QFETCH(bool, covered);
    constexpr int kPolls = 4;

    ToolOnPty tool(0);
    tool.window->exchange().setBoardTurnaround(kLateAllowance);
    // The board answers each read between the two rates' deadlines, with the request's number in
    // register 0.
    const int lateMs = WindowLateMs();
    ScriptedBoard board(tool.pty.masterFd(), [lateMs](const QByteArray& request, int n) {
        return std::vector<Piece>{{std::chrono::milliseconds(lateMs), ReadReply(request, n)}};
    });
    board.start();
    QVERIFY(tool.start());
    Controls& ui = tool.ui();
    ui.Combo2->setCurrentIndex(ui.Combo2->findText(baud));
    tool.window->context().Combo2_Click();
    QVERIFY(tool.comm.PortOpen());

    // Every reading the grid takes is set black by a good reply: it must be the reading of the request
    // the board has last been sent.
    QStringList shown, expected;
    QObject::connect(ui.txtValue[0], &QLineEdit::textChanged, [&](const QString& text) {
        shown << text;
        expected << Hundredths(board.requests());
    });
    QStringList echoes;
    QObject::connect(ui.txtState, &QPlainTextEdit::textChanged, [&] { echoes << ui.txtState->toPlainText(); });

    ui.txtTimerSet->setText(QStringLiteral("50"));
    tool.click(QStringLiteral("cmdOneM"));
    QVERIFY(RunUntil([&] { return board.requests() > kPolls; }, 30000));
    tool.click(QStringLiteral("cmdStopOnce"));
    QVERIFY(tool.waitForIdle(5000));

    QCOMPARE(shown, expected);
    if (covered) {
        QCOMPARE(shown.size(), board.requests());
        QCOMPARE(tool.window->lampShown(), LampColour::Green);
    } else {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(' ')));
        // The late replies were shown in the receive box all the same.
        const QString late = QString::fromStdString(km::ReplyEcho(
            reinterpret_cast<const std::uint8_t*>(ReadReply(QByteArray::fromHex("0103000000130407"), 1).constData()),
            43));
        QVERIFY2(echoes.contains(late), qPrintable(echoes.join('\n')));
        QCOMPARE(tool.window->lampShown(), LampColour::Red);
    }
}

void TestLineTruth::cliNeverTakesALateReplyForTheNext_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<bool>("covered");
    QTest::newRow("--timeout 80ms: every reply late") << "80ms" << false;
    QTest::newRow("--timeout 250ms: every reply in time") << "250ms" << true;
}

void TestLineTruth::cliNeverTakesALateReplyForTheNext()
{
    QFETCH(QString, timeout);
    QFETCH(bool, covered);
    constexpr int kPolls = 4;

    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(pty.isValid() && dir.isValid() && !CliRun::programPath().isEmpty());
    ScriptedBoard board(pty.masterFd(), [](const QByteArray& request, int n) {
        return std::vector<Piece>{{std::chrono::milliseconds(kCliLateMs), ReadReply(request, n)}};
    });
    board.start();
    const QString csv = dir.filePath(QStringLiteral("watch.csv"));
    const CliRun run = CliRun::run({"watch", "--port", pty.slavePath(), "--baud", "38400", "--interval", "0",
                                    "--count", QString::number(kPolls), "--timeout", timeout, "--csv", csv});
    QStringList temperatures;
    const QStringList statuses = CsvStatuses(csv, &temperatures);
    QCOMPARE(statuses.size(), kPolls);
    QCOMPARE(board.requests(), kPolls);
    if (covered) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(statuses, QStringList(kPolls, QStringLiteral("ok")));
        for (int i = 0; i < kPolls; ++i)
            QCOMPARE(temperatures[i], Hundredths(i + 1));
    } else {
        QCOMPARE(statuses, QStringList(kPolls, QStringLiteral("late")));
        QCOMPARE(temperatures, QStringList(kPolls, QString()));
        QVERIFY2(run.err.contains(QRegularExpression(
                     QStringLiteral("the board answered 1[3-7]\\d ms after the request, \\d+ ms past its 97 ms "
                                    "deadline: raise --timeout"))),
                 qPrintable(run.err));
    }
}

void TestLineTruth::lostLineIsShownAtOnce_data()
{
    QTest::addColumn<bool>("simulator");
    QTest::newRow("adapter pulled") << false;
    QTest::newRow("simulator killed") << true;
}

void TestLineTruth::lostLineIsShownAtOnce()
{
    QFETCH(bool, simulator);
    std::unique_ptr<ToolOnPty> onPty;
    std::unique_ptr<ToolOnSim> onSim;
    ToolWindow* tool = nullptr;
    if (simulator) {
        onSim = std::make_unique<ToolOnSim>();
        QVERIFY(onSim->start());
        tool = onSim.get();
    } else {
        onPty = std::make_unique<ToolOnPty>(1);
        QVERIFY(onPty->start());
        tool = onPty.get();
    }
    Controls& ui = tool->ui();
    auto gridStale = [&] {
        for (QLineEdit* box : ui.txtValue)
            if (ReadingLookOf(box) != ReadingLook::Stale)
                return false;
        return true;
    };
    // What the technician sees while the box is up.
    QList<LampColour> lampAtBox;
    QList<bool> staleAtBox;
    tool->onMessage = [&](const UserMessage&) {
        lampAtBox << tool->window->lampShown();
        staleAtBox << gridStale();
    };

    ui.txtTimerSet->setText(QStringLiteral("50"));
    tool->click(QStringLiteral("cmdOneM"));
    QVERIFY(RunUntil([&] { return ui.lblCounter->text().toInt() >= 3 && tool->window->lampShown() == LampColour::Green; }));
    QCOMPARE(ReadingLookOf(ui.txtValue[0]), ReadingLook::Current);

    if (simulator) {
        onSim->board.stop();
    } else {
        onPty->board->stop();
        onPty->pty.closeMaster();
    }
    QVERIFY(RunUntil([&] { return !tool->comm.PortOpen(); }));
    // At once: no tick has had to show its box for the loss to be seen.
    QCOMPARE(tool->window->lampShown(), LampColour::Red);
    QVERIFY(gridStale());
    QVERIFY(RunUntil([&] { return !tool->messages.isEmpty(); }));
    QCOMPARE(tool->messageTexts(), QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QCOMPARE(lampAtBox, QList<LampColour>{LampColour::Red});
    QCOMPARE(staleAtBox, QList<bool>{true});
    QVERIFY(!tool->state().PollEnabled);
}

void TestLineTruth::lateReplyInPiecesIsShownWhole_data()
{
    QTest::addColumn<int>("firstMs");  // when the first piece comes
    QTest::addColumn<int>("secondMs"); // the pause before the second piece
    const int deadline = WindowDeadlineMs(9600);
    QTest::newRow("three pieces, all after the deadline") << deadline + kHalfAllowanceMs << 20;
    // Below the receive threshold the pieces in time raise no event: the deadline takes them, and the
    // late rest is the reply's one event. It comes halfway into the line's hold.
    QTest::newRow("the first piece in time, the last late") << deadline - 100 << 100 + kHalfAllowanceMs;
}

void TestLineTruth::lateReplyInPiecesIsShownWhole()
{
    QFETCH(int, firstMs);
    QFETCH(int, secondMs);
    ToolOnPty tool(0);
    tool.window->exchange().setBoardTurnaround(kLateAllowance);
    // 43 bytes as 15 + 15 + 13.
    ScriptedBoard board(tool.pty.masterFd(), [&](const QByteArray& request, int n) {
        const QByteArray reply = ReadReply(request, n);
        return std::vector<Piece>{{std::chrono::milliseconds(firstMs), reply.left(15)},
                                  {std::chrono::milliseconds(secondMs), reply.mid(15, 15)},
                                  {20ms, reply.mid(30)}};
    });
    board.start();
    QVERIFY(tool.start());
    Controls& ui = tool.ui();
    const int before = ui.lblErrCounter->text().toInt();
    tool.click(QStringLiteral("comDoOnce"));
    const QString whole = QString::fromStdString(km::ReplyEcho(
        reinterpret_cast<const std::uint8_t*>(ReadReply(QByteArray::fromHex("0103000000130407"), 1).constData()), 43));
    // The line is free again once it has been silent after the last piece.
    QVERIFY(RunUntil([&] { return board.requests() == 1 && tool.window->exchange().idle(); }));
    QCOMPARE(ui.txtState->toPlainText(), whole);
    QCOMPARE(ui.lblErrCounter->text().toInt() - before, 1);
    // Late, it was shown and used for nothing.
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QCOMPARE(ReadingLookOf(ui.txtValue[0]), ReadingLook::Stale);
}

void TestLineTruth::lateReplyIsShownWithAllThatCame_data()
{
    QTest::addColumn<bool>("echo");    // the adapter echoes the request at once
    QTest::addColumn<int>("pieces");   // the late reply in this many pieces, 40 ms apart, from 20 ms past the deadline
    // The hold ends at the latest one allowance and one deadline after the deadline (217 ms); the pieces
    // keep coming until 260 ms after it, each half the allowance after the one before.
    QTest::newRow("in pieces past the hold's bound") << false << 7;
    // The echo comes in time, below the receive threshold; the answer comes late, within the hold.
    QTest::newRow("on an echoing line: the echo, then the late answer") << true << 1;
}

void TestLineTruth::lateReplyIsShownWithAllThatCame()
{
    QFETCH(bool, echo);
    QFETCH(int, pieces);
    ToolOnPty tool(0);
    tool.window->exchange().setBoardTurnaround(kLateAllowance);
    const QByteArray request = QByteArray::fromHex("0103000000130407");
    const QByteArray reply = ReadReply(request, 1);
    ScriptedBoard board(tool.pty.masterFd(), [&](const QByteArray& asked, int n) {
        std::vector<Piece> script;
        if (echo)
            script.push_back({0us, asked});
        const QByteArray answer = ReadReply(asked, n);
        const int size = int((answer.size() + pieces - 1) / pieces);
        for (int i = 0; i < pieces; ++i)
            script.push_back({i == 0 ? std::chrono::microseconds(std::chrono::milliseconds(WindowDeadlineMs(9600) + 20))
                                     : std::chrono::microseconds(40ms),
                              answer.mid(i * size, size)});
        return script;
    });
    board.start();
    QVERIFY(tool.start());
    Controls& ui = tool.ui();
    const int before = ui.lblErrCounter->text().toInt();
    tool.click(QStringLiteral("comDoOnce"));
    // Every byte taken, once, in order: the echo, then the late reply, all of it.
    const QByteArray all = (echo ? request : QByteArray()) + reply;
    const QString whole = QString::fromStdString(
        km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(all.constData()), std::size_t(all.size())));
    QVERIFY2(RunUntil([&] { return ui.txtState->toPlainText() == whole; }), qPrintable(ui.txtState->toPlainText()));
    QVERIFY(RunUntil([&] { return tool.window->exchange().idle(); }));
    QCOMPARE(ui.txtState->toPlainText(), whole);
    // The late reply is one receive event however many pieces it came in; the echo alone raised none.
    QCOMPARE(ui.lblErrCounter->text().toInt() - before, 1);
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QCOMPARE(ReadingLookOf(ui.txtValue[0]), ReadingLook::Stale);
}

void TestLineTruth::messageBoxesNeverStack_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("open fails while polling, then the next tick's read")
        << "open" << QStringList{"串口已打开或被占用！", "打开串口出错，请确定串口是否已被占用"};
    QTest::newRow("interval refused while polling, then a refused tick")
        << "interval" << QStringList{"你输入的定时时长格式有误，应该为数字，值范围为100-60000!", kStationMessage};
}

void TestLineTruth::messageBoxesNeverStack()
{
    QFETCH(QString, path);
    QFETCH(QStringList, texts);
    ToolOnPty tool(1);
    QVERIFY(tool.start());
    Controls& ui = tool.ui();
    ui.txtTimerSet->setText(QStringLiteral("50"));
    tool.click(QStringLiteral("cmdOneM"));
    QVERIFY(RunUntil([&] { return ui.lblCounter->text().toInt() >= 3; }));

    // Each box stays up for four polling intervals; its event loop serves the timers meanwhile, as a
    // modal box's does.
    int open = 0, most = 0;
    tool.onMessage = [&](const UserMessage&) {
        most = std::max(most, ++open);
        int ticks = 0;
        QTimer reading;
        QObject::connect(&reading, &QTimer::timeout, [&] { ++ticks; });
        reading.start(50);
        RunUntil([&] { return ticks >= 4; });
        --open;
    };
    if (path == QLatin1String("open")) {
        tool.links.link(1, QStringLiteral("/nonexistent/ttyKM")); // the adapter is gone: the reopen fails
        tool.click(QStringLiteral("cmdCom"));
    } else {
        ui.txtStationID->clear();
        ui.txtTimerSet->setText(QStringLiteral("abc"));
        tool.click(QStringLiteral("cmdOneM"));
    }
    QVERIFY(RunUntil([&] { return tool.messages.size() >= 2; }));
    QCOMPARE(most, 1);
    QCOMPARE(tool.messageTexts(), texts);
    QVERIFY(RunUntil([&] { return open == 0; }));
}

void TestLineTruth::messagesMeetingABoxFollowIt()
{
    // Two commands wait for the board's answer; a box opens meanwhile, and while it is up the answer comes
    // and the two run and refuse. Their boxes follow it, one at a time, in the order they were pressed.
    ToolOnPty tool(0);
    ScriptedBoard board(tool.pty.masterFd(), [](const QByteArray& request, int n) {
        return std::vector<Piece>{{50ms, ReadReply(request, n)}};
    });
    board.start();
    QVERIFY(tool.start());
    Controls& ui = tool.ui();
    int open = 0, most = 0;
    tool.onMessage = [&](const UserMessage&) {
        most = std::max(most, ++open);
        if (tool.messages.size() == 1)
            RunUntil([&] {
                return tool.window->exchange().idle() && !tool.window->exchange().isQueued(QStringLiteral("cmdSet(0)"));
            });
        --open;
    };
    // A read of one register: its answer leaves the parameter fields as they are typed.
    ui.txtDataLength->setText(QStringLiteral("1"));
    tool.click(QStringLiteral("comDoOnce"));
    QVERIFY(!tool.window->exchange().idle());
    ui.txtSetID[1]->setText(QStringLiteral("abc"));
    tool.click(QStringLiteral("cmdChangeID"));
    ui.txtValue[5]->setText(QStringLiteral("x1"));
    tool.click(QStringLiteral("cmdSet(0)"));
    QVERIFY(tool.window->exchange().isQueued(QStringLiteral("cmdChangeID")));
    ui.txtTimerSet->setText(QStringLiteral("abc"));
    tool.click(QStringLiteral("cmdOneM"));
    const QStringList expected{QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"),
                               QStringLiteral("你输入的目标设备地址格式有误!"),
                               QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！")};
    QCOMPARE(tool.messageTexts().join('|'), expected.join('|'));
    QCOMPARE(most, 1);
    QCOMPARE(board.requests(), 1); // the refused commands sent nothing
}

void TestLineTruth::cliRespectsALiveLock()
{
    // In the system's own lock folder, as another serial program leaves it while it holds the tty.
    PtyPair pty;
    QVERIFY(pty.isValid() && !CliRun::programPath().isEmpty());
    LiveLock held(pty.slavePath());
    if (!held.isValid())
        QSKIP("cannot write in /run/lock");
    const CliRun run = CliRun::run({"read", "--port", pty.slavePath()});
    QVERIFY2(run.exitCode != 0, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("held by another program (sleep, PID %1, which locked it)").arg(held.holder())),
             qPrintable(run.err));
    QFile file(held.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), held.content());
    QCOMPARE(pty.pendingForSlave(), 0);
    QVERIFY(pty.drainMaster(50, 200).isEmpty()); // nothing was sent
}

QTEST_MAIN(TestLineTruth)
#include "tst_linetruth.moc"
