/*
 * Exercises ReadReferenceVoltage and ComputeCalibration on a HandlerBench. The first sends a
 * one-register read for the station typed in and records which of the two readings was asked for;
 * the second works from the four text fields alone and puts its results into txtValue[7] and
 * txtValue[8]. Refusals are checked by filling fields and state beforehand and comparing them
 * afterwards. The number locale is shared by the whole run, so it is set back to C after each
 * test.
 */
#include "HandlerBench.h"
#include "NumberLocale.h"
#include "board/Numbers.h"
#include "window/config/Configuration.h"

#include <QtTest>

// The soil-probe panel: the two reference readings of register 9, and the coefficient and offset computed
// from them and the two reference resistances.
class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseNumberLocale(QStringLiteral("C")); }
    // Runs after every data row, so the de_DE row of compute() cannot leave its decimal comma to
    // the next test.
    void cleanup() { UseNumberLocale(QStringLiteral("C")); }
    void cleanupTestCase() { Numbers::Locale() = m_saved; }

    void readReference_data();
    void readReference();
    void readReferenceRefusesStation_data();
    void readReferenceRefusesStation();
    void readReferencePortClosed();
    void compute_data();
    void compute();
    void computeRefusals_data();
    void computeRefusals();

private:
    QLocale m_saved = Numbers::Locale();
};

void TestCalibration::readReference_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("echo");

    // Low and high send the same bytes, as both read register 0009; only CmdType tells which
    // reading the answer belongs to.
    QTest::newRow("low, station 1") << int(ctVoltLow) << "1" << "01 03 00 09 00 01 54 08 ";
    QTest::newRow("high, station 1") << int(ctVoltHigh) << "1" << "01 03 00 09 00 01 54 08 ";
    QTest::newRow("low, station 2") << int(ctVoltLow) << "2" << "02 03 00 09 00 01 54 3B ";
    QTest::newRow("high, station 2.7 rounds down") << int(ctVoltHigh) << "2.7" << "02 03 00 09 00 01 54 3B ";
}

void TestCalibration::readReference()
{
    QFETCH(int, kind);
    QFETCH(QString, station);
    QFETCH(QString, echo);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtStationID->setText(station);
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03"));
    // An earlier frame is left in SendHex, so a handler that appended to it would fail the
    // comparison below.
    bench.state.SendHex = QStringLiteral("01 03 00 00 00 13 04 07 ");

    ReadReferenceVoltage(bench.ctx, RequestKind(kind));

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.ui.txtCommand->toPlainText(), echo);
    QCOMPARE(bench.state.SendHex, echo); // emptied first, not appended to
    QCOMPARE(bench.ui.txtState->toPlainText(), QString());
    QCOMPARE(bench.serial.written.size(), 1);
    QCOMPARE(QString::fromLatin1(bench.serial.written.first().toHex(' ').toUpper()) + ' ', echo);
    QCOMPARE(bench.state.CmdType, std::int16_t(kind));
    // The answer to a one-register read has 7 bytes: station, function, byte count, two data bytes
    // and two of CRC.
    QCOMPARE(bench.state.RecLength, std::int16_t(7));
    QCOMPARE(bench.serial.RThreshold(), 7);
    QCOMPARE(bench.lamp.shown, LampColour::Yellow);
}

void TestCalibration::readReferenceRefusesStation_data()
{
    QTest::addColumn<QString>("station");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("256") << "256";
    // Rounded down to -1, not cut to 0, and so outside the byte range.
    QTest::newRow("-0.5 is -1") << "-0.5";
}

// Sent as station 0 these would be a broadcast; refused before anything changes.
void TestCalibration::readReferenceRefusesStation()
{
    QFETCH(QString, station);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtStationID->setText(station);
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03"));
    bench.ui.txtCommand->setPlainText(QStringLiteral("01 03 00 00 00 13 04 07 "));
    bench.state.SendHex = QStringLiteral("01 03 00 00 00 13 04 07 ");
    bench.state.CmdType = ctMeasure;

    ReadReferenceVoltage(bench.ctx, ctVoltLow);

    QCOMPARE(bench.messageTexts(), QStringList{QStringLiteral("你输入的设备地址格式有误!")});
    QCOMPARE(bench.messages.first().title, ApplicationTitle());
    QCOMPARE(bench.serial.journal, QStringList());
    QCOMPARE(bench.ui.txtState->toPlainText(), QStringLiteral(" 01 03"));
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.state.SendHex, QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.state.CmdType, std::int16_t(ctMeasure));
    // The history is compared instead of the colour shown, so even a change that was undone again
    // would be noticed.
    QCOMPARE(bench.lamp.history, QList<LampColour>());
}

