#include "HandlerBench.h"
#include "WaitFor.h"
#include "SealedFrame.h"
#include "board/BoardMap.h"
#include "board/Numbers.h"
#include "window/ReadingLook.h"
#include "window/ReplyHandler.h"
#include "window/Transmission.h"
#include "window/config/Configuration.h"

#include <QtTest>

using board::DecodeRegister;

namespace {

QString Echo(const QByteArray& bytes)
{
    return QString::fromStdString(
        km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
}

bool IsStale(const QLineEdit* box) { return ReadingLookOf(box) == ReadingLook::Stale; }

} // namespace

// Replies as the board sends them, taken by the reply handler from the fake component.
class TestReplyHandler : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeInCommaLocale();
    void byteCounts_data();
    void byteCounts();
    void measurementReplyEndToBench();
    void refusedMeasurementReply_data();
    void refusedMeasurementReply();
    void goodReplyAfterRefusedOnePaintsBlack();
    void configurationReplyWaitsForWholeFrame();
    void bytesWithNothingOutstanding();
    void nonReceiveEventOnlyCounts();
    void voltage_data();
    void voltage();
    void address_data();
    void address();
    void counterStopsAtMaximum();
};

void TestReplyHandler::decode_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::newRow("0: 09E6") << 0 << 0x09E6 << "25.34";
    QTest::newRow("0: 4E20 last positive") << 0 << 0x4E20 << "200.00";
    // Negative registers are two's complement: raw - 65536.
    QTest::newRow("0: 4E21") << 0 << 0x4E21 << "-455.35";
    QTest::newRow("0: FDE8") << 0 << 0xFDE8 << "-5.36";
    QTest::newRow("0: FFFE") << 0 << 0xFFFE << "-0.02";
    QTest::newRow("1: 198F") << 1 << 0x198F << "65.43";
    QTest::newRow("2: 01C2") << 2 << 0x01C2 << "450";
    QTest::newRow("2: FFFE unsigned") << 2 << 0xFFFE << "65534";
    QTest::newRow("3: 8000 positive") << 3 << 0x8000 << "327.68";
    QTest::newRow("4: 8001") << 4 << 0x8001 << "-327.67";
    QTest::newRow("5: 0096") << 5 << 0x0096 << "1.50";
    QTest::newRow("5: 8000") << 5 << 0x8000 << "327.68";
    QTest::newRow("5: 8001") << 5 << 0x8001 << "-327.67";
    QTest::newRow("5: FFCE") << 5 << 0xFFCE << "-0.50";
    QTest::newRow("5: 65386 written as -1.50") << 5 << 65386 << "-1.50";
    QTest::newRow("6: FF6A") << 6 << 0xFF6A << "-1.50";
    QTest::newRow("7: 3039") << 7 << 0x3039 << "1.2345";
    QTest::newRow("7: FFFE unsigned") << 7 << 0xFFFE << "6.5534";
    QTest::newRow("8: FF9C unsigned") << 8 << 0xFF9C << "65436";
    QTest::newRow("11: 2580") << 11 << 0x2580 << "9600";
    QTest::newRow("12: 2710") << 12 << 0x2710 << "1.0000";
    QTest::newRow("18: 07D0") << 18 << 0x07D0 << "2000";
    QTest::newRow("19: no element, integer") << 19 << 0xFFFE << "65534";
}

void TestReplyHandler::decode()
{
    QFETCH(int, k);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(DecodeRegister(k, raw), text);
}

void TestReplyHandler::decodeInCommaLocale()
{
    const QLocale saved = Numbers::Locale();
    Numbers::Locale() = QLocale(QLocale::German, QLocale::Germany);
    QCOMPARE(DecodeRegister(0, 0x09E6), QString("25,34"));
    QCOMPARE(DecodeRegister(12, 0x2710), QString("1,0000"));
    Numbers::Locale() = saved;
}

