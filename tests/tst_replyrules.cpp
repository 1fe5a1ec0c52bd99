/*
 * Checks how a reply is judged against the request it answers, how long the wait for it may last,
 * and how LineExchange holds other work back meanwhile. The judging and deadline tests are tables
 * that need no port: each row feeds a byte string or a line speed through and compares the result.
 * The exchange tests send a frame over a FakeSerial, deliver a canned reply or none, and watch
 * when work queued with whenFree runs. Two of them need a turning event loop and real time, while
 * the last moves a clock of its own and polls.
 */
#include "FakeSerial.h"
#include "SealedFrame.h"
#include "WaitFor.h"
#include "line/LineExchange.h"
#include "protocol/ReplyRules.h"

#include <QSignalSpy>
#include <QtTest>

#include <vector>

using namespace km;

namespace {

RequestFrame Frame(const RequestHeader& header)
{
    std::int32_t low = 0;
    std::uint8_t high = 0;
    return CompleteFrame(header);
}

ReplyVerdict Judge(const ExpectedReply& expected, const QByteArray& bytes)
{
    return JudgeReply(expected, reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

} // namespace

// What the tool accepts as the answer to the request it sent, and what it refuses.
class TestReplyRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: judge_data fills the table, then judge runs once per row.
    // Renaming one without the other breaks the pair.
    void judge_data();
    void judge();
    void deadline_data();
    void deadline();
    void exchangeRunsQueuedWorkOnceAfterTheReply();
    void deadlinePassesWithoutReply();
    void pressDuringMessageBoxWaitsForIt();
    void handClockIsMovedNotWaitedFor();
};

void TestReplyRules::judge_data()
{
    QTest::addColumn<int>("kind"); // 0: read 2 registers at 1, 1: write at 3, 2: address query, 3: address change 1 -> 5
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("missing");

    // Station 1, function 3, byte count 4, two registers, two CRC bytes: 9 in all. The missing
    // counts below are measured against that, so 3 bytes received leave 6.
    const QByteArray read = QByteArray::fromHex("01030409E6198F526C");
    QTest::newRow("read: the board's own reply") << 0 << read << "ok" << 0;
    QTest::newRow("read: 3 of 9 bytes") << 0 << read.left(3) << "torn" << 6;
    QTest::newRow("read: nothing yet") << 0 << QByteArray() << "timeout" << 9;
    QTest::newRow("read: CRC wrong") << 0 << read.left(8) + char(0x6D) << "bad-crc" << 0;
    // Sealed appends a matching CRC, so the refusal comes from the altered field and not from the
    // checksum.
    QTest::newRow("read: another station") << 0 << Sealed("02030409E6198F") << "wrong-station" << 0;
    QTest::newRow("read: function 4 answers") << 0 << Sealed("01040409E6198F") << "wrong-function" << 0;
    QTest::newRow("read: byte count 3") << 0 << Sealed("01030309E6198F") << "wrong-length" << 0;
    QTest::newRow("read: a byte after the frame") << 0 << read + char(0) << "wrong-length" << 0;
    // Two noise bytes plus 7 of the frame make 9 again, so the length passes. The verdict is
    // bad-crc although the first byte is FF, not station 1: the CRC is judged before the station.
    QTest::newRow("read: noise before the frame") << 0 << QByteArray::fromHex("FF00") + read.left(7) << "bad-crc" << 0;
    QTest::newRow("read: exception 04") << 0 << QByteArray::fromHex("01830440F3") << "exception 4" << 0;
    // Function 83 is 03 with the high bit set, which marks an exception and cuts the expected
    // length from 9 to 5. Hence 2 bytes are missing here, not 6.
    QTest::newRow("read: exception, 3 of 5 bytes") << 0 << QByteArray::fromHex("018304") << "torn" << 2;
    // The station is judged before the exception code, so another board's exception is not
    // reported as this one's.
    QTest::newRow("read: exception of another station") << 0 << Sealed("028302") << "wrong-station" << 0;

    const QByteArray echo = Sealed("03060A000096");
    QTest::newRow("write: the echo") << 1 << echo << "ok" << 0;
    QTest::newRow("write: 6 bytes, the threshold") << 1 << echo.left(6) << "torn" << 2;
    QTest::newRow("write: echo of station 4") << 1 << Sealed("04060A000096") << "wrong-station" << 0;

    QTest::newRow("address query: any station answers") << 2 << Sealed("0C0302000C") << "ok" << 0;
    QTest::newRow("address query: 6 of 7 bytes") << 2 << Sealed("0C0302000C").left(6) << "torn" << 1;

    QTest::newRow("address change: from the old address") << 3 << Sealed("01060B000005") << "ok" << 0;
    QTest::newRow("address change: from the new address") << 3 << Sealed("05060B000005") << "ok" << 0;
    QTest::newRow("address change: from a third") << 3 << Sealed("07060B000005") << "wrong-station" << 0;
}

void TestReplyRules::judge()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    QFETCH(int, missing);
    // Indexed by the kind column, so the order must match the numbers listed in judge_data.
    const RequestFrame requests[] = {
        Frame(MeasurementReadHeader(1, 3, 0, 2)),
        Frame(ParameterWriteHeader(3, 0, 150)),
        Frame(AddressReadHeader()),
        Frame(AddressChangeHeader(1, 5)),
    };
    const ReplyVerdict verdict = Judge(ReplyTo(requests[kind]), reply);
    // The reply size goes in as well because an incomplete verdict has two words: "timeout" for no
    // bytes, "torn" for some.
    QCOMPARE(QString::fromStdString(StatusWord(verdict, std::size_t(reply.size()))), status);
    QCOMPARE(verdict.missing, missing);
}

