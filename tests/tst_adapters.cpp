// Adapters and converters as they really are: an RS-485 adapter that echoes every request, a converter
// that sends a reply twice or far too late, a bad frame whose tail is still coming, a Modbus TCP gateway
// whose stream goes out of step, and a line that babbles megabytes. The window and the command line must
// take each board's answer for its own request and nothing else, and say what came in bounded words.

#include "CliOutput.h"
#include "CliRun.h"
#include "SealedFrame.h"
#include "Pty.h"
#include "SimBoard.h"
#include "ToolOnSim.h"
#include "window/UserMessage.h"
#include "line/LineExchange.h"
#include "protocol/ExchangeEngine.h"
#include "protocol/RequestFrame.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(LampColour)

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One piece a peer sends: `after` the request it answers came in, or, with `withNext`, after the next
// request came in (a copy a converter sends again, or a reply held back past the next request).
struct Send {
    std::chrono::microseconds after;
    QByteArray bytes;
    bool withNext = false;
};
// What the peer sends for the n-th request (counted from 1 over all connections).
using PeerScript = std::function<std::vector<Send>(const QByteArray& request, int n)>;

// A converter on a thread of its own: a transparent one (RTU frames of 8 bytes) or a Modbus TCP gateway
// (requests of 12 bytes), answering as its script says. A new connection takes over from the old one.
class ScriptedPeer
{
public:
    ScriptedPeer(bool mbap, PeerScript script) : m_mbap(mbap), m_script(std::move(script))
    {
        m_listen = ListenOnLoopback(4, m_port);
        if (m_listen >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    bool isValid() const { return m_port != 0; }
    QString url() const { return QStringLiteral("%1://127.0.0.1:%2").arg(m_mbap ? "tcp" : "rtu-tcp").arg(m_port); }
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }

private:
    struct Due {
        Clock::time_point at;
        QByteArray bytes;
    };

    void serve()
    {
        int client = -1;
        QByteArray pending;
        std::vector<Due> due;
        std::vector<Send> withNext;
        const int requestSize = m_mbap ? 12 : 8;
        while (!m_stop) {
            int wait = 20;
            const Clock::time_point now = Clock::now();
            for (const Due& d : due)
                wait = std::min<int>(wait, int(std::max<long long>(
                                               0, std::chrono::duration_cast<std::chrono::milliseconds>(d.at - now)
                                                      .count())));
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {client, POLLIN, 0}};
            ::poll(fds, client >= 0 ? 2 : 1, wait);
            if (fds[0].revents & POLLIN) {
                const int accepted = ::accept(m_listen, nullptr, nullptr);
                if (accepted >= 0) {
                    if (client >= 0)
                        ::close(client);
                    client = accepted;
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    pending.clear();
                    due.clear();
                    withNext.clear();
                    ++m_connections;
                    continue;
                }
            }
            if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
                char chunk[256];
                const ssize_t n = ::read(client, chunk, sizeof chunk);
                if (n <= 0) {
                    ::close(client);
                    client = -1;
                    continue;
                }
                pending.append(chunk, int(n));
            }
            while (pending.size() >= requestSize) {
                const QByteArray request = pending.left(requestSize);
                pending.remove(0, requestSize);
                const Clock::time_point arrived = Clock::now();
                for (const Send& s : withNext)
                    due.push_back({arrived + s.after, s.bytes});
                withNext.clear();
                for (const Send& s : m_script(request, ++m_requests)) {
                    if (s.withNext)
                        withNext.push_back(s);
                    else
                        due.push_back({arrived + s.after, s.bytes});
                }
            }
            for (auto it = due.begin(); it != due.end();) {
                if (it->at > Clock::now()) {
                    ++it;
                    continue;
                }
                for (qsizetype sent = 0; client >= 0 && sent < it->bytes.size();) {
                    const ssize_t n = ::send(client, it->bytes.constData() + sent, size_t(it->bytes.size() - sent),
                                             MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                it = due.erase(it);
            }
        }
        if (client >= 0)
            ::close(client);
    }

    bool m_mbap;
    PeerScript m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// Station 1's answer to a 19-register read, register 0 holding n: the CSV shows n / 100 as temperature.
QByteArray ReadReply(int n)
{
    QByteArray body = QByteArray::fromHex("010326");
    body.append(char(n >> 8));
    body.append(char(n & 0xFF));
    body.append(QByteArray(36, '\0'));
    return Sealed(body);
}

// The same as a Modbus TCP gateway sends it, under the request's transaction id.
QByteArray MbapReadReply(const QByteArray& request, int n)
{
    const QByteArray rtu = ReadReply(n);
    return request.left(2) + QByteArray::fromHex("0000") + QByteArray::fromHex("0029") + rtu.left(rtu.size() - 2);
}

// A converter whose serial side runs at 38400 baud, some network on top: request and 43-byte reply take
// 13.3 ms on the wire, and the tool takes a whole reply sooner than that for an earlier exchange's. The
// tool counts from just before it handed the request over, so a busy machine only makes the reply look
// later: it comes 16 ms after the request.
constexpr std::chrono::microseconds kConverterReply = 16ms;

// The board's allowance (--timeout) where the simulator's board or its adapter's echo answers at once: in
// a few milliseconds, some tens on a busy machine, and the deadline counts the wire time on top of it. The
// commands that cannot tell an echo from an answer wait each exchange out to its deadline, and a miss holds
// the line for the allowance: these are what the allowance costs.
const QString kAtOnce = QStringLiteral("40ms");

QString Temperature(int n) { return QString::number(n / 100.0, 'f', 2); }

// The temperature column of a watch's CSV rows, and their statuses.
void CsvRows(const QString& path, QStringList& temperatures, QStringList& statuses)
{
    const QStringList rows = Lines(ReadAll(path));
    for (const QString& row : rows.mid(1)) {
        temperatures << row.section(QLatin1Char(','), 1, 1);
        statuses << row.section(QLatin1Char(','), -1);
    }
}

QString Spaced(const QByteArray& bytes) { return QString::fromStdString(km::ReplyEcho(
    reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))); }

km::RequestFrame FrameOf(const km::RequestHeader& header)
{
    return km::CompleteFrame(header);
}

QByteArray BytesOf(const km::RequestFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

// A listener whose queue of connections is full and that accepts none: a connect to it is neither taken
// nor refused, as with a converter that is switched on but busy. free() makes room; close() ends it, and
// a connect still trying is then refused.
class FullListener
{
public:
    FullListener()
    {
        m_listen = ListenOnLoopback(0, m_port);
        if (m_listen < 0)
            return;
        // One connection fills a queue of length 0.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_port));
        const socklen_t length = sizeof address;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
            m_port = 0;
    }
    ~FullListener()
    {
        close();
        for (const int fd : {m_filler, m_client})
            if (fd >= 0)
                ::close(fd);
    }
    bool isValid() const { return m_port != 0; }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    void close()
    {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }
    // Takes the filler out of the queue, then the next connection that comes: its descriptor, -1 while
    // none has come.
    int acceptNext()
    {
        if (m_client >= 0 || m_listen < 0)
            return m_client;
        pollfd p{m_listen, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return -1;
            if (!m_fillerTaken) {
                m_fillerTaken = true;
                ::close(fd);
                continue;
            }
            m_client = fd;
            return fd;
        }
        return -1;
    }

private:
    int m_listen = -1;
    int m_filler = -1;
    int m_client = -1;
    bool m_fillerTaken = false;
    int m_port = 0;
};

// Whether a connect to 127.0.0.1:`port` is on its way and not yet taken (its socket in SYN_SENT), as the
// kernel lists this machine's sockets: the moment a stop must be taken while the tool waits.
bool ConnectPending(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray remote = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
            return true;
    }
    return false;
}

} // namespace