void TestCalibration::readReferencePortClosed()
{
    HandlerBench bench;
    bench.ui.txtStationID->setText(QStringLiteral("1"));
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03"));
    bench.ui.txtCommand->setPlainText(QStringLiteral("01 03 00 00 00 13 04 07 "));
    bench.state.PollEnabled = true;
    // The starting text tells a message that never came from one shown with an empty answer field;
    // without it both would leave an empty string.
    QString stateWhenShown = QStringLiteral("(no message)");
    // Replaces the bench's own message hook to catch the field at the moment of the message. It
    // has to append to bench.messages itself, or messageTexts() would stay empty.
    bench.ctx.message = [&](const UserMessage& m) {
        stateWhenShown = bench.ui.txtState->toPlainText();
        bench.messages << m;
    };

    ReadReferenceVoltage(bench.ctx, ctVoltHigh);

    QCOMPARE(bench.messageTexts(), QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QCOMPARE(stateWhenShown, QString()); // emptied before the message
    // The echo keeps the earlier frame while the answer field is emptied, so the open failure has
    // to end the handler before the new command is shown.
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.serial.written.size(), 0);
    QCOMPARE(bench.lamp.shown, LampColour::Red);
    // Polling was switched on above so that its being switched off by the failed opening can be
    // seen.
    QVERIFY(!bench.state.PollEnabled);
}

// The slope is (R_H - R_L) / (V_H - V_L) and s is R_H - slope x V_H. The coefficient is the slope
// times 1000000, the offset is s times 100, both rounded down.
void TestCalibration::compute_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("voltageL");
    QTest::addColumn<QString>("voltageH");
    QTest::addColumn<QString>("resistanceL");
    QTest::addColumn<QString>("resistanceH");
    QTest::addColumn<QString>("coefficient");
    QTest::addColumn<QString>("offset");

    // 11.61 / 2100 = 0.00552857, giving 5528; s = 119.4 - 13.8214 = 105.5786, giving 10557.
    QTest::newRow("400 to 2500") << "C" << "400" << "2500" << "107.79" << "119.4" << "5528" << "10557";
    // s x 100 is -11764.689..., which goes toward minus infinity, not toward zero.
    QTest::newRow("2000 to 2103") << "C" << "2000" << "2103" << "107.79" << "119.4" << "112718" << "-11765";
    // With the high reading at 0 the offset is R_H itself: 0.7 is 0.699999988 in single precision.
    QTest::newRow("s 0.7 gives 69") << "C" << "-1" << "0" << "0" << "0.7" << "700000" << "69";
    // -0.1 in single precision lies slightly below -0.1, so s x 100 falls just under -10 and
    // rounds down to -11.
    QTest::newRow("s -0.1 gives -11") << "C" << "-1" << "0" << "-0.2" << "-0.1" << "100000" << "-11";
    // The same numbers as the first row: the comma is read as the decimal sign, and the results
    // carry no group separator.
    QTest::newRow("comma locale") << "de_DE" << "400" << "2500" << "107,79" << "119,4" << "5528" << "10557";
}

