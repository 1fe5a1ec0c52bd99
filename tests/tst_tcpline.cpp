// The line through a converter: a Modbus TCP gateway (an independent libmodbus server, or a hand-made one
// that answers wrongly or hangs up) and a transparent converter (socat in front of a libmodbus RTU slave on
// a pseudo-terminal), reached through the same serial component and exchange as a serial port.

#include "ModbusSlave.h"
#include "ModbusTcpServer.h"
#include "Pty.h"
#include "SocatConverter.h"
#include "WaitFor.h"
#include "line/LineComm.h"
#include "line/LineExchange.h"
#include "line/LineTarget.h"
#include "line/TcpTransport.h"
#include "protocol/RequestFrame.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <sys/socket.h>

namespace {

km::RequestFrame Frame(const km::RequestHeader& header)
{
    return km::CompleteFrame(header);
}

QByteArray Bytes(const km::RequestFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

std::uint16_t RegisterAt(const QByteArray& reply, int index)
{
    return std::uint16_t(std::uint8_t(reply[3 + 2 * index]) << 8 | std::uint8_t(reply[4 + 2 * index]));
}

std::uint16_t Sample(int addr) { return std::uint16_t(0x0101 * addr + (addr % 3 ? 0x8000 : 0)); }

struct Answer {
    km::ReplyVerdict verdict;
    QByteArray bytes;
    bool lost = false;
    QStringList found; // what the exchange set aside or dropped on the way, and why
};

// One request through the component and the shared exchange, as the command line asks it: taken on the
// receive events, decided at the latest at the deadline.
Answer Ask(LineComm& port, const km::RequestFrame& frame, int baud = 9600)
{
    LineExchange exchange(&port);
    Answer answer;
    bool decided = false;
    QObject scope;
    QObject::connect(&port, &SerialComponent::OnComm, &scope, [&] {
        if (port.CommEvent() == SerialComponent::comEventDeviceLost) {
            answer.lost = true;
            exchange.lineLost();
            decided = true;
        } else if (port.CommEvent() == SerialComponent::comEvReceive && !decided) {
            decided = exchange.take().decided;
        }
    });
    QObject::connect(&exchange, &LineExchange::decided, &scope, [&] { decided = true; });
    QObject::connect(&exchange, &LineExchange::found, &scope,
                     [&](const km::Finding& finding) { answer.found << QString::fromStdString(finding.why); });
    if (!exchange.send(frame, km::ReplyTo(frame), baud))
        return answer;
    if (!WaitFor([&] { return decided; }, 10000))
        qWarning("the exchange was not decided within 10 s: neither a reply, the deadline nor a lost line");
    answer.verdict = exchange.outcome().verdict;
    answer.bytes = exchange.reply();
    return answer;
}

void Open(LineComm& port, const QString& name)
{
    port.setPortName(name);
    port.setSettings(QStringLiteral("9600,N,8,1"));
}

bool ThroughNetwork(const LineComm& port) { return port.lineFacts().network > std::chrono::microseconds{}; }

QByteArray Mbap(quint16 transaction, quint16 protocol, quint8 unit, const QByteArray& pdu, int length = -1)
{
    QByteArray adu;
    const quint16 field = quint16(length >= 0 ? length : pdu.size() + 1);
    for (const quint16 word : {transaction, protocol, field}) {
        adu.append(char(word >> 8));
        adu.append(char(word & 0xFF));
    }
    adu.append(char(unit));
    adu.append(pdu);
    return adu;
}

// A Modbus TCP gateway played by the test itself, for replies no correct server sends.
struct HandGateway {
    QTcpServer server;
    QTcpSocket* client = nullptr;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [this] { client = server.nextPendingConnection(); });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& scheme = QStringLiteral("tcp")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.serverPort());
    }
    // The request as it came, once all its bytes are in.
    QByteArray request(int size = 12)
    {
        if (!WaitFor([&] { return client && client->bytesAvailable() >= size; }, 5000))
            return QByteArray();
        return client->read(size);
    }
};