class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchangeTellsEchoFromAnswer_data();
    void exchangeTellsEchoFromAnswer();
    void windowWithEchoingAdapter_data();
    void windowWithEchoingAdapter();
    void cliWithEchoingAdapter_data();
    void cliWithEchoingAdapter();
    void watchIsNeverShifted_data();
    void watchIsNeverShifted();
    void laggingConverterNeverShiftsAWatch_data();
    void laggingConverterNeverShiftsAWatch();
    void converterFasterThanAWire();
    void retryAfterBadFrameWaitsForItsTail();
    void gatewayFramingErrorLosesAtMostItsPoll_data();
    void gatewayFramingErrorLosesAtMostItsPoll();
    void messagesNameTheCause_data();
    void messagesNameTheCause();
    void garbageStreamIsBounded();
    void windowReadsOnAfterGatewayFramingError();
    void windowStaysResponsiveWhileConnecting_data();
    void windowStaysResponsiveWhileConnecting();
    void cliNeverCallsACopyTaken_data();
    void cliNeverCallsACopyTaken();
    void calibrationUnsureWritesTheOldOffsetBack();
    void cliStopDuringConnect_data();
    void cliStopDuringConnect();
    void doctorTellsAFastLineOnce();
};

void TestAdapters::initTestCase()
{
    if (SimBoard::program().isEmpty() || CliRun::programPath().isEmpty())
        QSKIP("km7420t-sim or km7420t-cli was not built");
}

void TestAdapters::exchangeTellsEchoFromAnswer_data()
{
    QTest::addColumn<QStringList>("steps"); // "read" or "write": one exchange each, in order
    QTest::addColumn<QList<QByteArray>>("arrivals"); // what the line brings for the last, piece by piece
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("echoed");     // the last exchange dropped the adapter's echo
    QTest::addColumn<bool>("lineEchoes"); // the line is known to echo afterwards

    const QByteArray read = BytesOf(FrameOf(km::MeasurementReadHeader(1, 0x03, 0, 19)));
    const QByteArray write = BytesOf(FrameOf(km::ParameterWriteHeader(1, 0, 0x0096)));
    const QByteArray query = BytesOf(FrameOf(km::AddressReadHeader()));
    const QByteArray reply = ReadReply(2534);
    const QByteArray refused = Sealed("018602");
    using L = QList<QByteArray>;

    QTest::newRow("read, its echo, the answer") << QStringList{"read"} << L{read + reply} << "ok" << true << true;
    QTest::newRow("read, echo in pieces") << QStringList{"read"} << L{read.left(3), read.mid(3), reply} << "ok"
                                          << true << true;
    QTest::newRow("read on a line without echo") << QStringList{"read"} << L{reply} << "ok" << false << false;
    // The address query's 7-byte answer is shorter than the echo: seven bytes of the echo are no frame.
    QTest::newRow("address query, echo byte by byte")
        << QStringList{"query"} << L{query.left(7), query.mid(7), Sealed("0703020007")} << "ok" << true << true;
    QTest::newRow("write before any read: its one copy is the answer")
        << QStringList{"write"} << L{write} << "ok" << false << false;
    QTest::newRow("write before any read, both copies at once")
        << QStringList{"write"} << L{write + write} << "ok" << true << false;
    QTest::newRow("write after a read showed echo: one copy is no answer")
        << QStringList{"read", "write"} << L{write} << "timeout" << true << true;
    QTest::newRow("write after a read showed echo: the second copy answers")
        << QStringList{"read", "write"} << L{write, write} << "ok" << true << true;
    QTest::newRow("write after echo, refused") << QStringList{"read", "write"} << L{write, refused} << "exception 2"
                                               << true << true;
}