void TestCalibration::compute()
{
    QFETCH(QString, locale);
    QFETCH(QString, voltageL);
    QFETCH(QString, voltageH);
    QFETCH(QString, resistanceL);
    QFETCH(QString, resistanceH);
    QFETCH(QString, coefficient);
    QFETCH(QString, offset);

    // Set before the handler reads the fields, since the typed resistances are parsed by this
    // locale.
    UseNumberLocale(locale);
    HandlerBench bench;
    // The port is opened so that an empty journal shows the computation sends nothing even when it
    // could.
    bench.openPort();
    bench.ui.txtVoltageL->setText(voltageL);
    bench.ui.txtVoltageH->setText(voltageH);
    bench.ui.txtDisplayLS->setText(resistanceL);
    bench.ui.txtDisplayHS->setText(resistanceH);

    ComputeCalibration(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.ui.txtValue[7]->text(), coefficient);
    QCOMPARE(bench.ui.txtValue[8]->text(), offset);
    QCOMPARE(bench.serial.journal, QStringList()); // the computation sends nothing
}

void TestCalibration::computeRefusals_data()
{
    QTest::addColumn<QString>("voltageL");
    QTest::addColumn<QString>("voltageH");
    QTest::addColumn<QString>("resistanceL");
    QTest::addColumn<QString>("resistanceH");
    QTest::addColumn<QString>("message");

    const QString format = QStringLiteral("你输入的电压或电阻值格式有误!");
    const QString divisor = QStringLiteral("除数不能为零");
    const QString range = QStringLiteral("计算结果超出范围!");

    // The divisor message covers a negative difference as well as zero: 352 - 2352 = -2000 is
    // refused, so the high reading must be the larger one.
    QTest::newRow("designed texts, low above high") << "2352" << "352" << "107.79" << "119.4" << divisor;
    QTest::newRow("equal readings") << "1000" << "1000" << "107.79" << "119.4" << divisor;
    QTest::newRow("reading letters") << "abc" << "2500" << "107.79" << "119.4" << format;
    QTest::newRow("reading empty") << "400" << "" << "107.79" << "119.4" << format;
    QTest::newRow("resistance letters") << "400" << "2500" << "107.79x" << "119.4" << format;
    QTest::newRow("resistance empty") << "400" << "2500" << "107.79" << "" << format;
    // Both faults are present here; the format of all the texts is judged before the divisor.
    QTest::newRow("format before divisor") << "2352" << "352" << "x" << "119.4" << format;
    // The slope of 3000 times 1000000 is 3e9, above the int32 maximum of 2147483647.
    QTest::newRow("coefficient beyond int32") << "0" << "1" << "0" << "3000" << range;
    // 1e300 / 1e-300 overflows to infinity, which must be caught before a conversion to integer.
    QTest::newRow("ratio beyond double") << "0" << "1e-300" << "0" << "1e300" << range;
    // Equal resistances make the slope 0, so the coefficient is fine and s = 3e7 alone overflows
    // once multiplied by 100.
    QTest::newRow("offset beyond int32") << "-1000" << "0" << "3e7" << "3e7" << range;
    // 1e39 fits a double but exceeds the single-precision maximum of about 3.4e38.
    QTest::newRow("s beyond single") << "-1" << "0" << "1e39" << "1e39" << range;
}

void TestCalibration::computeRefusals()
{
    QFETCH(QString, voltageL);
    QFETCH(QString, voltageH);
    QFETCH(QString, resistanceL);
    QFETCH(QString, resistanceH);
    QFETCH(QString, message);

    HandlerBench bench;
    bench.ui.txtVoltageL->setText(voltageL);
    bench.ui.txtVoltageH->setText(voltageH);
    bench.ui.txtDisplayLS->setText(resistanceL);
    bench.ui.txtDisplayHS->setText(resistanceH);
    // Results of an earlier computation; a refusal must leave both in place, and not replace one
    // before the other is found out of range.
    bench.ui.txtValue[7]->setText(QStringLiteral("5528"));
    bench.ui.txtValue[8]->setText(QStringLiteral("10557"));

    ComputeCalibration(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList{message});
    QCOMPARE(bench.messages.first().title, ApplicationTitle());
    QCOMPARE(bench.messages.first().icon, MessageIcon::None);
    QCOMPARE(bench.ui.txtValue[7]->text(), QStringLiteral("5528"));
    QCOMPARE(bench.ui.txtValue[8]->text(), QStringLiteral("10557"));
    QCOMPARE(bench.ui.txtVoltageL->text(), voltageL);
    QCOMPARE(bench.ui.txtVoltageH->text(), voltageH);
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
