/*
 * Runs MeasurementRead against a HandlerBench, which stands in for the window's fields, the serial
 * port, the message boxes and the lamp. Each test builds its own bench, sets the input fields or
 * counters, calls the handler once and then compares what was written to the port with what the
 * window shows. The cases cover a read with the bench's own field values, a table of good and
 * refused fields, counters that disagree, and a port that was not opened. Except in the last of
 * these, openPort has to come before the call.
 */
#include "HandlerBench.h"
#include "window/polling/Polling.h"

#include <QtTest>

// "单次": the field tests, the loop count, and the frame sent.
class TestMeasurementRead : public QObject
{
    Q_OBJECT

private slots:
    void defaultRead();
    void fields_data();
    void fields();
    void countsHoldNothingBack();
    void portClosed();
};

// Leaves the input fields as the bench provides them, so it also pins those starting values:
// station 1, function 3, start 0, length 19 (hex 13).
void TestMeasurementRead::defaultRead()
{
    HandlerBench b;
    b.openPort();
    b.ui.txtState->setPlainText(" 00");
    MeasurementRead(b.ctx);
    // value(0) yields an empty array when nothing was written, so a missing frame fails the
    // comparison instead of indexing past the end.
    QCOMPARE(b.serial.written.value(0).toHex(' ').toUpper(), QByteArray("01 03 00 00 00 13 04 07"));
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
    // The threshold is two bytes for each register asked for plus five: 2 * 19 + 5 = 43.
    QCOMPARE(b.serial.RThreshold(), 43);
    QCOMPARE(b.ui.lblCounter->text(), QString("2"));
    QVERIFY(b.ui.txtState->toPlainText().isEmpty());
    QCOMPARE(b.state.CmdType, std::int16_t(ctMeasure));
    QCOMPARE(b.lamp.shown, LampColour::Yellow);
}

// Each row is either refused, with a message and an empty header, or sent, with an empty message.
// The threshold of a refused row is a filler that fields() does not compare.
void TestMeasurementRead::fields_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message"); // empty: sent
    QTest::addColumn<QString>("header");  // the six header bytes sent
    QTest::addColumn<int>("threshold");

    const QString station = "你输入的设备地址格式有误!";
    const QString function = "你输入的功能码格式有误!";
    const QString length = "你输入的数据长度格式有误!";
    const QString start = "你输入的起始地址格式有误!";
    const QString range = "你输入的数据长度格式有误,正确的值应该为1-30!";

    QTest::newRow("station and function bad: first only") << "abc" << "x" << "0" << "19" << station << "" << 0;
    QTest::newRow("function bad") << "1" << "x" << "0" << "19" << function << "" << 0;
    QTest::newRow("length bad") << "1" << "3" << "0" << "abc" << length << "" << 0;
    // With two bad fields only one message appears, and the rows fix the order: station, function,
    // length, start.
    QTest::newRow("length bad before start bad") << "1" << "3" << "y" << "abc" << length << "" << 0;
    QTest::newRow("start bad") << "1" << "3" << "y" << "19" << start << "" << 0;
    QTest::newRow("empty station") << "" << "3" << "0" << "19" << station << "" << 0;
    QTest::newRow("length 31") << "1" << "3" << "0" << "31" << range << "" << 0;
    QTest::newRow("length 0") << "1" << "3" << "0" << "0" << range << "" << 0;
    // The fraction is dropped before the range check, so 0.9 counts as 0 and is refused, while
    // 30.9 further down counts as 30 and is sent.
    QTest::newRow("length 0.9") << "1" << "3" << "0" << "0.9" << range << "" << 0;
    QTest::newRow("length -1") << "1" << "3" << "0" << "-1" << range << "" << 0;
    QTest::newRow("length 30") << "1" << "3" << "0" << "30" << "" << "01030000001E" << 65;
    QTest::newRow("length 30.9") << "1" << "3" << "0" << "30.9" << "" << "01030000001E" << 65;
    QTest::newRow("length 1") << "1" << "3" << "0" << "1" << "" << "010300000001" << 7;
    QTest::newRow("station 1.9") << "1.9" << "3" << "0" << "19" << "" << "010300000013" << 43;
    // The function code rounds halves to the even neighbour, 3.5 to 4 and 2.5 to 2, unlike the
    // station, where 1.9 is cut to 1.
    QTest::newRow("function 3.5 to even") << "1" << "3.5" << "0" << "19" << "" << "010400000013" << 43;
    QTest::newRow("function 2.5 to even") << "1" << "2.5" << "0" << "19" << "" << "010200000013" << 43;
    QTest::newRow("function 6 keeps read threshold") << "1" << "6" << "0" << "2" << "" << "010600000002" << 9;
    QTest::newRow("start 255") << "1" << "3" << "255" << "19" << "" << "010300FF0013" << 43;
    // A byte out of range is refused with its field's message instead of going out as 0.
    QTest::newRow("station 300") << "300" << "3" << "0" << "19" << station << "" << 0;
    QTest::newRow("station -1") << "-1" << "3" << "0" << "19" << station << "" << 0;
    // 255.5 rounds to 256, which no longer fits in a byte.
    QTest::newRow("function 255.5") << "1" << "255.5" << "0" << "19" << function << "" << 0;
    QTest::newRow("start 256") << "1" << "3" << "256" << "19" << start << "" << 0;
    QTest::newRow("start -1") << "1" << "3" << "-1" << "19" << start << "" << 0;
    QTest::newRow("station 300 reported before length 31") << "300" << "3" << "0" << "31" << station << "" << 0;
}