void TestAdapters::exchangeTellsEchoFromAnswer()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QString, verdict);
    QFETCH(bool, echoed);
    QFETCH(bool, lineEchoes);
    using namespace std::chrono;
    const QByteArray echoingReply = BytesOf(FrameOf(km::MeasurementReadHeader(1, 0x03, 0, 19))) + ReadReply(1);
    const auto feed = [](km::ExchangeEngine& engine, const QByteArray& bytes, microseconds at) {
        return engine.bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), at);
    };
    km::ExchangeEngine engine; // a pseudo-terminal: no wire time
    microseconds now{0};
    for (int i = 0; i < steps.size(); ++i) {
        const km::RequestFrame frame = FrameOf(steps[i] == "read"    ? km::MeasurementReadHeader(1, 0x03, 0, 19)
                                               : steps[i] == "write" ? km::ParameterWriteHeader(1, 0, 0x0096)
                                                                     : km::AddressReadHeader());
        engine.handOver(frame, km::ReplyTo(frame), {9600, km::kBoardTurnaround}, now);
        engine.handedOver(now);
        bool decided = false;
        if (i + 1 < steps.size()) {
            decided = feed(engine, echoingReply, now + 1ms).decided; // an earlier read on the echoing line
        } else {
            for (const QByteArray& piece : arrivals) {
                QVERIFY(!decided); // nothing decided before the last piece
                decided = feed(engine, piece, now + 1ms).decided;
            }
        }
        if (!decided) // what is still missing at the deadline is missing
            decided = engine.tick(now + engine.deadlineDuration()).decided;
        QVERIFY(decided);
        if (i + 1 == steps.size()) {
            const km::Outcome& outcome = engine.outcome();
            QCOMPARE(QString::fromStdString(km::StatusWord(outcome.verdict, outcome.reply.size())), verdict);
            QCOMPARE(outcome.echoed, echoed);
            // Only a read tells that the line echoes.
            QCOMPARE(engine.model().echo() == km::LineModel::Echo::Echoes, lineEchoes);
        }
        // The line free again for the next step.
        now += seconds(10);
        engine.tick(now);
        engine.tick(now + seconds(10));
        now += seconds(20);
    }
}

void TestAdapters::windowWithEchoingAdapter_data()
{
    QTest::addColumn<QStringList>("pacing");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("temperature"); // the grid after the last read
    QTest::addColumn<QString>("address");     // txtSetID(0) at the end
    for (const bool paced : {false, true}) {
        const QStringList pacing = paced ? QStringList{} : QStringList{"--no-pacing"};
        const char* how = paced ? "paced" : "unpaced";
        QTest::addRow("%s: read", how) << pacing << QStringList{"comDoOnce"} << "-5.25" << "1";
        QTest::addRow("%s: address query, then read", how)
            << pacing << QStringList{"cmdReadAdd", "comDoOnce"} << "-5.25" << "7";
        // The calibration +1.50 acts on the reading at once: -5.25 becomes -3.75.
        // Before a read has shown the echo, the adapter's copy of a write is taken for the answer. On a
        // real line the wire rule turns it down (it comes sooner than request and answer can cross the
        // wire); a pseudo-terminal has no wire time, so only an unpaced board lets its copy come whole
        // before the next request.
        if (!paced)
            QTest::addRow("%s: write before the line is known to echo", how)
                << pacing << QStringList{"cmdSet(0)", "comDoOnce"} << "-3.75" << "7";
        QTest::addRow("%s: write after a read showed the echo", how)
            << pacing << QStringList{"comDoOnce", "cmdSet(0)", "comDoOnce"} << "-3.75" << "7";
    }
}

void TestAdapters::windowWithEchoingAdapter()
{
    QFETCH(QStringList, pacing);
    QFETCH(QStringList, steps);
    QFETCH(QString, temperature);
    QFETCH(QString, address);
    ToolOnSim tool(QStringList{"--no-drift", "--temperature-start", "-5.25", "--address", "7", "--echo", "--baud",
                               "38400"} +
                   pacing);
    QVERIFY(tool.start());
    // At 38400 baud a paced board's answers take a quarter of 9600's time; the echo comes at once either way.
    tool.ui().Combo2->setCurrentIndex(tool.ui().Combo2->findText(QStringLiteral("38400")));
    tool.window->context().Combo2_Click();
    QVERIFY(tool.comm.PortOpen());
    tool.ui().txtStationID->setText("7");
    // On a pseudo-terminal the adapter's echo and the unpaced board's answer are two writes, the
    // simulator's log of the echo between them: the line is read every 5 ms here, as a driver hands over
    // what came meanwhile, so that the two copies of a write come in as one. (Read at once, the echo of
    // the write before the line is known to echo would be taken alone, and the board's copy be one more
    // receive event whenever the simulator took longer than a frame silence over its log.)
    const auto readEvery5ms = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(5);
        return done();
    };
    int events = 1;
    for (const QString& step : steps) {
        if (step == "cmdSet(0)")
            tool.ui().txtValue[5]->setText("1.5"); // a read before has shown the board's value there
        tool.click(step);
        const QString request = tool.ui().txtCommand->toPlainText().trimmed();
        QVERIFY(readEvery5ms([&] { return tool.ui().lblErrCounter->text().toInt() >= events + 1; }));
        ++events;
        QVERIFY(readEvery5ms([&] { return tool.window->exchange().idle(); }));
        // What came is shown as it came: the adapter's echo of the request first.
        QVERIFY2(tool.ui().txtState->toPlainText().trimmed().startsWith(request),
                 qPrintable(tool.ui().txtState->toPlainText()));
        QCOMPARE(tool.window->lampShown(), LampColour::Green);
        // One receive event an exchange: the echo and the answer after it are one.
        QCOMPARE(tool.ui().lblErrCounter->text().toInt(), events);
    }
    QCOMPARE(tool.ui().txtValue[0]->text(), temperature);
    QCOMPARE(tool.ui().txtSetID[0]->text(), address);
    QCOMPARE(tool.ui().txtStationID->text(), QString("7"));
    if (steps.contains("cmdSet(0)"))
        QCOMPARE(tool.ui().txtValue[5]->text(), QString("1.50"));
    QVERIFY2(tool.messages.isEmpty(), qPrintable(tool.messageTexts().join('\n')));
}

