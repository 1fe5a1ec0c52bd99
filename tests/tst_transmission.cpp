#include "HandlerBench.h"
#include "SealedFrame.h"
#include "window/Transmission.h"

#include <QtTest>

#include <chrono>
#include <thread>

// The two send sequences: what reaches the component, in which order, and what they leave behind.
class TestTransmission : public QObject
{
    Q_OBJECT

private slots:
    void guardedOrder();
    void guardedPortClosed();
    void plainOrder();
    void plainPortClosed();
    void plainPortVanishesWhileSending();
    void staleBytesAreNotJoinedToNextReply();
    void answerCountsFromTheHandOver_data();
    void answerCountsFromTheHandOver();
};

// CmdType and the threshold must be in place before the frame goes out.
class CheckingSerial : public FakeSerial
{
public:
    ToolState* state = nullptr;
    std::int16_t cmdTypeAtOutput = -1;
    bool closeOnOutput = false;
    void setOutput(const QByteArray& bytes) override
    {
        cmdTypeAtOutput = state ? state->CmdType : -1;
        FakeSerial::setOutput(bytes);
        if (closeOnOutput)
            setPortOpen(false);
    }
};

void TestTransmission::guardedOrder()
{
    HandlerBench b;
    b.openPort();
    b.ui.txtCommand->setPlainText("old");
    b.state.SendHex.clear();
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 19), ctMeasure);

    QCOMPARE(b.serial.journal, QStringList({"Lamp=yellow", "InBufferCount=0", "RThreshold=0", "RThreshold=43",
                                            "Output=01 03 00 00 00 13 04 07"}));
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
    QCOMPARE(b.state.SendHex, QString("01 03 00 00 00 13 04 07 "));
    QCOMPARE(b.state.CmdType, std::int16_t(ctMeasure));
    QCOMPARE(b.state.RecLength, std::int16_t(43));
    QCOMPARE(b.lamp.shown, LampColour::Yellow);
    // As shipped, the board is given 500 ms beyond the 51 characters and two silences on the wire
    // (560.4 ms, to the next millisecond).
    QCOMPARE(int(b.ctx.exchange.deadline().count()), 561);
}

void TestTransmission::guardedPortClosed()
{
    HandlerBench b;
    b.openPort();
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 19), ctMeasure);
    b.serial.setPortOpen(false);
    b.serial.journal.clear();
    b.lamp.history.clear();

    // The lamp turns red only after the box is closed, and PollEnabled is still true while it is open.
    QList<LampColour> lampWhileOpen;
    bool pollWhileOpen = false;
    b.ctx.message = [&](const UserMessage& m) {
        b.messages << m;
        lampWhileOpen = b.lamp.history;
        pollWhileOpen = b.state.PollEnabled;
    };
    SendGuarded(b.ctx, km::VoltageReadHeader(1), ctVoltHigh);

    QCOMPARE(b.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
    QCOMPARE(b.messages[0].icon, MessageIcon::None);
    QVERIFY(lampWhileOpen.isEmpty());
    QVERIFY(pollWhileOpen);
    QCOMPARE(b.serial.journal, QStringList{"Lamp=red"});
    QVERIFY(!b.state.PollEnabled);
    // The earlier request is still described.
    QCOMPARE(b.state.CmdType, std::int16_t(ctMeasure));
    QCOMPARE(b.state.RecLength, std::int16_t(43));
    QCOMPARE(b.serial.RThreshold(), 43);
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
}

void TestTransmission::plainOrder()
{
    HandlerBench b;
    CheckingSerial serial;
    serial.state = &b.state;
    LineExchange exchange(&serial);
    ToolContext ctx{b.state, serial, b.ui, b.lamp, b.ctx.message, exchange, {}, {}};
    serial.setSettings("9600,N,8,1");
    serial.setPortOpen(true);
    serial.journal.clear();
    b.ui.txtState->setPlainText(" 01 02");
    b.state.SendHex = "stale";

    SendPlain(ctx, km::AddressReadHeader(), ctAddrEcho);

    // The threshold of 6 is the request's own; the exchange, which holds the line from the hand-over,
    // waits for the whole 7-byte answer.
    QCOMPARE(serial.journal, QStringList({"InBufferCount=0", "RThreshold=0", "RThreshold=6",
                                          "Output=FA 03 00 00 00 01 91 81", "RThreshold=7"}));
    QCOMPARE(serial.cmdTypeAtOutput, std::int16_t(ctAddrEcho));
    QCOMPARE(b.lamp.history, QList<LampColour>{LampColour::Green});
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("FA 03 00 00 00 01 91 81 "));
    QCOMPARE(b.state.SendHex, QString("FA 03 00 00 00 01 91 81 "));
    QVERIFY(b.ui.txtState->toPlainText().isEmpty());
    QCOMPARE(b.state.RecLength, std::int16_t(6));
}

void TestTransmission::plainPortClosed()
{
    HandlerBench b;
    SendPlain(b.ctx, km::AddressChangeHeader(1, 5), ctAddrChange);

    QVERIFY(b.serial.written.isEmpty());
    QVERIFY(b.messages.isEmpty());
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("01 06 0B 00 00 05 4B ED "));
    QCOMPARE(b.state.CmdType, std::int16_t(ctAddrChange));
    QCOMPARE(b.serial.RThreshold(), 6);
    QVERIFY(!b.state.PollEnabled);
}

void TestTransmission::plainPortVanishesWhileSending()
{
    HandlerBench b;
    CheckingSerial serial;
    serial.closeOnOutput = true;
    LineExchange exchange(&serial);
    ToolContext ctx{b.state, serial, b.ui, b.lamp, b.ctx.message, exchange, {}, {}};
    serial.setPortOpen(true);

    SendPlain(ctx, km::ParameterWriteHeader(1, 0, 150), ctAddrEcho);

    QVERIFY(!serial.PortOpen());
    QCOMPARE(b.lamp.shown, LampColour::Red);
}

void TestTransmission::staleBytesAreNotJoinedToNextReply()
{
    HandlerBench b;
    b.openPort();
    b.serial.setRThreshold(0);
    b.serial.deliver(QByteArray::fromHex("0103"));
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 1), ctMeasure);
    QCOMPARE(b.serial.InBufferCount(), 0);
}

void TestTransmission::answerCountsFromTheHandOver_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("measurement read") << true;
    QTest::newRow("address read") << false;
}

void TestTransmission::answerCountsFromTheHandOver()
{
    // On a line with wire time a reply whole sooner than request and reply could cross it is an earlier
    // exchange's and is dropped. The tool losing the processor just after the frame went out must not
    // make the board's genuine answer, which came meanwhile, look that soon: 17 and 15 characters take
    // under 18 ms at 9600 baud, and 60 ms have passed since the hand-over when the answer is taken.
    QFETCH(bool, guarded);
    HandlerBench b;
    b.openPort();
    b.serial.wire = 9600;
    b.serial.onOutput = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
    if (guarded)
        SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 2), ctMeasure);
    else
        SendPlain(b.ctx, km::AddressReadHeader(), ctAddrEcho);
    b.serial.onOutput = nullptr;
    QSignalSpy found(&b.exchange, &LineExchange::found);
    b.serial.deliver(guarded ? QByteArray::fromHex("01030409E6198F526C") : Sealed("0103020001"));
    QVERIFY(b.exchange.take().decided);
    QVERIFY(b.exchange.outcome().ok());
    QCOMPARE(found.count(), 0);
}

QTEST_MAIN(TestTransmission)
#include "tst_transmission.moc"
