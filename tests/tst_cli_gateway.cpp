// The real km7420t-cli binary with boards behind converters and on shared lines: --port URLs against the
// simulator in each mode and against independent peers (a libmodbus Modbus TCP server; socat in front of
// a libmodbus RTU slave), a gateway answering with the wrong transaction id, a gateway hanging up
// mid-watch, several stations in read and watch, and --trace.

#include "CliOutput.h"
#include "CliRun.h"
#include "ModbusSlave.h"
#include "ModbusTcpServer.h"
#include "Pty.h"
#include "SimBoard.h"
#include "SocatConverter.h"
#include "trend/TrendLook.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

double JsonValue(const QString& json, const QString& key)
{
    return QJsonDocument::fromJson(json.toUtf8()).object().value(key).toObject().value("value").toDouble();
}

// A Modbus TCP gateway on its own thread that answers the first request of its one connection with the
// ADUs it is given, the request's transaction id written into those that ask for it.
class ScriptedGateway
{
public:
    explicit ScriptedGateway(QList<QByteArray> replies) : m_replies(std::move(replies))
    {
        m_listen = ListenOnLoopback(1, m_port);
        if (m_listen >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedGateway()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    // Replaced by the transaction id of the request answered.
    static constexpr char kTheRequests = '\xEE';

private:
    void serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, 100) == 0) {
        }
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        char request[12];
        std::size_t got = 0;
        pollfd c{client, POLLIN, 0};
        while (!m_stop && got < sizeof request)
            if (::poll(&c, 1, 100) > 0) {
                const ssize_t n = ::read(client, request + got, sizeof request - got);
                if (n <= 0)
                    break;
                got += std::size_t(n);
            }
        for (QByteArray reply : m_replies) {
            if (reply[0] == kTheRequests) {
                reply[0] = request[0];
                reply[1] = request[1];
            }
            [[maybe_unused]] const ssize_t n = ::write(client, reply.constData(), std::size_t(reply.size()));
        }
        while (!m_stop && ::read(client, request, sizeof request) > 0) {
        }
        ::close(client);
    }

    QList<QByteArray> m_replies;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An MBAP reply of 19 registers from unit 1, register 0 holding `first`, the rest 0.
QByteArray ReadReply(QByteArray transaction, std::uint16_t first)
{
    QByteArray adu = transaction + QByteArray::fromHex("0000") + QByteArray::fromHex("0029") +
                     QByteArray::fromHex("010326");
    adu.append(char(first >> 8));
    adu.append(char(first & 0xFF));
    adu.append(QByteArray(36, '\0'));
    return adu;
}

} // namespace

class TestCliGateway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readThroughConverters_data();
    void readThroughConverters();
    void wrongTransactionIsNoAnswer();
    void gatewayHangsUpMidWatch();
    void severalStationsInReadAndWatch();
    void traceShowsEveryFrame_data();
    void traceShowsEveryFrame();
    void hintsFitTheLine_data();
    void hintsFitTheLine();
    void addressAndScanThroughConverters_data();
    void addressAndScanThroughConverters();
    void fastLineIsToldOnce();
};

void TestCliGateway::initTestCase()
{
    if (CliRun::programPath().isEmpty() || SimBoard::program().isEmpty())
        QFAIL("km7420t-cli or km7420t-sim was not built");
}

void TestCliGateway::readThroughConverters_data()
{
    QTest::addColumn<QString>("peer"); // sim-tcp, sim-rtu-tcp, libmodbus-tcp, socat-rtu
    QTest::newRow("simulator as Modbus TCP gateway") << "sim-tcp";
    QTest::newRow("simulator behind a transparent converter") << "sim-rtu-tcp";
    QTest::newRow("libmodbus Modbus TCP server") << "libmodbus-tcp";
    QTest::newRow("socat in front of a libmodbus RTU slave") << "socat-rtu";
}