void TestReplyRules::deadline_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("replyBytes");
    QTest::addColumn<int>("microseconds");
    // 51 characters of 10 bits on the wire, two frame silences, 500 ms for the board.
    QTest::newRow("2400, 19 registers") << 2400 << 43 << (51 * 4167 + 2 * 14584 + 500000);
    // 51 is the 8-byte request plus a reply of 5 + 2 * 19 = 43. Times round up to whole
    // microseconds: 10 bits at 9600 baud take 1041.7, so 1042, and 3.5 characters of silence
    // 3645.8, so 3646.
    QTest::newRow("9600, 19 registers") << 9600 << 43 << (51 * 1042 + 2 * 3646 + 500000);
    // Here 3.5 characters would last only about 0.9 ms, so the fixed silence applies instead.
    QTest::newRow("38400, 19 registers: fixed 1.75 ms silence") << 38400 << 43 << (51 * 261 + 2 * 1750 + 500000);
    QTest::newRow("9600, write echo") << 9600 << 8 << (16 * 1042 + 2 * 3646 + 500000);
}

void TestReplyRules::deadline()
{
    QFETCH(int, baud);
    QFETCH(int, replyBytes);
    QFETCH(int, microseconds);
    QCOMPARE(int(ReplyDeadline(baud, 8, replyBytes).count()), microseconds);
}

void TestReplyRules::exchangeRunsQueuedWorkOnceAfterTheReply()
{
    FakeSerial port;
    QVERIFY(port.setPortOpen(true));
    LineExchange exchange(&port);
    QStringList ran;
    exchange.whenFree("read", [&] { ran << "read"; });
    QCOMPARE(ran, QStringList{"read"}); // a free line: at once

    const RequestFrame frame = Frame(MeasurementReadHeader(1, 3, 0, 2));
    QVERIFY(exchange.send(frame, RegistersReplyTo(frame), 9600));
    exchange.whenFree("read", [&] { ran << "read again"; });
    // The entry queued first under a key is kept and later ones are dropped: "read again" runs,
    // this one does not.
    exchange.whenFree("read", [&] { ran << "read a third time"; }); // the same button: still once
    exchange.whenFree("write", [&] { ran << "write"; });
    QCOMPARE(ran.size(), 1);

    port.deliver(QByteArray::fromHex("01030409E6198F526C"));
    QVERIFY(exchange.take().decided);
    QVERIFY(exchange.outcome().ok());
    QCOMPARE(ran.size(), 1); // the board needs the line silent first
    // The result is left unchecked because the comparison below repeats the condition and prints
    // both lists on a mismatch.
    WaitFor([&] { return ran == (QStringList{"read", "read again", "write"}); }, 5000);
    QCOMPARE(ran, (QStringList{"read", "read again", "write"}));
}