// A hand-played gateway and the exchange on the line to it, as the command line asks: what the engine
// found on the way, and whether it decided.
struct GatewayLine {
    HandGateway gateway;
    LineComm port;
    LineExchange exchange{&port};
    QStringList found;
    bool decided = false;

    bool open()
    {
        if (!gateway.listen())
            return false;
        Open(port, gateway.url());
        QObject::connect(&exchange, &LineExchange::found, &exchange,
                         [this](const km::Finding& f) { found << QString::fromStdString(f.why); });
        QObject::connect(&exchange, &LineExchange::decided, &exchange, [this] { decided = true; });
        QObject::connect(&port, &SerialComponent::OnComm, &exchange, [this] {
            if (port.CommEvent() == SerialComponent::comEvReceive)
                decided = exchange.take().decided || decided;
        });
        return port.setPortOpen(true);
    }
};

} // namespace

class TcpLineTest : public QObject
{
    Q_OBJECT

private slots:
    void targets_data();
    void targets();
    void modbusTcpReadsThroughIndependentServer();
    void hostNameIsLookedUp();
    void rtuOverTcpThroughTransparentConverter();
    void requestCarriesMbapHeader();
    void nonAnswersAreNeverTaken_data();
    void nonAnswersAreNeverTaken();
    void junkNeverCostsAnAnswer_data();
    void junkNeverCostsAnAnswer();
    void gatewayHangingUpIsALostLine();
    void converterGoneMidReplyIsOneLostLine_data();
    void converterGoneMidReplyIsOneLostLine();
    void refusedConnectionIsAPortThatCannotOpen();
    void comNameFileNamesAConverter_data();
    void comNameFileNamesAConverter();
};

void TcpLineTest::targets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // the COM number for a COM name
    using K = LineTarget::Kind;
    QTest::newRow("COM3") << "COM3" << true << int(K::ComName) << "" << 3;
    QTest::newRow("com255") << "com255" << true << int(K::ComName) << "" << 255;
    QTest::newRow("COM0") << "COM0" << false << 0 << "" << 0;
    QTest::newRow("COM256") << "COM256" << false << 0 << "" << 0;
    QTest::newRow("COM, blanks around") << " \tCOM7\n" << true << int(K::ComName) << "" << 7;
    QTest::newRow("Com, mixed case") << "cOm12" << true << int(K::ComName) << "" << 12;
    QTest::newRow("COM, three digits") << "COM007" << true << int(K::ComName) << "" << 7;
    QTest::newRow("COM, four digits") << "COM0007" << false << 0 << "" << 0;
    QTest::newRow("COM, no digits") << "COM" << false << 0 << "" << 0;
    QTest::newRow("COM, blank inside") << "COM 3" << false << 0 << "" << 0;
    QTest::newRow("COM, other digits") << QString::fromUtf8("COM\u0663") << false << 0 << "" << 0;
    QTest::newRow("COM, Windows device form") << "\\\\.\\COM12" << true << int(K::ComName) << "" << 12;
    QTest::newRow("COM, device form without a number") << "\\\\.\\COM" << false << 0 << "" << 0;
    QTest::newRow("device") << "/dev/ttyUSB0" << true << int(K::Device) << "" << 0;
    QTest::newRow("tcp default port") << "tcp://10.0.0.5" << true << int(K::ModbusTcp) << "10.0.0.5" << 502;
    QTest::newRow("tcp port") << "tcp://gw.local:1502" << true << int(K::ModbusTcp) << "gw.local" << 1502;
    QTest::newRow("tcp ipv6") << "tcp://[::1]:1502" << true << int(K::ModbusTcp) << "::1" << 1502;
    QTest::newRow("rtu-tcp") << "rtu-tcp://127.0.0.1:4001" << true << int(K::RtuOverTcp) << "127.0.0.1" << 4001;
    QTest::newRow("rtu-tcp needs a port") << "rtu-tcp://127.0.0.1" << false << 0 << "" << 0;
    QTest::newRow("port out of range") << "tcp://10.0.0.5:70000" << false << 0 << "" << 0;
    QTest::newRow("no host") << "tcp://:502" << false << 0 << "" << 0;
    QTest::newRow("path") << "tcp://10.0.0.5:502/x" << false << 0 << "" << 0;
    QTest::newRow("other scheme") << "udp://10.0.0.5:502" << false << 0 << "" << 0;
    QTest::newRow("bare word") << "gateway" << false << 0 << "" << 0;
}