void TestAdapters::cliWithEchoingAdapter_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("printed"); // on standard output
    QTest::addColumn<QString>("told");    // on standard error
    QTest::addColumn<QStringList>("sim");
    const QStringList echo{"--echo"};
    QTest::newRow("read --trace shows the echo")
        << "read --station 7 --trace --format csv" << ",21.50," << "  echo" << echo;
    QTest::newRow("set: a write before any read, then its read-back")
        << "set --station 7 humidity-offset 3" << "humidity-offset 3.00" << "" << echo;
    QTest::newRow("address query") << "address" << "7" << "" << echo;
    QTest::newRow("watch counts echoed polls")
        << "watch --station 7 --count 3 --interval 0" << "" << "3 of 3 polls echoed by the adapter" << echo;
    QTest::newRow("no echo: the summary says nothing of it")
        << "watch --station 7 --count 3 --interval 0" << "" << "polls 3: 3 replies, 0 misses\n" << QStringList{};
}

void TestAdapters::cliWithEchoingAdapter()
{
    QFETCH(QString, command);
    QFETCH(QString, printed);
    QFETCH(QString, told);
    QFETCH(QStringList, sim);
    SimBoard board(QStringList{"--no-drift", "--no-pacing", "--address", "7"} + sim);
    QVERIFY(board.start());
    const CliRun run = CliRun::run(Options(command) + QStringList{"--port", board.pty()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(printed), qPrintable(run.describe()));
    QVERIFY2((run.err + run.out).contains(told), qPrintable(run.describe()));
    QVERIFY2(!(run.err + run.out).contains("echoed") || !sim.isEmpty(), qPrintable(run.describe()));
}

void TestAdapters::watchIsNeverShifted_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("misses");
    QTest::newRow("a reply sent twice, the copy after the next request") << "twice" << 0;
    QTest::newRow("a reply far too late, after the next request") << "late" << 1;
}

void TestAdapters::watchIsNeverShifted()
{
    QFETCH(QString, fault);
    QFETCH(int, misses);
    constexpr int kFaulty = 5;
    ScriptedPeer converter(false, [&](const QByteArray&, int n) -> std::vector<Send> {
        if (n != kFaulty)
            return {{kConverterReply, ReadReply(n)}};
        if (fault == "twice")
            return {{kConverterReply, ReadReply(n)}, {1ms, ReadReply(n), true}};
        return {{1ms, ReadReply(n), true}}; // held back past the deadline and the hold
    });
    QVERIFY(converter.isValid());
    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    // The tool is told the converter's serial rate, so the line's silence between polls is 38400 baud's;
    // the deadline (the wire time and 50 ms) lies 45 ms beyond a reply in time.
    const CliRun run = CliRun::run({"watch", "--port", converter.url(), "--baud", "38400", "--interval", "0",
                                    "--count", "40", "--timeout", "50ms", "--csv", csv, "--trace"});
    QVERIFY2(run.exitCode == 0 || misses > 0, qPrintable(run.describe()));
    QStringList temperatures, statuses;
    CsvRows(csv, temperatures, statuses);
    QCOMPARE(statuses.size(), 40);
    QCOMPARE(statuses.count("ok"), 40 - misses);
    // Row n shows what the board sent for request n, never the one before.
    for (int n = 1; n <= 40; ++n)
        if (statuses[n - 1] == "ok")
            QCOMPARE(temperatures[n - 1], Temperature(n));
    QVERIFY2(run.err.contains("not this request's answer"), qPrintable(run.err.left(4000)));
}

void TestAdapters::laggingConverterNeverShiftsAWatch_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("polls");
    for (const char* interval : {"0", "200ms"}) {
        // The fault at poll 4, its cost of at most two polls, and three clean polls after it; at 200 ms a
        // poll costs that much, so no more than these.
        const int polls = QByteArray(interval) == "0" ? 12 : 7;
        QTest::addRow("a reply sent twice, right behind, interval %s", interval) << "duplicate" << interval << polls;
        QTest::addRow("a reply very late, into the next poll, interval %s", interval) << "late" << interval << polls;
        QTest::addRow("the old reply, then the right one, interval %s", interval) << "old" << interval << polls;
    }
}

