/*
 * Runs ParameterWrite against a bench with a fake serial port and a recording lamp. The station
 * text and the text in the parameter's box go in; the frame written, its echo in txtCommand, the
 * expected-reply state, the port's threshold and the lamp are then checked. Accepted values,
 * refusals, a closed port and a port lost during sending are covered. Each test or row builds its
 * own bench, but the number locale is shared by the whole run, so a test that changes it has to
 * restore it.
 */
#include "HandlerBench.h"
#include "NumberLocale.h"
#include "board/Numbers.h"
#include "window/config/Configuration.h"

#include <QtTest>

// "设置": the row's text, scaled in single precision and folded into 16 bits, written with function 6 to
// register 0x0A00 + k.
class TestParameterWrite : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; the texts with a decimal point in the tables below depend on it.
    void initTestCase() { UseNumberLocale(QStringLiteral("C")); }
    void cleanupTestCase() { Numbers::Locale() = m_saved; }

    void registerValue_data();
    void registerValue();
    void commaLocale();
    void fullFrames_data();
    void fullFrames();
    void stationRounding_data();
    void stationRounding();
    void refusals_data();
    void refusals();
    void portClosed();
    void portVanishesWhileSending();

private:
    QLocale m_saved = Numbers::Locale();
};

// k is the parameter number and n the 16-bit value expected in the frame. The text is multiplied
// by the parameter's factor (100 for k0, 10000 for k7, 1 for k8), negative products get 65536
// added, and the result is rounded half to even.
void TestParameterWrite::registerValue_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");

    QTest::newRow("k0 1.5") << 0 << "1.5" << 150;
    // -1.5 * 100 = -150, and -150 + 65536 = 65386.
    QTest::newRow("k0 -1.5 folded") << 0 << "-1.5" << 65386;
    QTest::newRow("k0 10 upper bound") << 0 << "10" << 1000;
    QTest::newRow("k1 -10 lower bound") << 1 << "-10" << 64536;
    // This product and the next are exact ties in single precision: 100.5 goes down to 100 and
    // 101.5 goes up to 102. Rounding halves upwards would give 101 here.
    QTest::newRow("k0 1.005 single product 100.5 to even") << 0 << "1.005" << 100;
    QTest::newRow("k0 1.015 single product 101.5 to even") << 0 << "1.015" << 102;
    QTest::newRow("k7 1.2345") << 7 << "1.2345" << 12345;
    QTest::newRow("k8 -100") << 8 << "-100" << 65436;
    QTest::newRow("k10 2.5 to even") << 10 << "2.5" << 2;
    QTest::newRow("k10 4.6") << 10 << "4.6" << 5;
    // -0.6 + 65536 = 65535.4, which rounds to 65535; the refused -0.3 further down shows what
    // happens closer to zero.
    QTest::newRow("k12 -0.6 folded in single") << 12 << "-0.6" << 65535;
    QTest::newRow("k13 65535") << 13 << "65535" << 65535;
    // The lowest value that folds into the register: -65536 + 65536 = 0.
    QTest::newRow("k13 -65536") << 13 << "-65536" << 0;
    QTest::newRow("k9 9600") << 9 << "9600" << 9600;
    QTest::newRow("k9 2400") << 9 << "2400" << 2400;
    QTest::newRow("k9 4800") << 9 << "4800" << 4800;
    QTest::newRow("k9 19200") << 9 << "19200" << 19200;
    QTest::newRow("k9 38400") << 9 << "38400" << 38400;
    // The rate is compared as a number, so other spellings of 9600 pass as well.
    QTest::newRow("k9 9600.0") << 9 << "9600.0" << 9600;
    QTest::newRow("k9 9.6E3") << 9 << "9.6E3" << 9600;
    QTest::newRow("k6 any number, no rate test") << 6 << "1234" << 1234;
    // The limit of 10 in either direction holds for k0 and k1, not for this parameter.
    QTest::newRow("k10 10.01, no range test") << 10 << "10.01" << 10;
    QTest::newRow("k2 factor 10000") << 2 << "0.5" << 5000;
    QTest::newRow("k3 factor 1") << 3 << "-1" << 65535;
    // A negative correction as the grid shows it (raw 65386 read as "-1.49") goes back one count higher.
    QTest::newRow("k0 -1.49 from the grid") << 0 << "-1.49" << 65387;
    QTest::newRow("k1 blanks around") << 1 << " 2 " << 200;
    // Too small for a float, it becomes zero and is sent, whereas a text too large for a float is
    // refused.
    QTest::newRow("k10 tiny below single range") << 10 << "1e-50" << 0;
}