void TcpLineTest::targets()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    LineTarget target;
    QString error;
    QCOMPARE(ParseLineTarget(text, target, error), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.host, host);
    QCOMPARE(target.kind == LineTarget::Kind::ComName ? target.comPort : int(target.port), port);
    LineTarget again;
    QVERIFY(ParseLineTarget(target.text(), again, error)); // the text given back names the same target
    QCOMPARE(again.text(), target.text());
}

void TcpLineTest::modbusTcpReadsThroughIndependentServer()
{
    ModbusTcpServer gateway;
    for (int addr = 0; addr < 64; ++addr)
        gateway.setHoldingRegister(addr, Sample(addr));
    QVERIFY(gateway.start());
    LineComm port;
    Open(port, QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.port()));
    QVERIFY(port.setPortOpen(true));
    QVERIFY(ThroughNetwork(port));

    // Several requests in a row: each has its own transaction id, and each answer is judged as the
    // message it carries (unit id, function, data), with no CRC made up for it.
    for (const int start : {0, 19, 5}) {
        const Answer answer = Ask(port, Frame(km::MeasurementReadHeader(7, 0x03, std::uint8_t(start), 19)));
        QCOMPARE(StatusWord(answer.verdict, std::size_t(answer.bytes.size())), std::string("ok"));
        QCOMPARE(answer.bytes.size(), km::ExpectedReplyLength(19) - 2);
        QCOMPARE(std::uint8_t(answer.bytes[0]), std::uint8_t(7));
        for (int i = 0; i < 19; ++i)
            QCOMPARE(RegisterAt(answer.bytes, i), Sample(start + i));
    }
    // A register the server does not have: its exception reply is the board's answer.
    const Answer refused = Ask(port, Frame(km::MeasurementReadHeader(7, 0x03, 60, 19)));
    QCOMPARE(refused.verdict.status, km::ReplyStatus::Exception);
    QCOMPARE(refused.verdict.exceptionCode, std::uint8_t(2));
    QCOMPARE(gateway.requestsServed(), 4);
}

void TcpLineTest::hostNameIsLookedUp()
{
    // A name, not an address: looked up (from the hosts file, never the network), then connected.
    ModbusTcpServer gateway;
    QVERIFY(gateway.start());
    LineComm port;
    Open(port, QStringLiteral("tcp://localhost:%1").arg(gateway.port()));
    QVERIFY(port.setPortOpen(true));
    QCOMPARE(StatusWord(Ask(port, Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))).verdict, 13), std::string("ok"));
}

void TcpLineTest::rtuOverTcpThroughTransparentConverter()
{
    PtyPair pty;
    ModbusSlave board(pty.masterFd(), 3);
    board.setWireBaud(9600); // the converter's serial side
    for (int addr = 0; addr < 64; ++addr)
        board.setHoldingRegister(addr, Sample(addr));
    QVERIFY(pty.isValid() && board.start());
    SocatConverter converter;
    if (!converter.start(pty.slavePath()))
        QSKIP("socat is not installed (scripts/setup-deps.sh installs it)");

    LineComm port;
    Open(port, converter.url());
    QVERIFY(port.setPortOpen(true));
    for (const int start : {0, 7}) {
        const Answer answer = Ask(port, Frame(km::MeasurementReadHeader(3, 0x03, std::uint8_t(start), 19)));
        QCOMPARE(StatusWord(answer.verdict, std::size_t(answer.bytes.size())), std::string("ok"));
        for (int i = 0; i < 19; ++i)
            QCOMPARE(RegisterAt(answer.bytes, i), Sample(start + i));
    }
    // A write goes through unchanged and is echoed: the slave checked its CRC.
    const Answer write = Ask(port, Frame(km::ParameterWriteHeader(3, 2, 0x1234)));
    QCOMPARE(StatusWord(write.verdict, std::size_t(write.bytes.size())), std::string("ok"));
    QCOMPARE(board.holdingRegister(0x0A02), std::uint16_t(0x1234));
}