void TestReplyRules::deadlinePassesWithoutReply()
{
    FakeSerial port;
    QVERIFY(port.setPortOpen(true));
    LineExchange exchange(&port);
    QSignalSpy decided(&exchange, &LineExchange::decided);
    const RequestFrame frame = Frame(MeasurementReadHeader(1, 3, 0, 19));
    QVERIFY(exchange.send(frame, RegistersReplyTo(frame), 38400, std::chrono::milliseconds(20)));
    bool ranAfter = false;
    exchange.whenFree("read", [&] { ranAfter = true; });
    QVERIFY(decided.wait(5000));
    QCOMPARE(decided.size(), 1);
    QCOMPARE(exchange.outcome().heard, Heard::Timeout);
    // No byte came, so the verdict stays Incomplete; heard is what tells that the wait ended by
    // the deadline.
    QCOMPARE(exchange.outcome().verdict.status, ReplyStatus::Incomplete);
    QVERIFY(exchange.holding()); // a late reply may still be on its way
    // The decision alone does not release queued work. A request sent now could take the late
    // reply for its own.
    QVERIFY(!ranAfter);
    QVERIFY(WaitFor([&] { return ranAfter; }, 5000));
}

void TestReplyRules::pressDuringMessageBoxWaitsForIt()
{
    LineExchange exchange;
    QStringList ran;
    exchange.whenFree("read", [&] {
        // A refused read's message box: its event loop lets the technician press another button.
        exchange.whenFree("write", [&] { ran << "write"; });
        ran << "read refused";
    });
    // The inner call waits until the outer work has returned, otherwise "write" would come first.
    // No event loop turn is needed for either.
    QCOMPARE(ran, (QStringList{"read refused", "write"}));
    QVERIFY(exchange.idle());
}

void TestReplyRules::handClockIsMovedNotWaitedFor()
{
    // A test or a fuzz target that plays time itself moves its clock between polls. The exchange never
    // waits for that clock, not even for the last fraction of a frame silence, which it waits out to the
    // microsecond on its own clock.
    using namespace std::chrono_literals;
    FakeSerial port;
    QVERIFY(port.setPortOpen(true));
    LineExchange exchange(&port);
    std::chrono::microseconds t = 1s;
    // Captured by reference, so each change to t below is what the exchange reads next.
    exchange.setClock([&t] { return t; });
    const RequestFrame frame = Frame(MeasurementReadHeader(1, 3, 0, 2));
    QVERIFY(exchange.send(frame, RegistersReplyTo(frame), 38400));
    t += 5ms;
    port.deliver(QByteArray::fromHex("01030409E6198F526C"));
    QVERIFY(exchange.take().decided);
    QVERIFY(exchange.outcome().ok());
    QVERIFY(!exchange.idle()); // the 1.75 ms of silence the line needs after the answer
    t += 1ms;
    exchange.poll(); // 0.75 ms of it left
    QVERIFY(!exchange.idle());
    // The reply was taken at 1.005 s, so the silence ends at 1.00675 s. The poll at 1.006 s was
    // too early; this step reaches 1.007 s.
    t += 1ms;
    exchange.poll();
    QVERIFY(exchange.idle());
}

// Creates the application object whose event loop the waiting tests rely on. The moc include below
// is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestReplyRules)
#include "tst_replyrules.moc"