void TestParameterWrite::registerValue()
{
    QFETCH(int, k);
    QFETCH(QString, text);
    QFETCH(int, n);

    HandlerBench bench;
    bench.openPort();
    // The box of parameter k sits five places further on in txtValue.
    bench.ui.txtValue[std::size_t(k + 5)]->setText(text);
    ParameterWrite(bench.ctx, k);

    QCOMPARE(bench.messageTexts(), QStringList());
    // Checked before first() is called, which needs a list that is not empty.
    QCOMPARE(bench.serial.written.size(), 1);
    const QByteArray frame = bench.serial.written.first();
    QCOMPARE(frame.size(), 8);
    QCOMPARE(quint8(frame[0]), quint8(1));
    QCOMPARE(quint8(frame[1]), quint8(0x06));
    QCOMPARE(quint8(frame[2]), quint8(0x0A));
    QCOMPARE(quint8(frame[3]), quint8(k));
    // The value travels high byte first: 150 goes out as 00 96.
    QCOMPARE(quint8(frame[4]) * 256 + quint8(frame[5]), n);
    QCOMPARE(bench.state.CmdType, std::int16_t(ctAddrEcho));
    QCOMPARE(bench.state.RecLength, std::int16_t(6));
    // The exchange holds the line from the hand-over and waits for the whole 8-byte echo.
    QCOMPARE(bench.serial.RThreshold(), 8);
    QCOMPARE(bench.lamp.shown, LampColour::Green);
    // The box keeps the typed text; only a measurement read replaces it.
    QCOMPARE(bench.ui.txtValue[std::size_t(k + 5)]->text(), text);
}

void TestParameterWrite::commaLocale()
{
    UseNumberLocale(QStringLiteral("de_DE"));
    HandlerBench bench;
    bench.openPort();
    bench.ui.txtValue[5]->setText(QStringLiteral("1,5"));
    ParameterWrite(bench.ctx, 0);
    // Switched back before the check, because a failing QCOMPARE returns at once and the other
    // tests count on the C locale.
    UseNumberLocale(QStringLiteral("C"));

    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 06 0A 00 00 96 0A 7C "));
}

void TestParameterWrite::fullFrames_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("echo");

    QTest::newRow("01060A000096") << "1" << 0 << "1.5" << "01 06 0A 00 00 96 0A 7C ";
    // Factor 10000 turns 1.2345 into 12345, which is 0x3039; the last two bytes are the CRC.
    QTest::newRow("02060A073039") << "2" << 7 << "1.2345" << "02 06 0A 07 30 39 EF F2 ";
}

void TestParameterWrite::fullFrames()
{
    QFETCH(QString, station);
    QFETCH(int, k);
    QFETCH(QString, text);
    QFETCH(QString, echo);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtStationID->setText(station);
    bench.ui.txtValue[std::size_t(k + 5)]->setText(text);
    // An old reply is planted so that the check for an empty txtState proves it was cleared.
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03 02 00 00 B8 44"));
    ParameterWrite(bench.ctx, k);

    QCOMPARE(bench.ui.txtCommand->toPlainText(), echo);
    QCOMPARE(bench.state.SendHex, echo);
    QCOMPARE(bench.ui.txtState->toPlainText(), QString());
    QCOMPARE(bench.serial.written.size(), 1);
    // toHex puts separators between bytes only, while the echo also ends in a blank, so one is
    // added.
    QCOMPARE(QString::fromLatin1(bench.serial.written.first().toHex(' ').toUpper()) + ' ', echo);
    // Green is shown just before the frame goes out.
    const int green = bench.serial.journal.indexOf(QStringLiteral("Lamp=green"));
    const int output = bench.serial.journal.indexOf(QRegularExpression(QStringLiteral("Output=.*")));
    // Needed before the next check: if green were missing, its index -1 plus 1 would match an
    // output at position 0.
    QVERIFY(green >= 0);
    QCOMPARE(output, green + 1);
}