void TestCliGateway::readThroughConverters()
{
    QFETCH(QString, peer);
    std::unique_ptr<SimBoard> sim;
    ModbusTcpServer server;
    PtyPair pty;
    std::unique_ptr<ModbusSlave> slave;
    SocatConverter socat;
    QString url;
    double temperature = 21.5;
    if (peer.startsWith("sim")) {
        sim = std::make_unique<SimBoard>(
            QStringList{"--no-drift", peer == "sim-tcp" ? "--tcp" : "--rtu-tcp", "0"});
        QVERIFY(sim->start());
        url = sim->url();
    } else if (peer == "libmodbus-tcp") {
        server.setHoldingRegister(0, 2534);
        QVERIFY(server.start());
        url = QStringLiteral("tcp://127.0.0.1:%1").arg(server.port());
        temperature = 25.34;
    } else {
        slave = std::make_unique<ModbusSlave>(pty.masterFd(), 1);
        slave->setWireBaud(9600); // the converter's serial side
        slave->setHoldingRegister(0, std::uint16_t(65536 - 525));
        QVERIFY(slave->start());
        if (!socat.start(pty.slavePath()))
            QSKIP("socat is not installed (scripts/setup-deps.sh installs it)");
        url = socat.url();
        temperature = -5.25;
    }
    const CliRun run = CliRun::run({"read", "--port", url, "--format", "json"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(JsonValue(run.out, "temperature"), temperature);
}

// A reply to an earlier transaction, then one from another unit, then the answer: only the answer is
// taken, and --trace names each non-answer.
void TestCliGateway::wrongTransactionIsNoAnswer()
{
    const QByteArray theRequests(2, ScriptedGateway::kTheRequests);
    ScriptedGateway gateway({ReadReply(QByteArray::fromHex("7777"), 1111),
                             ReadReply(theRequests, 2222).replace(6, 1, QByteArray(1, '\x05')),
                             ReadReply(theRequests, 3333)});
    const CliRun run = CliRun::run({"read", "--port", gateway.url(), "--format", "json", "--trace"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(JsonValue(run.out, "temperature"), 33.33);
    QVERIFY2(run.err.contains("junk (transaction 7777, not one asked)"), qPrintable(run.err));
    QVERIFY2(run.err.contains("unit 5, not 1"), qPrintable(run.err));

    // Nothing but wrong transactions: no answer, nothing printed that could pass for a reading. The liar
    // has sent all it will at once, so a short allowance waits out nothing that could still come.
    ScriptedGateway liar({ReadReply(QByteArray::fromHex("7777"), 1111)});
    const CliRun none = CliRun::run({"read", "--port", liar.url(), "--timeout", "20ms"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY(none.out.isEmpty());
    // The reason the gateway's reply was refused is named, not left as a board gone quiet.
    QVERIFY2(none.err.contains("the gateway's reply was not the answer: junk (transaction 7777, not one asked)"),
             qPrintable(none.describe()));
    QVERIFY2(!none.err.contains("another address or baud rate"), qPrintable(none.describe()));
}

void TestCliGateway::gatewayHangsUpMidWatch()
{
    ModbusTcpServer gateway;
    gateway.closeAfter(3);
    QVERIFY(gateway.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    // The server answers at once; each poll without a port takes the allowance, so a short one.
    const CliRun run = CliRun::run({"watch", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.port()),
                                    "--interval", "0", "--count", "10", "--timeout", "20ms", "--csv", csv});
    // The watch goes on, trying the gateway again at each poll, as for an unplugged adapter.
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(QStringLiteral("tcp://127.0.0.1:%1 went away; the watch goes on").arg(gateway.port())),
             qPrintable(run.describe()));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = Lines(QString::fromUtf8(file.readAll())).mid(1);
    QCOMPARE(rows.size(), 10);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(rows[i].endsWith(",ok"), qPrintable(rows[i]));
    for (const QString& row : rows.mid(3)) // nothing after the hang-up passes for a reading
        QVERIFY2(row.endsWith(",,no-port"), qPrintable(row));
}

void TestCliGateway::severalStationsInReadAndWatch()
{
    // At 38400 baud the station nobody answers costs the least wire time.
    SimBoard sim({"--no-drift", "--no-pacing", "--address", "1,2", "--baud", "38400"});
    QVERIFY(sim.start());
    const CliRun read =
        CliRun::run({"read", "--port", sim.pty(), "--baud", "38400", "--station", "1-2", "--format", "json"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
    const QJsonObject stations = QJsonDocument::fromJson(read.out.toUtf8()).object();
    QCOMPARE(stations.keys(), (QStringList{"1", "2"}));
    QCOMPARE(stations["1"].toObject()["temperature"].toObject()["value"].toDouble(), 21.5);
    QCOMPARE(stations["2"].toObject()["temperature"].toObject()["value"].toDouble(), 22.25);
    const CliRun table = CliRun::run({"read", "--port", sim.pty(), "--baud", "38400", "--station", "2,1"});
    QVERIFY(table.out.startsWith("station 2\ntemperature"));
    QVERIFY(table.out.contains("\n\nstation 1\ntemperature"));
    // A station nobody answers: the others are read, the run says so and fails.
    const CliRun missing = CliRun::run({"read", "--port", sim.pty(), "--baud", "38400", "--station", "1,3",
                                        "--format", "json", "--timeout", "20ms"});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(QJsonDocument::fromJson(missing.out.toUtf8()).object()["3"].isNull());
    QVERIFY2(missing.err.contains("read (station 3 on " + sim.pty() + " at 38400 baud): no answer"), qPrintable(missing.err));

    QTemporaryDir dir;
    const QString csv = dir.filePath("watch.csv");
    const QString png = dir.filePath("watch.png");
    const CliRun watch = CliRun::run({"watch", "--port", sim.pty(), "--baud", "38400", "--station", "1,2",
                                      "--count", "3", "--interval", "0", "--csv", csv, "--plot", png});
    QVERIFY2(watch.exitCode == 0, qPrintable(watch.describe()));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = Lines(QString::fromUtf8(file.readAll()));
    QVERIFY(rows[0].startsWith("time,station,temperature,"));
    QCOMPARE(rows.size(), 1 + 6);
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(',');
        QCOMPARE(fields[1], i % 2 ? QString("1") : QString("2"));
        QCOMPARE(fields[2], i % 2 ? QString("21.50") : QString("22.25"));
        QCOMPARE(fields.last(), QString("ok"));
    }
    // Three rounds of two stations: the totals count both.
    QVERIFY2(watch.out.startsWith("rounds 3, polls 6: 6 replies, 0 misses\n"), qPrintable(watch.out));
    QVERIFY(watch.out.contains("station 1: polls 3: 3 replies, 0 misses\ntemperature  min 21.50"));
    QVERIFY(watch.out.contains("station 2: polls 3: 3 replies, 0 misses\ntemperature  min 22.25"));
    const QImage picture(png);
    QVERIFY(!picture.isNull());
    QVERIFY(HasColour(picture, TrendLook::kStationColours[0]));
    QVERIFY(HasColour(picture, TrendLook::kStationColours[1]));
}

void TestCliGateway::traceShowsEveryFrame_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<QString>("reply"); // regular expression of the reply's line after the time
    QTest::newRow("ok") << QStringList{} << QStringList{} << R"(<- 01 03 26( [0-9A-F]{2}){40}  ok)";
    // The line runs at 38400 baud: request and reply are on the wire for 13 ms, and the deadline is 17 ms
    // of wire time and line silence beyond the allowance.
    QTest::newRow("timeout") << QStringList{"--fault", "silence"} << QStringList{"--timeout", "20ms"}
                             << R"(<- \(nothing\)  timeout)";
    // The paced reply is whole 13 ms after the request, the deadline near 67 ms; the line is then held
    // 50 ms.
    QTest::newRow("bad-crc") << QStringList{"--fault", "bad-crc"} << QStringList{"--timeout", "50ms"}
                             << R"(<- 01 03 26 .*  bad-crc)";
    // The deadline falls near 97 ms, the hold ends 80 ms after it: the board's answer at 137 ms is 40 ms
    // past the one and short of the other.
    QTest::newRow("late") << QStringList{"--no-pacing", "--turnaround-ms", "137"} << QStringList{"--timeout", "80ms"}
                          << R"(<- 01 03 26 .*  late \(\d+ ms after the request, deadline \d+ ms\))";
}

void TestCliGateway::traceShowsEveryFrame()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, cliOptions);
    QFETCH(QString, reply);
    SimBoard sim(QStringList{"--no-drift", "--baud", "38400"} + simOptions);
    QVERIFY(sim.start());
    const CliRun run = CliRun::run(QStringList{"read", "--port", sim.pty(), "--baud", "38400", "--trace"} + cliOptions);
    const QStringList lines = Lines(run.err);
    static const QRegularExpression request(R"(^km7420t-cli: *\d+\.\d\d -> 01 03 00 00 00 13 04 07$)");
    QVERIFY2(!lines.isEmpty() && request.match(lines[0]).hasMatch(), qPrintable(run.err));
    const QRegularExpression answer(QStringLiteral(R"(^km7420t-cli: *(\d+\.\d\d) )") + reply + QLatin1Char('$'));
    QRegularExpressionMatch found;
    for (const QString& line : lines.mid(1))
        if (!found.hasMatch())
            found = answer.match(line);
    QVERIFY2(found.hasMatch(), qPrintable(run.err));
    QVERIFY(found.captured(1).toDouble() > lines[0].section("->", 0, 0).toDouble()); // the time runs on
}

void TestCliGateway::hintsFitTheLine_data()
{
    QTest::addColumn<QString>("line");       // serial, tcp, rtu-tcp (the simulator), or a URL as given
    QTest::addColumn<QString>("simOptions");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("said");       // in standard error
    QTest::addColumn<QString>("notSaid");    // empty: nothing to rule out
    QTest::addColumn<int>("exitCode");
    // A converter's serial side keeps its own rate: no message through one speaks of baud rates.
    QTest::newRow("a host that does not resolve")
        << "rtu-tcp://nosuchhost.invalid:4001" << "" << "read"
        << "cannot open rtu-tcp://nosuchhost.invalid:4001: no such host nosuchhost.invalid" << "baud" << 1;
    QTest::newRow("a port nobody listens on") << "refused" << "" << "read" << "refused the connection" << "baud" << 1;
    // A silent board is told by its deadline alone: a short allowance, and on a serial line 38400 baud's
    // short wire time.
    QTest::newRow("silent board, serial line")
        << "serial" << "--fault silence --baud 38400" << "read --baud 38400 --timeout 20ms"
        << "at 38400 baud): no answer (timeout)\nkm7420t-cli:   a board at another address or baud rate? "
           "km7420t-cli scan finds it"
        << "" << 1;
    QTest::newRow("silent board, Modbus TCP gateway")
        << "tcp" << "--fault silence" << "read --timeout 20ms"
        << "no answer (timeout)\nkm7420t-cli:   a board at another address? km7420t-cli scan --stations 1-247 "
           "finds it"
        << "baud" << 1;
    QTest::newRow("silent board, transparent converter")
        << "rtu-tcp" << "--fault silence" << "read --timeout 20ms"
        << "a board at another address? km7420t-cli scan --stations 1-247 finds it" << "baud" << 1;
    // Every board answers the address query, whatever its address: no address advice there.
    QTest::newRow("silent address query, serial line")
        << "serial" << "--fault silence --baud 38400" << "address --baud 38400 --timeout 20ms"
        << "no board answered the address query: at another baud rate? km7420t-cli scan tries them all"
        << "another address" << 1;
    QTest::newRow("silent address query, converter")
        << "rtu-tcp" << "--fault silence" << "address --timeout 20ms"
        << "no board answered the address query: is one wired to the converter" << "baud" << 1;
    // Boards sharing the line answer the query together: named as the scan names them.
    QTest::newRow("garbled address query")
        << "serial" << "--fault bad-crc --baud 38400" << "address --baud 38400 --timeout 50ms"
        << ")\nkm7420t-cli:   several boards may be on the line; sweep the stations with km7420t-cli scan "
           "--stations 1-247"
        << "" << 1;
    // The board's rate behind a converter is the converter's serial side, which no --baud reaches.
    QTest::newRow("line speed set through a converter")
        << "rtu-tcp" << "" << "set baud-rate 19200"
        << "the board now answers at 19200 baud: the converter's serial side must run at it too" << "--baud" << 0;
}

void TestCliGateway::hintsFitTheLine()
{
    QFETCH(QString, line);
    QFETCH(QString, simOptions);
    QFETCH(QString, arguments);
    QFETCH(QString, said);
    QFETCH(QString, notSaid);
    QFETCH(int, exitCode);
    std::unique_ptr<SimBoard> sim;
    QString port = line;
    if (line == QLatin1String("serial") || line == QLatin1String("tcp") || line == QLatin1String("rtu-tcp")) {
        QStringList options = QStringList{QStringLiteral("--no-drift")} + Options(simOptions);
        if (line != QLatin1String("serial"))
            options << QStringLiteral("--") + line << QStringLiteral("0");
        sim = std::make_unique<SimBoard>(options);
        QVERIFY(sim->start());
        port = line == QLatin1String("serial") ? sim->pty() : sim->url();
    } else if (line == QLatin1String("refused")) {
        // A port that was just free: nothing listens on it.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        ::close(listener);
        port = QStringLiteral("rtu-tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
    }
    const CliRun run = CliRun::run(Options(arguments) + QStringList{QStringLiteral("--port"), port});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(said.replace(QStringLiteral("%PORT"), port)), qPrintable(run.describe()));
    if (!notSaid.isEmpty())
        QVERIFY2(!run.err.contains(notSaid), qPrintable(run.describe()));
    // Every line on standard error, a hint under its message too, carries the program's prefix.
    for (const QString& errLine : Lines(run.err))
        QVERIFY2(errLine.startsWith(QStringLiteral("km7420t-cli: ")), qPrintable(run.err));
}

void TestCliGateway::addressAndScanThroughConverters_data()
{
    QTest::addColumn<QStringList>("simOptions"); // the converter in front of board 37
    QTest::addColumn<bool>("comName");           // reached as COM1, a file naming the converter's URL
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a part of standard error
    QTest::addColumn<int>("queries"); // frames FA 03 00 00 00 01 the board saw
    const QStringList gateway = {"--tcp", "0"};
    const QStringList transparent = {"--rtu-tcp", "0"};
    const QString hidden = "a Modbus TCP gateway answers under the unit it was asked";
    const QString once = "is a converter: its serial side sets the baud rate, which the tool cannot change from "
                         "the network, so the scan asks once";

    // A gateway answers station 250 under unit 250: the board's address 37 never reaches the network.
    QTest::newRow("address through a gateway")
        << gateway << false << QStringList{"address"} << 1 << "" << "a board answered, but the answer does not tell its address" << 1;
    QTest::newRow("address through a COM name naming a gateway")
        << gateway << true << QStringList{"address"} << 1 << "" << hidden << 1;
    QTest::newRow("address through a gateway that passes the board's address on")
        << (gateway + QStringList{"--tcp-unit", "board"}) << false << QStringList{"address"} << 1 << "" << hidden << 1;
    QTest::newRow("address through a transparent converter")
        << transparent << false << QStringList{"address"} << 0 << "37\n" << "" << 1;
    QTest::newRow("scan through a gateway") << gateway << false << QStringList{"scan"} << 1 << ""
                                            << "a board answered on tcp://127.0.0.1:" << 1;
    // The sweep's answers carry the station asked, which is the board's when it answers; station 250 is
    // the query's again. Station 36 is silent: the network's allowance alone waits for it.
    QTest::newRow("scan through a gateway with a sweep")
        << gateway << false << QStringList{"scan", "--stations", "36-37,250", "--sweep-timeout", "0ms"} << 0
        << "address 37 at the converter's rate (station sweep)\n" << once << 2;
    // Exception 11 is the gateway's own: nothing answered behind it, neither the query nor a station.
    QTest::newRow("scan through a gateway whose board does not respond")
        << (gateway + QStringList{"--fault", "exception", "--exception-code", "11"}) << false
        << QStringList{"scan", "--stations", "36-37", "--sweep-timeout", "0ms"} << 1 << ""
        << "no board answered on tcp://127.0.0.1:" << 1;
    QTest::newRow("scan through a transparent converter")
        << transparent << false << QStringList{"scan"} << 0 << "address 37 at the converter's rate (address query)\n"
        << once << 1;
    QTest::newRow("scan through a COM name naming a transparent converter, rate given")
        << transparent << true << QStringList{"scan", "--baud", "19200"} << 0
        << "address 37 at the converter's rate (address query)\n" << once << 1;
}

// Through a converter the address query is asked once, whatever rates were asked for, and through a
// Modbus TCP gateway its answer is never taken for the board's address.
void TestCliGateway::addressAndScanThroughConverters()
{
    QFETCH(QStringList, simOptions);
    QFETCH(bool, comName);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, queries);
    SimBoard sim(QStringList{"--no-drift", "--no-pacing", "--address", "37"} + simOptions);
    QVERIFY(sim.start());
    PortLinkFolder links;
    QString port = sim.url();
    if (comName) {
        QVERIFY(links.writeFile(1, sim.url() + "\n"));
        port = "COM1";
    }
    const CliRun run = CliRun::run(command + QStringList{"--port", port});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QCOMPARE(run.out, out);
    QVERIFY2(run.err.contains(err), qPrintable(run.describe()));
    QVERIFY2(!run.out.contains("250") && !run.err.contains("address 250"), qPrintable(run.describe()));
    if (exitCode != 0 && !run.err.contains("no board answered"))
        QVERIFY2(run.err.contains("--stations 1-247") && run.err.contains("rtu-tcp://"), qPrintable(run.describe()));
    // The query goes out once, not at each rate (the gateway's serial side shows it as the RTU frame); the
    // sweep's read of station 250 is the same frame.
    QVERIFY(sim.waitForLog("<- FA 03 00 00 00 01 91 81", queries));
    QCOMPARE(int(sim.log().count("<- FA 03 00 00 00 01 91 81")), queries);
}

void TestCliGateway::fastLineIsToldOnce()
{
    // A simulator behind a converter that answers at once: sooner than any wire could carry the frames.
    // The watch takes its answers, and says once, with its summary, what it learnt of the line.
    SimBoard sim({"--no-drift", "--no-pacing", "--rtu-tcp", "0"});
    QVERIFY(sim.start());
    // Its first answer waits alone for the deadline, which holds the network's allowance besides the
    // board's: a short one of the board's is margin enough.
    const CliRun run = CliRun::run(
        {"watch", "--port", sim.url(), "--count", "3", "--interval", "0", "--trace", "--timeout", "20ms"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(run.out.startsWith("polls 3: 3 replies, 0 misses\n"), qPrintable(run.describe()));
    QCOMPARE(run.out.count("the line answers sooner than any wire could carry the frames"), 1);
    QCOMPARE(run.err.count("line: the line answers sooner than any wire"), 1); // the trace's own, once
}

QTEST_MAIN(TestCliGateway)
#include "tst_cli_gateway.moc"