// Builds a measurement reply: station 1, function 3, the given byte count and data, two CRC bytes.
static QByteArray Reply(int byteCount, const QByteArray& data)
{
    return QByteArray::fromHex("0103") + char(byteCount) + data + QByteArray::fromHex("AAAA");
}

void TestReplyHandler::byteCounts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("written"); // elements from 0 that now hold "1.00"/"1" etc. (not the designed "0")
    QByteArray ones;
    for (int i = 0; i < 20; ++i)
        ones += QByteArray::fromHex("0001");
    QTest::newRow("count 0") << Reply(0, {}) << 0;
    QTest::newRow("count 1") << Reply(1, ones.left(1)) << 0;
    QTest::newRow("count 4") << Reply(4, ones.left(4)) << 2;
    QTest::newRow("count 5, odd byte ignored") << Reply(5, ones.left(5)) << 2;
    QTest::newRow("count 38, default read") << Reply(38, ones.left(38)) << 19;
    QTest::newRow("count 40, twentieth shown nowhere") << Reply(40, ones.left(40)) << 19;
    QTest::newRow("count 38 but 6 data bytes, only complete pairs")
        << QByteArray::fromHex("010326") + ones.left(6) << 3;
    QTest::newRow("count 4, pair cut after high byte") << QByteArray::fromHex("010304000100")
                                                         << 1;
    QTest::newRow("two bytes only") << QByteArray::fromHex("0103") << 0;
}

void TestReplyHandler::byteCounts()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, written);
    HandlerBench b;
    for (QLineEdit* box : b.ui.txtValue) {
        QPalette p = box->palette();
        p.setColor(QPalette::Text, Qt::red);
        box->setPalette(p);
    }
    RegisterDisplay(b.ui, reply);
    for (int k = 0; k < 19; ++k) {
        QLineEdit* box = b.ui.txtValue[std::size_t(k)];
        const bool reached = k < written;
        QCOMPARE(box->text() != QLatin1String("0"), reached);
        QCOMPARE(box->palette().color(QPalette::Text) == Qt::black, reached);
    }
}

void TestReplyHandler::measurementReplyEndToBench()
{
    HandlerBench b;
    b.openPort();
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 2), ctMeasure);
    QCOMPARE(b.ui.txtCommand->toPlainText(), QString("01 03 00 00 00 02 C4 0B "));
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });

    b.serial.deliver(QByteArray::fromHex("010304"));
    b.serial.deliver(QByteArray::fromHex("09E6198F52"));
    QCOMPARE(b.ui.lblErrCounter->text(), QString("1")); // threshold 9 not reached yet
    b.serial.deliver(QByteArray::fromHex("6C"));

    QCOMPARE(b.ui.lblErrCounter->text(), QString("2"));
    QCOMPARE(b.ui.txtState->toPlainText(), QString(" 01 03 04 09 E6 19 8F 52 6C"));
    QCOMPARE(b.ui.txtValue[0]->text(), QString("25.34"));
    QCOMPARE(b.ui.txtValue[1]->text(), QString("65.43"));
    QCOMPARE(b.ui.txtValue[2]->text(), QString("0"));
    QCOMPARE(b.lamp.shown, LampColour::Green);
    QCOMPARE(b.serial.InBufferCount(), 0);
}

void TestReplyHandler::nonReceiveEventOnlyCounts()
{
    HandlerBench b;
    b.openPort();
    b.state.CmdType = ctMeasure;
    b.lamp.shown = LampColour::Yellow;
    b.serial.setRThreshold(0);
    b.serial.deliver(QByteArray::fromHex("0103"));
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    b.serial.raiseError(SerialComponent::comEventFrame);

    QCOMPARE(b.ui.lblErrCounter->text(), QString("2"));
    QCOMPARE(b.state.RecvCount, 2);
    QCOMPARE(b.lamp.shown, LampColour::Yellow);
    QVERIFY(b.ui.txtState->toPlainText().isEmpty());
    QCOMPARE(b.serial.InBufferCount(), 2); // nothing taken
}