void TestAdapters::laggingConverterNeverShiftsAWatch()
{
    // A transparent converter with 20 ms of latency: every reply comes 20 ms after its request, later
    // than the wire could carry it, so the rule on frames too soon never tells one poll's answer from
    // another's. A fault at poll 4 must cost at most two polls, and no row may show another poll's value.
    QFETCH(QString, fault);
    QFETCH(QString, interval);
    QFETCH(int, polls);
    constexpr int kFaulty = 4;
    constexpr auto kLag = 20ms;
    ScriptedPeer converter(false, [&](const QByteArray&, int n) -> std::vector<Send> {
        if (n != kFaulty)
            return {{kLag, ReadReply(n)}};
        if (fault == "duplicate")
            return {{kLag, ReadReply(n)}, {kLag + 1ms, ReadReply(n)}};
        if (fault == "old")
            return {{kLag, ReadReply(n - 1)}, {kLag + 1ms, ReadReply(n)}};
        return {{kLag - 3ms, ReadReply(n), true}}; // past the deadline and the hold: into the next poll
    });
    QVERIFY(converter.isValid());
    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    const CliRun run = CliRun::run({"watch", "--port", converter.url(), "--baud", "38400", "--interval", interval,
                                    "--count", QString::number(polls), "--timeout", "50ms", "--csv", csv, "--trace"});
    QStringList temperatures, statuses;
    CsvRows(csv, temperatures, statuses);
    QCOMPARE(statuses.size(), polls);
    // Row n shows what the board sent for request n, never another poll's.
    for (int n = 1; n <= polls; ++n)
        if (statuses[n - 1] == "ok")
            QVERIFY2(temperatures[n - 1] == Temperature(n),
                     qPrintable(QStringLiteral("poll %1: %2\n%3").arg(n).arg(temperatures[n - 1], run.err.left(6000))));
    QVERIFY2(polls - statuses.count("ok") <= 2, qPrintable(statuses.join(' ') + "\n" + run.err.left(6000)));
    QVERIFY2(statuses[kFaulty - 1] != "ok" || fault == "old", qPrintable(statuses.join(' ')));
    for (int n = kFaulty + 3; n <= polls; ++n)
        QCOMPARE(statuses[n - 1], QString("ok"));
}