// The station is rounded half to even and must then lie within 0 to 255, so 255.4 is still
// accepted and -0.4 becomes station 0.
void TestParameterWrite::stationRounding_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<int>("byte");

    QTest::newRow("2.7 rounds up") << "2.7" << 3;
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    QTest::newRow("255.4") << "255.4" << 255;
    QTest::newRow("-0.4 is 0") << "-0.4" << 0;
}

void TestParameterWrite::stationRounding()
{
    QFETCH(QString, station);
    QFETCH(int, byte);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtStationID->setText(station);
    // A value that is valid for k0, so that the outcome depends on the station alone.
    bench.ui.txtValue[5]->setText(QStringLiteral("1"));
    ParameterWrite(bench.ctx, 0);

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.serial.written.size(), 1);
    QCOMPARE(int(quint8(bench.serial.written.first()[0])), byte);
}

// The rows also fix the order of the checks, as the first failure decides the message: numeric
// text, then the parameter's own range or rate, then the register range, and the station last.
void TestParameterWrite::refusals_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("message");

    const QString notNumeric = QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
    const QString correction = QStringLiteral("你输入的值有误，正确的值范围为-10到10!");
    const QString baud = QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
    const QString registerRange = QStringLiteral("你输入的值有误，超出了寄存器的取值范围!");
    const QString station = QStringLiteral("你输入的设备地址格式有误!");

    QTest::newRow("empty value") << 0 << "" << "1" << notNumeric;
    QTest::newRow("12a") << 8 << "12a" << "1" << notNumeric;
    QTest::newRow("letters before a bad station") << 10 << "x" << "abc" << notNumeric;
    QTest::newRow("k0 10.01") << 0 << "10.01" << "1" << correction;
    QTest::newRow("k1 -10.5") << 1 << "-10.5" << "1" << correction;
    // Numeric as a double but beyond a float, so it is reported as out of range and not as
    // malformed text.
    QTest::newRow("k0 beyond single range") << 0 << "1e39" << "1" << correction;
    QTest::newRow("k9 9601") << 9 << "9601" << "1" << baud;
    QTest::newRow("k9 beyond single range") << 9 << "-1e39" << "1" << baud;
    // The tie 65535.5 goes to the even 65536, one more than the register holds.
    QTest::newRow("k10 65535.5 rounds to 65536") << 10 << "65535.5" << "1" << registerRange;
    // -65537 + 65536 is still -1, so one fold is not enough.
    QTest::newRow("k10 -65537") << 10 << "-65537" << "1" << registerRange;
    // Folding comes before rounding: -0.3 + 65536 = 65535.7, which rounds to 65536 and no longer
    // fits. Rounding first would have given 0.
    QTest::newRow("k10 -0.3 folds to 65536") << 10 << "-0.3" << "1" << registerRange;
    // The same after scaling: -0.004 * 100 = -0.4, which folds to 65535.6.
    QTest::newRow("k0 -0.004 folds to 65536") << 0 << "-0.004" << "1" << registerRange;
    QTest::newRow("k13 70000") << 13 << "70000" << "1" << registerRange;
    // 1e35 itself fits a float, but its product with 10000 does not.
    QTest::newRow("k2 product beyond single range") << 2 << "1e35" << "1" << registerRange;
    QTest::newRow("k10 text beyond single range") << 10 << "1e39" << "1" << registerRange;
    QTest::newRow("register range before station") << 10 << "-0.3" << "abc" << registerRange;
    QTest::newRow("station abc") << 0 << "1.5" << "abc" << station;
    QTest::newRow("station empty") << 0 << "1.5" << "" << station;
    QTest::newRow("station 255.5 rounds to 256") << 0 << "1.5" << "255.5" << station;
    QTest::newRow("station -0.6") << 0 << "1.5" << "-0.6" << station;
}