void TcpLineTest::requestCarriesMbapHeader()
{
    HandGateway gateway;
    QVERIFY(gateway.listen());
    LineComm port;
    Open(port, gateway.url());
    QVERIFY(port.setPortOpen(true));
    LineExchange exchange(&port);
    const km::RequestFrame frame = Frame(km::MeasurementReadHeader(1, 0x03, 0, 0x13));
    QCOMPARE(Bytes(frame).toHex(' '), QByteArray("01 03 00 00 00 13 04 07"));
    QVERIFY(exchange.send(frame, km::ReplyTo(frame), 9600));
    const QByteArray first = gateway.request();
    QCOMPARE(first.toHex(' '), QByteArray("00 01 00 00 00 06 01 03 00 00 00 13"));
    QVERIFY(exchange.send(frame, km::ReplyTo(frame), 9600));
    QCOMPARE(gateway.request().left(2).toHex(), QByteArray("0002")); // a new transaction id for each request
}

void TcpLineTest::nonAnswersAreNeverTaken_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("waits"); // the exchange goes on waiting and takes the answer that follows
    const QByteArray pdu = QByteArray::fromHex("0304 1234 5678");
    // The request is the first of the exchange: transaction 1, unit 9, two registers (length 7).
    QTest::newRow("a transaction not asked") << Mbap(0, 0, 9, pdu) << "junk (transaction 0000, not one asked)" << true;
    QTest::newRow("unit") << Mbap(1, 0, 8, pdu) << "unit 8, not 9" << true;
    QTest::newRow("protocol id, a good reply glued behind")
        << Mbap(1, 1, 9, pdu) + Mbap(1, 0, 9, pdu) << "junk (protocol id 1, not 0)" << false;
    QTest::newRow("length of another answer")
        << Mbap(1, 0, 9, QByteArray::fromHex("0306 1234 5678 9abc")) << "junk (length 9, not 7)" << true;
    QTest::newRow("length 254") << Mbap(1, 0, 9, pdu).replace(5, 1, QByteArray(1, '\xFE')) << "junk (length 254, not 7)"
                                << true;
    QTest::newRow("length 1") << Mbap(1, 0, 9, pdu).replace(5, 1, QByteArray(1, '\x01'))
                              << "junk (length 1, no Modbus TCP frame has it)" << true;
}

void TcpLineTest::nonAnswersAreNeverTaken()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);
    QFETCH(bool, waits);
    GatewayLine line;
    QVERIFY(line.open());
    HandGateway& gateway = line.gateway;
    LineComm& port = line.port;
    LineExchange& exchange = line.exchange;
    QStringList& found = line.found;
    bool& decided = line.decided;

    // As the window arms it: bytes that come after the exchange raise events too.
    port.setRThreshold(1);
    const km::RequestFrame frame = Frame(km::MeasurementReadHeader(9, 0x03, 0, 2));
    QVERIFY(exchange.send(frame, km::ReplyTo(frame), 9600));
    QVERIFY(!gateway.request().isEmpty());
    gateway.client->write(reply);
    QVERIFY(WaitFor([&] { return !found.isEmpty(); }, 5000));
    QVERIFY2(found.at(0).startsWith(reason), qPrintable(found.at(0)));
    if (waits) {
        // Nothing of it was taken: the answer that follows is.
        QVERIFY(!decided);
        gateway.client->write(Mbap(1, 0, 9, QByteArray::fromHex("0304 1234 5678")));
    }
    QVERIFY(WaitFor([&] { return decided; }, 5000));
    QVERIFY(exchange.outcome().ok());
    QCOMPARE(exchange.reply().toHex(), QByteArray("09030412345678"));
    // The same answer once more is a duplicate, never a second reply.
    found.clear();
    gateway.client->write(Mbap(1, 0, 9, QByteArray::fromHex("0304 1234 5678")));
    QVERIFY(WaitFor([&] { return !found.isEmpty(); }, 5000));
    QCOMPARE(found.at(0), QString("transaction 0001 answered already"));
}

