// Requests built by the tool's codec and sent through the serial component, answered by an independent
// Modbus RTU slave (libmodbus) on a pseudo-terminal. libmodbus drops any frame whose CRC is wrong and any
// request for another station, so each answer proves the frame the tool put on the wire.

#include "ModbusSlave.h"
#include "Pty.h"
#include "WaitFor.h"
#include "line/LineComm.h"
#include "protocol/RequestFrame.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray Wire(const km::RequestHeader& header)
{
    const km::RequestFrame frame = km::CompleteFrame(header);
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

std::uint16_t RegisterAt(const QByteArray& reply, int index)
{
    const auto hi = std::uint8_t(reply[3 + 2 * index]);
    const auto lo = std::uint8_t(reply[4 + 2 * index]);
    return std::uint16_t(hi << 8 | lo);
}

// A recognisable value for every register, with the sign bit set in some.
std::uint16_t Sample(int addr) { return std::uint16_t(0x1111 * (addr % 15) + 0x0101 * addr + (addr % 3 ? 0x8000 : 0)); }

// The board (libmodbus) on the master side, the tool's component on the slave side as COM1.
struct Bench {
    PtyPair pty;
    PortLinkFolder links;
    ModbusSlave board;
    LineComm comm;

    explicit Bench(int station) : board(pty.masterFd(), station)
    {
        links.link(1, pty.slavePath());
        for (int addr = 0; addr < 64; ++addr)
            board.setHoldingRegister(addr, Sample(addr));
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("9600,N,8,1"));
    }
    bool ready()
    {
        return pty.isValid() && links.isValid() && board.isValid() && board.start() && comm.setPortOpen(true);
    }
    // Sends one request and collects the answer once `threshold` bytes are in.
    QByteArray exchange(const QByteArray& request, int threshold)
    {
        QSignalSpy spy(&comm, &SerialComponent::OnComm);
        comm.setInBufferCount(0);
        comm.setRThreshold(threshold);
        comm.setOutput(request);
        if (!spy.wait(10000) || comm.CommEvent() != SerialComponent::comEvReceive)
            return QByteArray();
        return comm.Input();
    }
};

} // namespace

class TestModbusPeer : public QObject
{
    Q_OBJECT

private slots:
    void measurementReadIsAnswered_data();
    void measurementReadIsAnswered();
    void writeLandsInTheRegister_data();
    void writeLandsInTheRegister();
};

void TestModbusPeer::measurementReadIsAnswered_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");

    QTest::newRow("default block 010300000013") << 1 << 3 << 0 << 19;
    QTest::newRow("station 7 block 070300000013") << 7 << 3 << 0 << 19;
    QTest::newRow("one register 010300090001") << 1 << 3 << 9 << 1;
    QTest::newRow("longest block 01030000001e") << 1 << 3 << 0 << 30;
    QTest::newRow("offset block f703000a0005") << 247 << 3 << 10 << 5;
}

void TestModbusPeer::measurementReadIsAnswered()
{
    QFETCH(int, station);
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);

    Bench bench(station);
    QVERIFY(bench.ready());
    const QByteArray reply =
        bench.exchange(Wire(km::MeasurementReadHeader(std::uint8_t(station), std::uint8_t(function),
                                                      std::uint8_t(start), std::uint8_t(count))),
                       km::ExpectedReplyLength(count));

    QCOMPARE(reply.size(), km::ExpectedReplyLength(count));
    QCOMPARE(std::uint8_t(reply[0]), std::uint8_t(station));
    QCOMPARE(std::uint8_t(reply[1]), std::uint8_t(function));
    QCOMPARE(std::uint8_t(reply[2]), std::uint8_t(2 * count));
    for (int i = 0; i < count; ++i)
        QCOMPARE(RegisterAt(reply, i), Sample(start + i));

    // libmodbus's CRC of its reply is an independent vector for our CRC procedure.
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    km::Crc16(reinterpret_cast<const std::uint8_t*>(reply.constData()), std::int16_t(reply.size() - 3), HiByte,
              LoByte);
    QCOMPARE(std::uint8_t(reply[reply.size() - 2]), std::uint8_t(HiByte));
    QCOMPARE(std::uint8_t(reply[reply.size() - 1]), LoByte);
    WaitFor([&] { return bench.board.requestsServed() == 1; }, 5000);
    QCOMPARE(bench.board.requestsServed(), 1); // counted on the slave's thread once its write() returned
}

void TestModbusPeer::writeLandsInTheRegister_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    QTest::newRow("parameter 0 = 0 01060a000000") << Wire(km::ParameterWriteHeader(1, 0, 0)) << 1 << 0x0A00 << 0;
    QTest::newRow("parameter 5 = 1234 01060a0504d2")
        << Wire(km::ParameterWriteHeader(1, 5, 1234)) << 1 << 0x0A05 << 1234;
    QTest::newRow("parameter 13 = 0xffff 01060a0dffff")
        << Wire(km::ParameterWriteHeader(1, 13, 0xFFFF)) << 1 << 0x0A0D << 0xFFFF;
    QTest::newRow("parameter 255 at station 9 09060aff8001")
        << Wire(km::ParameterWriteHeader(9, 255, 0x8001)) << 9 << 0x0AFF << 0x8001;
    QTest::newRow("address 1 -> 17 01060b000011") << Wire(km::AddressChangeHeader(1, 17)) << 1 << 0x0B00 << 17;
}

void TestModbusPeer::writeLandsInTheRegister()
{
    QFETCH(QByteArray, request);
    QFETCH(int, station);
    QFETCH(int, reg);
    QFETCH(int, value);

    Bench bench(station);
    bench.board.setHoldingRegister(reg, std::uint16_t(~value));
    QVERIFY(bench.ready());

    // A function 6 answer echoes the request; the tool takes it once its first bytes are in.
    QByteArray reply = bench.exchange(request, km::kPlainReplyThreshold);
    QVERIFY(reply.size() >= km::kPlainReplyThreshold);
    QVERIFY(WaitFor([&] { return (reply += bench.comm.Input()).size() >= request.size(); }, 10000));
    QCOMPARE(reply, request);
    QCOMPARE(int(bench.board.holdingRegister(reg)), value);
    WaitFor([&] { return bench.board.requestsServed() == 1; }, 5000);
    QCOMPARE(bench.board.requestsServed(), 1); // counted on the slave's thread once its write() returned
}

QTEST_GUILESS_MAIN(TestModbusPeer)
#include "tst_modbuspeer.moc"