// A refusal must leave everything as it was, so the row first plants the traces of a measurement
// read and then looks for each of them unchanged.
void TestParameterWrite::refusals()
{
    QFETCH(int, k);
    QFETCH(QString, text);
    QFETCH(QString, station);
    QFETCH(QString, message);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtStationID->setText(station);
    bench.ui.txtValue[std::size_t(k + 5)]->setText(text);
    bench.ui.txtCommand->setPlainText(QStringLiteral("01 03 00 00 00 13 04 07 "));
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03"));
    bench.state.CmdType = ctMeasure;
    // Length of the reply to a read of 19 registers: 3 leading bytes, 38 data bytes and 2 CRC
    // bytes.
    bench.state.RecLength = 43;
    bench.state.SendHex = QStringLiteral("01 03 00 00 00 13 04 07 ");
    bench.lamp.shown = LampColour::Yellow;

    ParameterWrite(bench.ctx, k);

    // Exactly one message, also in the rows where both value and station are bad.
    QCOMPARE(bench.messageTexts(), QStringList{message});
    QCOMPARE(bench.messages.first().title, ApplicationTitle());
    QCOMPARE(bench.messages.first().icon, MessageIcon::None);
    QCOMPARE(bench.serial.journal, QStringList()); // no store on the port, no lamp
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.ui.txtState->toPlainText(), QStringLiteral(" 01 03"));
    QCOMPARE(bench.state.CmdType, std::int16_t(ctMeasure));
    QCOMPARE(bench.state.RecLength, std::int16_t(43));
    QCOMPARE(bench.state.SendHex, QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.lamp.shown, LampColour::Yellow);
    QCOMPARE(bench.ui.txtStationID->text(), station);
}

// A closed port is no error for a configuration request: it is prepared and echoed, only the lamp says
// it did not go out.
void TestParameterWrite::portClosed()
{
    // openPort() is left out on purpose; the fake port stays closed.
    HandlerBench bench;
    bench.ui.txtStationID->setText(QStringLiteral("1"));
    bench.ui.txtValue[5]->setText(QStringLiteral("1.5"));
    bench.ui.txtState->setPlainText(QStringLiteral(" 01"));
    bench.state.PollEnabled = true;

    ParameterWrite(bench.ctx, 0);

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.serial.written.size(), 0);
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 06 0A 00 00 96 0A 7C "));
    QCOMPARE(bench.ui.txtState->toPlainText(), QString());
    QCOMPARE(bench.state.CmdType, std::int16_t(ctAddrEcho));
    // With an open port the threshold would be 8 for the whole echo; without a hand-over to the
    // line it is 6.
    QCOMPARE(bench.serial.RThreshold(), 6);
    // The whole history is compared, so a green shown for a moment would fail here.
    QCOMPARE(bench.lamp.history, QList<LampColour>{LampColour::Red});
    QVERIFY(bench.state.PollEnabled);
}

namespace {

// An adapter pulled out while the frame goes out: the real component closes the port on the write error.
class VanishingSerial : public FakeSerial
{
public:
    // The base class records the bytes first, so the frame counts as written although the port is
    // closed by the time the call returns.
    void setOutput(const QByteArray& bytes) override
    {
        FakeSerial::setOutput(bytes);
        setPortOpen(false);
    }
};

} // namespace

void TestParameterWrite::portVanishesWhileSending()
{
    HandlerBench bench;
    bench.ui.txtStationID->setText(QStringLiteral("1"));
    bench.ui.txtValue[5]->setText(QStringLiteral("1.5"));
    VanishingSerial serial;
    QVERIFY(serial.setPortOpen(true));
    RecordingLamp lamp;
    LineExchange exchange(&serial);
    // bench.ctx is tied to the bench's own port, so a second context is built around the vanishing
    // one. It shares the bench's state, widgets and message sink but has its own lamp, and its
    // exchange must use the same port.
    ToolContext ctx{bench.state, serial, bench.ui, lamp, bench.ctx.message, exchange, {}, {}};

    ParameterWrite(ctx, 0);

    QVERIFY(!serial.PortOpen());
    QCOMPARE(lamp.shown, LampColour::Red);
    // Green comes before the write and red after it, so the port has to be looked at again once
    // the frame has been handed over.
    QCOMPARE(lamp.history, (QList<LampColour>{LampColour::Green, LampColour::Red}));
    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 06 0A 00 00 96 0A 7C "));
}

// The bench creates widgets, which need a full QApplication.
QTEST_MAIN(TestParameterWrite)
#include "tst_parameterwrite.moc"