void TestAdapters::converterFasterThanAWire()
{
    // A software bridge in front of the board answers in half a millisecond, sooner than any wire could
    // carry request and reply: the first answer waits alone until the deadline and is taken, the line is
    // learnt to be faster than a wire, said once, and its own timing trusted from then on. The deadline
    // holds the network's allowance besides the board's, so a short one of the board's is margin enough.
    ScriptedPeer bridge(false, [](const QByteArray&, int n) -> std::vector<Send> { return {{500us, ReadReply(n)}}; });
    QVERIFY(bridge.isValid());
    const CliRun read =
        CliRun::run({"read", "--port", bridge.url(), "--format", "csv", "--trace", "--timeout", "20ms"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
    QVERIFY2(read.out.contains(",0.01,"), qPrintable(read.describe()));
    QCOMPARE(read.err.count("sooner than any wire could carry"), 1);

    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    const CliRun watch = CliRun::run({"watch", "--port", bridge.url(), "--interval", "0", "--count", "10", "--csv",
                                      csv, "--trace", "--timeout", "20ms"});
    QVERIFY2(watch.exitCode == 0, qPrintable(watch.describe()));
    QStringList temperatures, statuses;
    CsvRows(csv, temperatures, statuses);
    QCOMPARE(statuses, QStringList(10, "ok"));
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(temperatures[n - 1], Temperature(n + 1)); // the bridge counts the read above too
    QCOMPARE(watch.err.count("sooner than any wire could carry"), 1);
}

void TestAdapters::retryAfterBadFrameWaitsForItsTail()
{
    // The first answer is a bad frame whose last bytes come 10 ms later: a retry sent at once would take
    // them for the start of its own answer.
    ScriptedPeer converter(false, [](const QByteArray&, int n) -> std::vector<Send> {
        if (n == 1) {
            QByteArray bad = ReadReply(1);
            bad[10] = char(bad[10] ^ 0x55);
            return {{kConverterReply, bad}, {kConverterReply + 10ms, QByteArray::fromHex("0103020000b844")}};
        }
        return {{kConverterReply, ReadReply(n)}};
    });
    QVERIFY(converter.isValid());
    // The line is held 50 ms after the bad frame: the tail's 10 ms fall well within it.
    const CliRun run = CliRun::run({"read", "--port", converter.url(), "--retries", "1", "--timeout", "50ms",
                                    "--format", "csv", "--trace"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains(",0.02,"), qPrintable(run.describe()));
    QCOMPARE(converter.requests(), 2);
}

void TestAdapters::gatewayFramingErrorLosesAtMostItsPoll_data()
{
    QTest::addColumn<int>("at");      // byte of the faulty reply's header rewritten
    QTest::addColumn<QByteArray>("by");
    QTest::addColumn<bool>("glued");  // a good reply follows in the same segment
    QTest::newRow("protocol id 1, a good reply glued behind") << 3 << QByteArray("\x01", 1) << true;
    QTest::newRow("length 254") << 5 << QByteArray("\xFE", 1) << false;
    QTest::newRow("length 9, not the answer's") << 5 << QByteArray("\x09", 1) << false;
}

void TestAdapters::gatewayFramingErrorLosesAtMostItsPoll()
{
    QFETCH(int, at);
    QFETCH(QByteArray, by);
    QFETCH(bool, glued);
    constexpr int kFaulty = 2;
    ScriptedPeer gateway(true, [&](const QByteArray& request, int n) -> std::vector<Send> {
        QByteArray reply = MbapReadReply(request, n);
        if (n == kFaulty) {
            reply.replace(at, 1, by);
            if (glued)
                reply += MbapReadReply(request, n);
        }
        return {{2ms, reply}};
    });
    QVERIFY(gateway.isValid());
    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    // The gateway answers in 2 ms; its serial side runs at 38400 baud, as the tool is told, so the
    // deadline (the wire time and 30 ms) is near 47 ms.
    const CliRun run = CliRun::run({"watch", "--port", gateway.url(), "--baud", "38400", "--interval", "0",
                                    "--count", "6", "--timeout", "30ms", "--csv", csv, "--trace"});
    QStringList temperatures, statuses;
    CsvRows(csv, temperatures, statuses);
    QCOMPARE(statuses.size(), 6);
    // The header that cannot start a reply is junk, dropped up to the next plausible one: a good reply
    // glued behind it is still the answer; without one, only that poll is lost.
    for (int n = 1; n <= 6; ++n) {
        const bool lost = n == kFaulty && !glued;
        QCOMPARE(statuses[n - 1], lost ? QString("timeout") : QString("ok"));
        if (!lost)
            QCOMPARE(temperatures[n - 1], Temperature(n));
    }
    QCOMPARE(gateway.connections(), 1); // the stream is framed again, the connection kept
    QVERIFY2(run.err.contains("junk ("), qPrintable(run.describe()));

    // A retry after it is answered on the same connection.
    ScriptedPeer again(true, [&](const QByteArray& request, int n) -> std::vector<Send> {
        QByteArray reply = MbapReadReply(request, n);
        if (n == 1)
            reply.replace(at, 1, by);
        return {{2ms, reply}};
    });
    const CliRun retried =
        CliRun::run({"read", "--port", again.url(), "--baud", "38400", "--retries", "1", "--timeout", "30ms",
                     "--format", "csv"});
    QVERIFY2(retried.exitCode == 0 && retried.out.contains(",0.02,"), qPrintable(retried.describe()));
}

void TestAdapters::messagesNameTheCause_data()
{
    QTest::addColumn<bool>("mbap");
    QTest::addColumn<QString>("reply"); // hex of what follows the request; "unit" rewrites the MBAP unit
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("unsaid");
    QTest::addColumn<QString>("allowance"); // --timeout
    // The gateways answer in 1 ms, 45 ms and more inside the deadline (38400 baud's 17 ms of wire time
    // and the allowance).
    QTest::newRow("exception 0x0B from a gateway")
        << true << "gateway-no-answer" << "the gateway got no answer from the board (exception 11;"
        << "the board refused it" << "50ms";
    QTest::newRow("wrong unit from a gateway")
        << true << "unit" << "the gateway's reply was not the answer: unit 2, not 1" << "another address or baud rate"
        << "30ms";
    // The deadline falls near 97 ms (38400 baud's wire time and 80 ms) and the hold ends 80 ms after it:
    // the noise comes 40 ms past the one and 40 ms short of the other.
    QTest::newRow("noise after the deadline is no late answer")
        << false << "noise" << "what came after the deadline was no reply" << "the board answered" << "80ms";
}

void TestAdapters::messagesNameTheCause()
{
    QFETCH(bool, mbap);
    QFETCH(QString, reply);
    QFETCH(QString, said);
    QFETCH(QString, unsaid);
    QFETCH(QString, allowance);
    ScriptedPeer peer(mbap, [&](const QByteArray& request, int) -> std::vector<Send> {
        if (reply == "gateway-no-answer")
            return {{1ms, request.left(2) + QByteArray::fromHex("000000030183") + QByteArray("\x0B", 1)}};
        if (reply == "unit")
            return {{1ms, MbapReadReply(request, 1).replace(6, 1, QByteArray("\x02", 1))}};
        return {{137ms, QByteArray::fromHex("ff00ff00ff")}}; // after the deadline, within the hold
    });
    QVERIFY(peer.isValid());
    // The converter's serial side runs at 38400 baud, as the tool is told.
    const CliRun run = CliRun::run({"read", "--port", peer.url(), "--baud", "38400", "--timeout", allowance});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(said), qPrintable(run.describe()));
    QVERIFY2(!run.err.contains(unsaid), qPrintable(run.describe()));
}

void TestAdapters::garbageStreamIsBounded()
{
    // A baseline run first: the children's peak memory is the larger of the two.
    ScriptedPeer quiet(false, [](const QByteArray&, int n) -> std::vector<Send> {
        return {{kConverterReply, ReadReply(n)}};
    });
    const CliRun baseline = CliRun::run({"read", "--port", quiet.url(), "--trace"});
    QVERIFY2(baseline.exitCode == 0, qPrintable(baseline.describe()));
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);

    QByteArray garbage(16 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7 + 3) & 0xFF);
    ScriptedPeer babbler(false, [&](const QByteArray&, int) -> std::vector<Send> { return {{15ms, garbage}}; });
    const CliRun run = CliRun::run({"read", "--port", babbler.url(), "--trace", "--timeout", "100ms"});
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.size() < 8000, qPrintable(run.err.left(2000)));
    QVERIFY2(run.err.contains("more bytes"), qPrintable(run.err.left(2000)));
    for (const QString& line : Lines(run.err))
        QVERIFY2(line.size() < 600, qPrintable(line));
    // At most 32 MB beyond an ordinary read (ru_maxrss is in kilobytes), for a stream of 16 MB.
    QVERIFY2(after.ru_maxrss < before.ru_maxrss + 32 * 1024,
             qPrintable(QStringLiteral("%1 kB after, %2 kB before").arg(after.ru_maxrss).arg(before.ru_maxrss)));
}