void TestReplyHandler::refusedMeasurementReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("atDeadline"); // below the receive threshold: only the deadline brings it in
    const QByteArray good = QByteArray::fromHex("01030409E6198F526C");
    QTest::newRow("another station") << Sealed("02030409E6198F") << false;
    QTest::newRow("bad CRC") << good.left(8) + char(0x6D) << false;
    QTest::newRow("wrong byte count") << Sealed("01030309E6198F") << false;
    QTest::newRow("exception 04") << QByteArray::fromHex("01830440F3") << true;
    QTest::newRow("torn: 6 of 9 bytes") << good.left(6) << true;
    QTest::newRow("silence") << QByteArray() << true;
}

void TestReplyHandler::refusedMeasurementReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, atDeadline);
    HandlerBench b;
    b.openPort();
    b.shortenAllowance();
    b.ui.txtValue[0]->setText("21.50");
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 2), ctMeasure);
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    b.serial.deliver(reply);
    QCOMPARE(b.exchange.outstanding(), atDeadline);
    if (atDeadline)
        QVERIFY(b.passDeadline());

    // The bytes are shown as they came, go into no field, and the grid says it is no longer current.
    QCOMPARE(b.ui.txtState->toPlainText(), Echo(reply));
    QCOMPARE(b.ui.txtValue[0]->text(), QString("21.50"));
    QCOMPARE(b.ui.txtValue[1]->text(), QString("0"));
    for (const QLineEdit* box : b.ui.txtValue)
        QVERIFY(IsStale(box));
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QVERIFY(!b.exchange.outstanding());
    QCOMPARE(b.messages.size(), 0);
    QCOMPARE(b.serial.written.size(), 1); // nothing retried
}

void TestReplyHandler::goodReplyAfterRefusedOnePaintsBlack()
{
    HandlerBench b;
    b.openPort();
    b.shortenAllowance();
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 2), ctMeasure);
    QVERIFY(b.passDeadline());
    QVERIFY(IsStale(b.ui.txtValue[0]));
    QVERIFY(WaitFor([&] { return b.exchange.idle(); }, 5000)); // the hold after the missed deadline

    SendGuarded(b.ctx, km::MeasurementReadHeader(1, 3, 0, 2), ctMeasure);
    b.serial.deliver(QByteArray::fromHex("01030409E6198F526C"));
    QCOMPARE(b.ui.txtValue[0]->text(), QString("25.34"));
    QCOMPARE(ReadingLookOf(b.ui.txtValue[0]), ReadingLook::Current);
    QCOMPARE(ReadingLookOf(b.ui.txtValue[1]), ReadingLook::Current);
    QVERIFY(IsStale(b.ui.txtValue[2])); // not renewed by a two-register read
    QCOMPARE(b.lamp.shown, LampColour::Green);
}

void TestReplyHandler::configurationReplyWaitsForWholeFrame()
{
    HandlerBench b;
    b.openPort();
    b.ui.txtStationID->setText("3");
    b.ui.txtValue[5]->setText("1.5");
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    ParameterWrite(b.ctx, 0);
    // The exchange holds the line and waits for the whole echo: one receive event for the answer.
    QCOMPARE(b.serial.RThreshold(), 8);

    const QByteArray echo = Sealed("03060A000096");
    b.serial.deliver(echo.left(6));
    QCOMPARE(b.ui.lblErrCounter->text(), QString("1"));
    QVERIFY(b.ui.txtState->toPlainText().isEmpty()); // not yet a whole frame: nothing judged or shown
    b.serial.deliver(echo.mid(6));

    QCOMPARE(b.ui.lblErrCounter->text(), QString("2"));
    QCOMPARE(b.ui.txtState->toPlainText(), Echo(echo));
    QCOMPARE(b.ui.txtSetID[0]->text(), QString("3"));
    QCOMPARE(b.lamp.shown, LampColour::Green);
    QVERIFY(!b.exchange.outstanding());
}

