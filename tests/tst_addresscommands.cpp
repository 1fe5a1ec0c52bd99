/*
 * Runs the two address handlers, AddressRead and AddressChange, on a HandlerBench: a test fills
 * the text fields, calls the handler once, then checks the messages, the bytes written, the echoed
 * command, the request state and the lamp. The data slots and their tests are tied by column name,
 * so a column renamed in one must be renamed in the QFETCH of the other. The typed numbers use a
 * decimal point, so the shared number locale is set to C for the run and put back afterwards.
 */
#include "HandlerBench.h"
#include "NumberLocale.h"
#include "board/Numbers.h"
#include "window/config/Configuration.h"

#include <QtTest>

// "读地址" asks station 250; "执行" writes the new address into register 0x0B00 of the board at the old one.
class TestAddressCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseNumberLocale(QStringLiteral("C")); }
    void cleanupTestCase() { Numbers::Locale() = m_saved; }

    void addressReadIgnoresFields();
    void addressReadPortClosed();
    void change_data();
    void change();
    void changeRefusals_data();
    void changeRefusals();

private:
    // Taken when the test object is built, before initTestCase changes the shared locale; taken
    // later it would save C instead of the earlier setting.
    QLocale m_saved = Numbers::Locale();
};

void TestAddressCommands::addressReadIgnoresFields()
{
    HandlerBench bench;
    bench.openPort();
    // None of these three texts is a usable address, yet the request must come out unchanged,
    // because the station asked is fixed at 250.
    bench.ui.txtSetID[0]->setText(QStringLiteral("abc"));
    bench.ui.txtSetID[1]->setText(QString());
    bench.ui.txtStationID->setText(QStringLiteral("-7"));
    bench.ui.txtState->setPlainText(QStringLiteral(" 01"));

    AddressRead(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList());
    // Station FA is 250, function 03 reads, 0000 is the register, 0001 the count and 91 81 the
    // CRC. The echo keeps a space after its last byte.
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("FA 03 00 00 00 01 91 81 "));
    QCOMPARE(bench.serial.written, QList<QByteArray>{QByteArray::fromHex("FA03000000019181")});
    QCOMPARE(bench.ui.txtState->toPlainText(), QString());
    QCOMPARE(bench.state.CmdType, std::int16_t(ctAddrEcho));
    QCOMPARE(bench.state.RecLength, std::int16_t(6));
    QCOMPARE(bench.serial.RThreshold(), 7); // the exchange waits for the whole 7-byte answer
    QCOMPARE(bench.lamp.history, QList<LampColour>{LampColour::Green});
}

void TestAddressCommands::addressReadPortClosed()
{
    // Without openPort the request is still built, echoed and recorded in CmdType, but no byte
    // goes out; the red lamp is the sign of it, with no message.
    HandlerBench bench;
    AddressRead(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.serial.written.size(), 0);
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("FA 03 00 00 00 01 91 81 "));
    QCOMPARE(bench.state.CmdType, std::int16_t(ctAddrEcho));
    QCOMPARE(bench.lamp.history, QList<LampColour>{LampColour::Red});
}

void TestAddressCommands::change_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QByteArray>("frame");

    // This row gives all 8 bytes and so pins the CRC 4B ED as well: station 01, function 06,
    // register 0B00, value 0005.
    QTest::newRow("1 to 5") << "1" << "5" << QByteArray::fromHex("01060B0000054BED");
    // The frames below are checked on their header; the CRC is the codec's.
    QTest::newRow("fraction cut off") << "1.9" << "250.9" << QByteArray::fromHex("01060B0000FA");
    // The old address only has to fit the station byte, so 251 goes out as FB; the limit of 250
    // applies to the new address.
    QTest::newRow("old 251 still sent") << "251" << "5" << QByteArray::fromHex("FB060B000005");
    QTest::newRow("old 255 still sent") << "255.7" << "1" << QByteArray::fromHex("FF060B000001");
    QTest::newRow("new 250") << "12" << "250" << QByteArray::fromHex("0C060B0000FA");
}