void TestAdapters::windowReadsOnAfterGatewayFramingError()
{
    // The second reply's length field is wrong: that header starts no reply, the read is lost, and the
    // third read is answered on the same connection.
    ScriptedPeer gateway(true, [](const QByteArray& request, int n) -> std::vector<Send> {
        QByteArray reply = MbapReadReply(request, n);
        if (n == 2)
            reply.replace(5, 1, QByteArray("\xFE", 1));
        return {{2ms, reply}};
    });
    QVERIFY(gateway.isValid());
    PortLinkFolder links;
    QVERIFY(links.writeFile(1, gateway.url() + QLatin1Char('\n')));
    ToolWindow tool;
    // The gateway answers in 2 ms: the network's allowance, which a converter always adds, is margin
    // enough, so the board's own is cut to 20 ms. The lost read waits out its deadline and the hold.
    tool.window->exchange().setBoardTurnaround(20ms);
    tool.window->Load();
    QVERIFY(WaitFor([&] { return tool.comm.PortOpen(); }, 5000));
    const QStringList shown{"0.01", "0.01", "0.03"}; // the lost read leaves the first reading, stale
    const QList<LampColour> lamps{LampColour::Green, LampColour::Red, LampColour::Green};
    for (int n = 1; n <= 3; ++n) {
        tool.click("comDoOnce");
        QVERIFY(WaitFor([&] { return gateway.requests() == n; }, 5000));
        QVERIFY(tool.waitForIdle());
        QCOMPARE(tool.ui().txtValue[0]->text(), shown[n - 1]);
        QCOMPARE(tool.window->lampShown(), lamps[n - 1]);
    }
    QCOMPARE(gateway.connections(), 1);
    QVERIFY(tool.messages.isEmpty());
}

void TestAdapters::windowStaysResponsiveWhileConnecting_data()
{
    QTest::addColumn<QString>("how"); // the converter takes the connection at last, or it is refused
    QTest::newRow("taken at last: the read pressed meanwhile goes out then") << "taken";
    QTest::newRow("refused at last, 打开串口 pressed meanwhile") << "refused";
    QTest::newRow("关闭串口 pressed meanwhile: the reads find the port closed") << "closed";
}

void TestAdapters::windowStaysResponsiveWhileConnecting()
{
    QFETCH(QString, how);
    const bool taken = how == "taken";
    FullListener converter;
    QVERIFY(converter.isValid());
    PortLinkFolder links;
    QVERIFY(links.writeFile(1, converter.url() + QLatin1Char('\n')));
    ToolWindow tool;
    tool.window->Load(); // COM1 names the converter: the load event starts its connect and returns
    QVERIFY(tool.comm.opening());
    QVERIFY(!tool.comm.PortOpen());

    // The event loop runs while the connect is pending: a timer fires, a press is handled.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QVERIFY(WaitFor([&] { return ticked; }, 5000));
    QVERIFY(tool.comm.opening());
    tool.click("comDoOnce"); // waits for the open, as a press waits for the board's answer
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString());
    QVERIFY(tool.messages.isEmpty());

    if (how == "closed") {
        // The close gives the connect up and decides the open as closed: the read waiting for it runs and
        // meets a closed port, and so does every later press.
        tool.click("Command1");
        QVERIFY(!tool.comm.opening());
        WaitFor([&] { return tool.messages.size() == 1; }, 5000);
        QCOMPARE(tool.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(tool.window->lampShown(), LampColour::Red);
        tool.click("comDoOnce");
        tool.click("cmdReadAdd");
        WaitFor([&] { return tool.messages.size() == 2; }, 5000);
        QCOMPARE(tool.messages.size(), 2);
        QCOMPARE(tool.messages[1].text, QString("打开串口出错，请确定串口是否已被占用"));
        QCOMPARE(tool.window->lampShown(), LampColour::Red); // "读地址" on a closed port: red, no message
        QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("FA 03 00 00 00 01 91 81 "));
        return;
    }
    if (taken) {
        // The connect is on its way and its first try was turned away by the full queue: it is taken at
        // its next try, once the queue has room. (Room made before the first try would take that one at
        // once, and the row would or would not wait for the kernel's second try by the threads' timing.)
        const int port = converter.url().section(QLatin1Char(':'), -1).toInt();
        QVERIFY(WaitFor([&] { return ConnectPending(port); }, 10000));
        int client = -1;
        QVERIFY(WaitFor([&] { return converter.acceptNext() >= 0; }, 10000));
        client = converter.acceptNext();
        QVERIFY(WaitFor([&] { return tool.comm.PortOpen(); }, 10000));
        // The read pressed meanwhile goes out now, and its answer is shown.
        QByteArray request;
        const auto requestIn = [&] {
            char chunk[64];
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                const ssize_t n = ::read(client, chunk, sizeof chunk);
                if (n > 0)
                    request.append(chunk, int(n));
            }
            return request.size() >= 12;
        };
        QVERIFY(WaitFor([&] { return requestIn(); }, 5000));
        QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
        const QByteArray reply = MbapReadReply(request, 2534);
        QCOMPARE(::write(client, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
        WaitFor([&] { return tool.ui().txtValue[0]->text() == QString("25.34"); }, 5000);
        QCOMPARE(tool.ui().txtValue[0]->text(), QString("25.34"));
        QCOMPARE(tool.window->lampShown(), LampColour::Green);
        QVERIFY(tool.messages.isEmpty());
        return;
    }
    // "打开串口" while the first connect is pending: that one is given up, the new one decides.
    tool.click("cmdCom");
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
    converter.close();
    QVERIFY(WaitFor([&] { return !tool.comm.opening(); }, 10000));
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QVERIFY(!tool.messages.isEmpty());
    QCOMPARE(tool.messages[0].text, QString("串口已打开或被占用！"));
    QCOMPARE(tool.messages[0].title, QString("出错提示"));
    QCOMPARE(tool.messages[0].icon, MessageIcon::Warning);
    // The read pressed meanwhile then finds the port closed and says so.
    WaitFor([&] { return tool.messages.size() == 2; }, 5000);
    QCOMPARE(tool.messages.size(), 2);
    QCOMPARE(tool.messages[1].text, QString("打开串口出错，请确定串口是否已被占用"));
}