void TcpLineTest::junkNeverCostsAnAnswer_data()
{
    QTest::addColumn<QByteArray>("before"); // what the gateway sent for the request before, alone
    QTest::addColumn<QByteArray>("behind"); // what it sends right behind the answer, in the same segment
    QTest::newRow("7 junk bytes behind the answer") << QByteArray() << QByteArray("ABCDEFG");
    QTest::newRow("20 junk bytes behind the answer") << QByteArray() << QByteArray("ABCDEFGHIJKLMNOPQRST");
    QTest::newRow("5 junk bytes left by the attempt before") << QByteArray("VWXYZ") << QByteArray();
}

void TcpLineTest::junkNeverCostsAnAnswer()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, behind);
    GatewayLine line;
    QVERIFY(line.open());
    HandGateway& gateway = line.gateway;
    LineComm& port = line.port;
    LineExchange& exchange = line.exchange;
    bool& decided = line.decided;
    const km::RequestFrame frame = Frame(km::MeasurementReadHeader(9, 0x03, 0, 2));
    quint16 transaction = 1;
    if (!before.isEmpty()) {
        // An attempt answered with junk alone: it times out, and the junk waits in the stream.
        QVERIFY(exchange.send(frame, km::ReplyTo(frame), 9600, std::chrono::milliseconds(30)));
        QVERIFY(!gateway.request().isEmpty());
        gateway.client->write(before);
        QVERIFY(WaitFor([&] { return decided; }, 5000));
        QCOMPARE(exchange.outcome().heard, km::Heard::Timeout);
        QVERIFY(WaitFor([&] { return exchange.idle(); }, 5000));
        decided = false;
        transaction = 2;
    }
    QVERIFY(exchange.send(frame, km::ReplyTo(frame), 9600));
    QVERIFY(!gateway.request().isEmpty());
    gateway.client->write(Mbap(transaction, 0, 9, QByteArray::fromHex("0304 1234 5678")) + behind);
    QVERIFY(WaitFor([&] { return decided; }, 5000));
    QVERIFY(exchange.outcome().ok());
    QCOMPARE(exchange.reply().toHex(), QByteArray("09030412345678"));
    QVERIFY(port.PortOpen()); // the stream was framed again, not the connection made again
}

void TcpLineTest::gatewayHangingUpIsALostLine()
{
    ModbusTcpServer gateway;
    gateway.closeAfter(1);
    QVERIFY(gateway.start());
    LineComm port;
    Open(port, QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.port()));
    QVERIFY(port.setPortOpen(true));
    QSignalSpy events(&port, &SerialComponent::OnComm);
    QCOMPARE(StatusWord(Ask(port, Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))).verdict, 13), std::string("ok"));
    QVERIFY(WaitFor([&] { return !port.PortOpen(); }, 5000));
    QCOMPARE(port.CommEvent(), SerialComponent::comEventDeviceLost);
    WaitFor([&] { return events.count() == 2; }, 5000);
    QCOMPARE(events.count(), 2); // the receive of the answer, then one lost line
    // A request on the lost line goes nowhere; the gateway, gone from the network, refuses the reopen.
    port.setOutput(Bytes(Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))));
    QVERIFY(!port.setPortOpen(true));
    QCOMPARE(events.count(), 2);

    // The component connects afresh at each open.
    ModbusTcpServer again;
    QVERIFY(again.start());
    Open(port, QStringLiteral("tcp://127.0.0.1:%1").arg(again.port()));
    QVERIFY(port.setPortOpen(true));
    QCOMPARE(StatusWord(Ask(port, Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))).verdict, 13), std::string("ok"));
}

void TcpLineTest::converterGoneMidReplyIsOneLostLine_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset") << true;
}