void TestAddressCommands::change()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QByteArray, frame);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtSetID[0]->setText(oldText);
    bench.ui.txtSetID[1]->setText(newText);
    bench.ui.txtState->setPlainText(QStringLiteral(" 01"));
    AddressChange(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList());
    QCOMPARE(bench.serial.written.size(), 1);
    const QByteArray sent = bench.serial.written.first();
    QCOMPARE(sent.size(), 8);
    // Compares as many bytes as the row gives: 6 stop before the CRC, 8 include it.
    QCOMPARE(sent.left(frame.size()), frame);
    // toHex puts spaces only between bytes, so the echo's closing space is added here.
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QString::fromLatin1(sent.toHex(' ').toUpper()) + ' ');
    QCOMPARE(bench.ui.txtState->toPlainText(), QString());
    QCOMPARE(bench.state.CmdType, std::int16_t(ctAddrChange));
    QCOMPARE(bench.serial.RThreshold(), 8); // the exchange waits for the whole 8-byte echo
    QCOMPARE(bench.lamp.shown, LampColour::Green);
    // The fields keep what was typed until the board answers.
    QCOMPARE(bench.ui.txtSetID[0]->text(), oldText);
    QCOMPARE(bench.ui.txtSetID[1]->text(), newText);
}

void TestAddressCommands::changeRefusals_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("message");

    const QString oldFormat = QStringLiteral("你输入的原设备地址格式有误!");
    const QString newFormat = QStringLiteral("你输入的目标设备地址格式有误!");
    // This text and the next differ only in the closing exclamation mark, which is what tells a
    // zero refusal from a range refusal in the rows below.
    const QString zero = QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
    const QString range = QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");

    QTest::newRow("both abc: only the first") << "abc" << "abc" << oldFormat;
    QTest::newRow("old empty") << "" << "5" << oldFormat;
    QTest::newRow("new 5x") << "1" << "5x" << newFormat;
    QTest::newRow("new empty") << "1" << "" << newFormat;
    // 300 is out of range too, so this row fixes the order: the zero test on the old address comes
    // before the range test on the new one.
    QTest::newRow("old 0, whatever the new") << "0" << "300" << zero;
    QTest::newRow("old 0.9 cut to 0") << "0.9" << "5" << zero;
    QTest::newRow("new 0") << "1" << "0" << zero;
    QTest::newRow("new 251") << "1" << "251" << range;
    QTest::newRow("new 1e300") << "1" << "1e300" << range;
    // Rounding goes down, not toward zero: -0.5 becomes -1 and is out of range, where cutting
    // toward zero would give 0 and the other message.
    QTest::newRow("new -0.5 is -1") << "1" << "-0.5" << range;
    QTest::newRow("old -1") << "-1" << "5" << range;
    QTest::newRow("old 256") << "256" << "5" << range;
    QTest::newRow("old -0.5 is -1") << "-0.5" << "5" << range;
}

void TestAddressCommands::changeRefusals()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, message);

    HandlerBench bench;
    bench.openPort();
    bench.ui.txtSetID[0]->setText(oldText);
    bench.ui.txtSetID[1]->setText(newText);
    // Traces of an earlier exchange are laid out in the echo, the answer, the request kind and the
    // lamp, so that a refusal which touches one of them shows up below.
    bench.ui.txtCommand->setPlainText(QStringLiteral("01 03 00 00 00 13 04 07 "));
    bench.ui.txtState->setPlainText(QStringLiteral(" 01 03"));
    bench.state.CmdType = ctMeasure;
    bench.lamp.shown = LampColour::Yellow;

    AddressChange(bench.ctx);

    QCOMPARE(bench.messageTexts(), QStringList{message});
    QCOMPARE(bench.messages.first().title, ApplicationTitle());
    QCOMPARE(bench.messages.first().icon, MessageIcon::None);
    // The port is open, so an empty journal is owed to the refusal and not to a closed port.
    QCOMPARE(bench.serial.journal, QStringList());
    QCOMPARE(bench.ui.txtCommand->toPlainText(), QStringLiteral("01 03 00 00 00 13 04 07 "));
    QCOMPARE(bench.ui.txtState->toPlainText(), QStringLiteral(" 01 03"));
    QCOMPARE(bench.state.CmdType, std::int16_t(ctMeasure));
    QCOMPARE(bench.lamp.shown, LampColour::Yellow);
    QCOMPARE(bench.ui.txtSetID[0]->text(), oldText);
    QCOMPARE(bench.ui.txtSetID[1]->text(), newText);
}

QTEST_MAIN(TestAddressCommands)
#include "tst_addresscommands.moc"