void TestAdapters::cliNeverCallsACopyTaken_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("printed"); // on standard output
    QTest::addColumn<QString>("told");    // on standard error
    // An adapter that echoes with no board behind it: the read before the write shows the echo, so the
    // write's one copy is the adapter's, and the read-back finds no board.
    const QStringList echoOnly{"--echo", "--fault", "silence"};
    QTest::newRow("set, echo only") << echoOnly << "set temperature-offset 1.5" << 1 << ""
                                    << "only one copy of the write of temperature-offset came back";
    QTest::newRow("address --set --force, echo only")
        << echoOnly << "address --set 9 --force" << 1 << "" << "only one copy of the change to 9 came back";
    QTest::newRow("address --set, echo only") << echoOnly << "address --set 9" << 1 << ""
                                              << "only one copy of the change to 9 came back";
    QTest::newRow("read, echo only") << echoOnly << "read" << 1 << "" << "no answer behind the adapter's echo";
    // The echo stops after the read that taught it: the board's answer to the write comes alone, where
    // the echo was due. The read-back decides, and it shows the value.
    const QStringList echoStops{"--echo-stop-after", "1"};
    QTest::newRow("set, the echo stops") << echoStops << "set temperature-offset 1.5" << 0
                                         << "temperature-offset 1.50\n" << "";
    QTest::newRow("address --set --force, the echo stops")
        << echoStops << "address --set 9 --force" << 0 << "9\n" << "station 1 is now station 9";
}

void TestAdapters::cliNeverCallsACopyTaken()
{
    QFETCH(QStringList, sim);
    QFETCH(QString, command);
    QFETCH(int, exit);
    QFETCH(QString, printed);
    QFETCH(QString, told);
    SimBoard board(QStringList{"--no-drift", "--no-pacing"} + sim);
    QVERIFY(board.start());
    const CliRun run = CliRun::run(Options(command) + QStringList{"--port", board.pty(), "--timeout", kAtOnce});
    QVERIFY2(run.exitCode == exit, qPrintable(run.describe()));
    QCOMPARE(run.out, printed);
    QVERIFY2(run.err.contains(told), qPrintable(run.describe()));
    QVERIFY2(!run.err.contains("took"), qPrintable(run.describe()));
}

void TestAdapters::calibrationUnsureWritesTheOldOffsetBack()
{
    // The echo stops at the offset's write and the board falls silent after answering it: the write is
    // answered by one copy, which may have been the adapter's, and no read-back tells. The board may hold
    // the new offset, so the old one is written back, and the message says what the board may hold.
    SimBoard board({"--no-drift", "--no-pacing", "--echo-stop-after", "2", "--fault", "silence", "--fault-after",
                    "3"});
    QVERIFY(board.start());
    const CliRun run = CliRun::run(
        {"calibrate", "--reference", "temperature=30", "--samples", "2", "--port", board.pty(), "--timeout", kAtOnce});
    QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
    QVERIFY2(run.err.contains("only one copy of the write of temperature-offset came back"), qPrintable(run.describe()));
    QVERIFY2(run.err.contains("the board may hold 8.50"), qPrintable(run.describe()));
    // The old offset went out again: the write of 0 to temperature-offset's register.
    QVERIFY(board.waitForLog("<- 01 06 0A 00 00 00 "));
}

void TestAdapters::cliStopDuringConnect_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("told");
    QTest::newRow("watch") << QStringList{"watch", "--count", "3"} << "cannot open tcp://";
    QTest::newRow("scan") << QStringList{"scan"} << "cannot open tcp://";
    QTest::newRow("doctor") << QStringList{"doctor"} << "doctor stopped";
}

void TestAdapters::cliStopDuringConnect()
{
    // A converter whose listen queue is full never takes the connection: Ctrl-C while the command waits
    // for it ends the command there, rather than when the connect gives up.
    QFETCH(QStringList, command);
    QFETCH(QString, told);
    FullListener converter;
    QVERIFY(converter.isValid());
    const int port = converter.url().section(QLatin1Char(':'), -1).toInt();
    QProcess cli;
    cli.start(CliRun::programPath(), command + QStringList{"--port", converter.url()});
    QVERIFY(cli.waitForStarted());
    QVERIFY(WaitFor([&] { return ConnectPending(port); }, 10000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    // doctor tells its findings on standard output, the others their messages on standard error.
    const QString err = QString::fromUtf8(cli.readAllStandardError() + cli.readAllStandardOutput());
    QVERIFY2(err.contains(told), qPrintable(err));
    // Given up by the stop: not by the connect's own time limit, which would say no converter answered.
    QVERIFY2(err.contains("a stop was asked before it was open"), qPrintable(err));
    QVERIFY2(!err.contains("no converter answered"), qPrintable(err));
    QCOMPARE(converter.acceptNext(), -1); // nothing was ever connected, so nothing was sent
}

void TestAdapters::doctorTellsAFastLineOnce()
{
    // A software bridge that answers at once, sooner than any wire could carry the query and its answer:
    // the lone early answer is taken, and doctor says once what that means for the line's timing. At
    // 2400 baud the wire would take 62 ms, so the answer is early however long a busy machine keeps the
    // command from reading it.
    ScriptedPeer bridge(false, [](const QByteArray&, int) -> std::vector<Send> {
        return {{0us, QByteArray::fromHex("0903020866de6f")}};
    });
    QVERIFY(bridge.isValid());
    const CliRun run = CliRun::run({"doctor", "--port", bridge.url(), "--baud", "2400", "--timeout", "50ms"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.contains("a board answers the address query: it is station 9"), qPrintable(run.describe()));
    QCOMPARE(run.out.count("the line answers sooner than any wire could carry the frames"), 1);
    QCOMPARE(Lines(run.out).last(), "km7420t-cli read --port " + bridge.url() + " --station 9");
}

QTEST_MAIN(TestAdapters)
#include "tst_adapters.moc"