void TestReplyHandler::bytesWithNothingOutstanding()
{
    HandlerBench b;
    b.openPort();
    b.lamp.shown = LampColour::Red;
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    b.state.CmdType = ctMeasure; // an earlier read whose deadline has passed
    const QByteArray late = Sealed("01030209E6");
    b.serial.deliver(late);
    QCOMPARE(b.ui.txtState->toPlainText(), Echo(late));
    QCOMPARE(b.ui.txtValue[0]->text(), QString("0"));
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QCOMPARE(b.ui.lblErrCounter->text(), QString("2"));
}

void TestReplyHandler::voltage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::newRow("low 2352") << int(ctVoltLow) << Sealed("0103020930") << "2352" << "352";
    QTest::newRow("high 32767") << int(ctVoltHigh) << Sealed("0103027FFF") << "2352" << "32767";
    // The probe register is unsigned: the upper half shows too instead of leaving a stale reading.
    QTest::newRow("high 32768") << int(ctVoltHigh) << Sealed("0103028000") << "2352" << "32768";
    QTest::newRow("low 65535") << int(ctVoltLow) << Sealed("010302FFFF") << "65535" << "352";
    QTest::newRow("another station leaves it") << int(ctVoltLow) << Sealed("0203020930") << "2352" << "352";
}

void TestReplyHandler::voltage()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, low);
    QFETCH(QString, high);
    HandlerBench b;
    b.openPort();
    b.ui.txtVoltageL->setText("2352");
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    ReadReferenceVoltage(b.ctx, RequestKind(kind));
    QCOMPARE(b.serial.RThreshold(), 7);
    b.serial.deliver(reply);
    QCOMPARE(b.ui.txtVoltageL->text(), low);
    QCOMPARE(b.ui.txtVoltageH->text(), high);
    QVERIFY(!b.exchange.outstanding());
}

void TestReplyHandler::address_data()
{
    QTest::addColumn<QString>("command"); // read, write (station 3), change (9 -> 5)
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("address");
    QTest::newRow("read: byte 0") << "read" << Sealed("0C0302000C") << "12";
    QTest::newRow("write echo: station") << "write" << Sealed("03060A000096") << "3";
    // The board echoes the change request; the new address is its value byte, not the 0x00 of byte 3.
    QTest::newRow("change echo: new address") << "change" << Sealed("09060B000005") << "5";
    QTest::newRow("change echo from the new address") << "change" << Sealed("05060B000005") << "5";
    QTest::newRow("change, wrong CRC: unchanged") << "change" << Sealed("09060B000005").left(7) + char(0) << "9";
    QTest::newRow("write echo of another station: unchanged") << "write" << Sealed("04060A000096") << "9";
}

void TestReplyHandler::address()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, address);
    HandlerBench b;
    b.openPort();
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    b.ui.txtSetID[0]->setText("9");
    b.ui.txtSetID[1]->setText("5");
    b.ui.txtStationID->setText("3");
    b.ui.txtValue[5]->setText("1.5");
    if (command == "read")
        AddressRead(b.ctx);
    else if (command == "write")
        ParameterWrite(b.ctx, 0);
    else
        AddressChange(b.ctx);
    if (address == "9")
        b.ui.txtStationID->setText("9");
    b.serial.deliver(reply);
    QCOMPARE(b.ui.txtSetID[0]->text(), address);
    QCOMPARE(b.ui.txtStationID->text(), address);
    QCOMPARE(b.ui.txtSetID[1]->text(), QString("5"));
    QCOMPARE(b.lamp.shown, address == "9" ? LampColour::Red : LampColour::Green);
}

void TestReplyHandler::counterStopsAtMaximum()
{
    HandlerBench b;
    b.state.RecvCount = 2147483647;
    b.serial.raiseError(SerialComponent::comEventBreak);
    ReplyHandler(b.ctx);
    QCOMPARE(b.state.RecvCount, 2147483647);
    QCOMPARE(b.ui.lblErrCounter->text(), QString("2147483647"));
}

QTEST_MAIN(TestReplyHandler)
#include "tst_replyhandler.moc"