void TestMeasurementRead::fields()
{
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, length);
    QFETCH(QString, message);
    QFETCH(QString, header);
    QFETCH(int, threshold);

    HandlerBench b;
    b.openPort();
    b.ui.txtStationID->setText(station);
    b.ui.txtFunID->setText(function);
    b.ui.txtStartID->setText(start);
    b.ui.txtDataLength->setText(length);
    b.ui.txtState->setPlainText(" 01");
    // Seeded so that a refused read can be seen to empty SendHex rather than leave the previous
    // frame there.
    b.state.SendHex = "stale";

    MeasurementRead(b.ctx);

    if (!message.isEmpty()) {
        QCOMPARE(b.messageTexts(), QStringList{message});
        QCOMPARE(b.messages[0].title, QString("智能模块"));
        // A refusal happens before the port is touched: the journal stays empty, and the counter,
        // the state text and the lamp keep what they had.
        QVERIFY(b.serial.journal.isEmpty());
        QCOMPARE(b.ui.lblCounter->text(), QString("1"));
        QCOMPARE(b.ui.txtState->toPlainText(), QString(" 01"));
        QVERIFY(b.lamp.history.isEmpty());
        QVERIFY(b.state.SendHex.isEmpty());
        return;
    }
    QVERIFY(b.messages.isEmpty());
    QCOMPARE(b.serial.written.size(), 1);
    // Only the six header bytes are compared; defaultRead checks a complete frame with its two
    // closing bytes.
    QCOMPARE(b.serial.written[0].left(6).toHex().toUpper(), header.toLatin1());
    QCOMPARE(b.serial.RThreshold(), threshold);
    QCOMPARE(b.ui.lblCounter->text(), QString("2"));
}

void TestMeasurementRead::countsHoldNothingBack()
{
    HandlerBench b;
    b.openPort();
    // More events than reads, as after two writes and an address read: the counts are only shown.
    b.ui.lblErrCounter->setText("5");
    b.ui.lblCounter->setText("3");
    b.ui.txtState->setPlainText(" 01");

    QVERIFY(MeasurementRead(b.ctx));
    QCOMPARE(b.ui.lblCounter->text(), QString("4"));
    QCOMPARE(b.ui.lblErrCounter->text(), QString("5"));
    QVERIFY(b.ui.txtState->toPlainText().isEmpty());
    QCOMPARE(b.serial.written.size(), 1);
    QCOMPARE(b.lamp.shown, LampColour::Yellow);
}

// The read is counted and the old state text cleared even though the port is closed; after that
// come one message, a red lamp and the end of polling.
void TestMeasurementRead::portClosed()
{
    HandlerBench b;
    b.ui.txtState->setPlainText(" 01");
    // Set beforehand so that the last check proves the failure itself switches polling off.
    b.state.PollEnabled = true;
    b.ui.lblCounter->setText("1");
    MeasurementRead(b.ctx);
    QCOMPARE(b.ui.lblCounter->text(), QString("2"));
    QVERIFY(b.ui.txtState->toPlainText().isEmpty());
    QCOMPARE(b.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QVERIFY(!b.state.PollEnabled);
}

QTEST_MAIN(TestMeasurementRead)
#include "tst_measurementread.moc"