void TcpLineTest::converterGoneMidReplyIsOneLostLine()
{
    QFETCH(bool, reset);
    HandGateway converter;
    QVERIFY(converter.listen());
    LineComm port;
    Open(port, converter.url(QStringLiteral("rtu-tcp")));
    QVERIFY(port.setPortOpen(true));
    QSignalSpy events(&port, &SerialComponent::OnComm);
    port.setRThreshold(5);
    port.setOutput(Bytes(Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))));
    QCOMPARE(converter.request(8).size(), 8);
    converter.client->write(QByteArray::fromHex("010308"));
    QVERIFY(converter.client->waitForBytesWritten(5000));
    WaitFor([&] { return port.InBufferCount() == 3; }, 5000);
    QCOMPARE(port.InBufferCount(), 3);
    if (reset) {
        // No orderly close: the converter's end answers with a reset.
        const linger abrupt{1, 0};
        QCOMPARE(::setsockopt(int(converter.client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt,
                              sizeof abrupt),
                 0);
    }
    converter.client->abort();
    QVERIFY(WaitFor([&] { return !port.PortOpen(); }, 5000));
    QCOMPARE(events.count(), 1); // below the receive threshold: no receive, one lost line
    QCOMPARE(port.CommEvent(), SerialComponent::comEventDeviceLost);
    if (!reset) // what came before an orderly close is the exchange's to judge
        QCOMPARE(port.Input().toHex(), QByteArray("010308"));
    port.setOutput(QByteArray("\x01\x03", 2)); // ignored on the lost line
    QCOMPARE(events.count(), 1);
}

void TcpLineTest::refusedConnectionIsAPortThatCannotOpen()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    for (const QString& scheme : {QStringLiteral("tcp"), QStringLiteral("rtu-tcp")}) {
        LineComm port;
        Open(port, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closedPort));
        QSignalSpy events(&port, &SerialComponent::OnComm);
        QVERIFY(!port.setPortOpen(true));
        QVERIFY(!port.PortOpen());
        port.setOutput(QByteArray("\x01\x03", 2)); // ignored, as on a closed serial port
        QCOMPARE(port.Input(), QByteArray());
        QCOMPARE(events.count(), 0);
    }
}

void TcpLineTest::comNameFileNamesAConverter_data()
{
    QTest::addColumn<QString>("content"); // empty: a symbolic link to a pseudo-terminal
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("network");
    QTest::newRow("converter") << "tcp://127.0.0.1:%1\nany notes below\n" << true << true;
    QTest::newRow("spaces around") << "  tcp://127.0.0.1:%1  \n" << true << true;
    QTest::newRow("link to a device") << "" << true << false;
    QTest::newRow("device path in a file") << "/dev/ttyS0 %1\n" << false << false;
    QTest::newRow("empty file") << "\n%1" << false << false;
}

void TcpLineTest::comNameFileNamesAConverter()
{
    QFETCH(QString, content);
    QFETCH(bool, opens);
    QFETCH(bool, network);
    PortLinkFolder links;
    PtyPair pty;
    ModbusTcpServer gateway;
    QVERIFY(links.isValid() && pty.isValid() && gateway.start());
    if (content.isEmpty()) {
        QVERIFY(links.link(4, pty.slavePath()));
    } else {
        QFile file(links.portsFolder() + QStringLiteral("/COM4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.arg(gateway.port()).toUtf8());
    }
    LineComm port;
    port.setCommPort(4);
    port.setSettings(QStringLiteral("9600,N,8,1"));
    QCOMPARE(port.setPortOpen(true), opens);
    QCOMPARE(ThroughNetwork(port), network);
    QCOMPARE(port.targetError().isEmpty(), opens);
    if (network) {
        QVERIFY2(port.targetText().contains(QStringLiteral("tcp://127.0.0.1")), qPrintable(port.targetText()));
        QCOMPARE(StatusWord(Ask(port, Frame(km::MeasurementReadHeader(1, 0x03, 0, 4))).verdict, 13),
                 std::string("ok"));
    }
}

QTEST_MAIN(TcpLineTest)
#include "tst_tcpline.moc"
