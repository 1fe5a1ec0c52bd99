#include "ToolOnPty.h"
#include "protocol/RequestFrame.h"
#include "window/config/Configuration.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

// Configuration end to end: the real window and serial component on a pseudo-terminal, a libmodbus board
// on the other end that stores what function 6 writes, or the test itself where the board's answer is
// outside standard Modbus (station 250).
class TestConfigEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void parameterWriteLandsInRegister_data();
    void parameterWriteLandsInRegister();
    void addressChangeLandsInAddressRegister();
    void referenceReadsAndCalibration();
    void addressReadTakesByteZero();
    void portVanishingDuringWrite();
};

static QByteArray WithCrc(const QByteArray& body)
{
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    km::Crc16(reinterpret_cast<const std::uint8_t*>(body.constData()), std::int16_t(body.size() - 1), HiByte, LoByte);
    return body + char(HiByte) + char(LoByte);
}

void TestConfigEndToEnd::parameterWriteLandsInRegister_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("registerValue");
    // Every row the shipped window shows, plus the hidden baud row 9 whose button is still enabled.
    QTest::newRow("0 air temperature correction") << 0 << "-1.5" << 65386;
    QTest::newRow("1 air humidity correction") << 1 << "1.015" << 102;
    QTest::newRow("6 baud rate (button disabled)") << 6 << "1234" << 1234;
    QTest::newRow("7 CO2 moisture coefficient") << 7 << "1.2345" << 12345;
    QTest::newRow("8 CO2 moisture offset") << 8 << "-100" << 65436;
    QTest::newRow("9 rate row") << 9 << "9.6E3" << 9600;
    QTest::newRow("10 CO2 voltage minimum") << 10 << "2.5" << 2;
    QTest::newRow("11 CO2 voltage maximum") << 11 << "4.6" << 5;
    QTest::newRow("12 CO2 display minimum") << 12 << "-0.6" << 65535;
    QTest::newRow("13 CO2 display maximum") << 13 << "65535" << 65535;
}

void TestConfigEndToEnd::parameterWriteLandsInRegister()
{
    QFETCH(int, k);
    QFETCH(QString, text);
    QFETCH(int, registerValue);
    ToolOnPty tool(3); // startup counts from 1: the echo is event 2
    QVERIFY(tool.start());
    tool.ui().txtStationID->setText("3");
    tool.ui().txtSetID[0]->setText("9");
    tool.ui().txtValue[std::size_t(k + 5)]->setText(text);

    auto* button = tool.window->findChild<QAbstractButton*>(QStringLiteral("cmdSet(%1)").arg(k));
    QVERIFY(button);
    if (button->isEnabled())
        button->click();
    else
        ParameterWrite(tool.window->context(), k); // the handler serves every row, pressable or not

    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(int(tool.board->holdingRegister(0x0A00 + k)), registerValue);
    QCOMPARE(tool.board->requestsServed(), 1);
    // The board's echo names the station the write went to.
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("3"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("3"));
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
    QVERIFY(tool.messages.isEmpty());
}

void TestConfigEndToEnd::addressChangeLandsInAddressRegister()
{
    ToolOnPty tool(1);
    QVERIFY(tool.start());
    tool.ui().txtSetID[0]->setText("1");
    tool.ui().txtSetID[1]->setText("7");
    tool.click("cmdChangeID");
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(int(tool.board->holdingRegister(0x0B00)), 7);
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 06 0B 00 00 07 CA 2C "));
    // The board echoes the request; its byte 5 is the new address, and both fields follow the board.
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("7"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("7"));
    QCOMPARE(tool.ui().txtSetID[1]->text(), QString("7"));
    QVERIFY(tool.messages.isEmpty());
}

void TestConfigEndToEnd::referenceReadsAndCalibration()
{
    ToolOnPty tool(2);
    QVERIFY(tool.start());
    tool.ui().txtStationID->setText("2.7"); // the reads round the station down
    tool.board->setHoldingRegister(9, 400);
    tool.click("cmdReadVL");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("02 03 00 09 00 01 54 3B "));
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(tool.ui().txtVoltageL->text(), QString("400"));

    tool.board->setHoldingRegister(9, 2500);
    tool.click("cmdReadVH");
    QVERIFY(tool.waitForEvents(3));
    QCOMPARE(tool.ui().txtVoltageH->text(), QString("2500"));
    QCOMPARE(tool.ui().txtVoltageL->text(), QString("400"));

    // Readings beyond the signed range are shown as the unsigned register value.
    tool.board->setHoldingRegister(9, 40000);
    tool.click("cmdReadVH");
    QVERIFY(tool.waitForEvents(4));
    QCOMPARE(tool.ui().txtVoltageH->text(), QString("40000"));

    tool.ui().txtVoltageH->setText("2500");
    tool.click("cmdCatalute");
    QCOMPARE(tool.ui().txtValue[7]->text(), QString("5528"));
    QCOMPARE(tool.ui().txtValue[8]->text(), QString("10557"));
    QCOMPARE(tool.board->requestsServed(), 3);
    QVERIFY(tool.messages.isEmpty());
}

void TestConfigEndToEnd::addressReadTakesByteZero()
{
    ToolOnPty tool(0); // libmodbus ignores station 250: the test answers as the board does
    QVERIFY(tool.start());
    tool.ui().txtSetID[0]->setText("1");
    tool.ui().txtStationID->setText("1");
    tool.click("cmdReadAdd");
    QCOMPARE(tool.pty.readMaster(8), QByteArray::fromHex("FA0300000001" "9181"));
    QVERIFY(tool.pty.writeMaster(WithCrc(QByteArray::fromHex("0C0302000C"))));
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("12"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("12"));
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
}

void TestConfigEndToEnd::portVanishingDuringWrite()
{
    ToolOnPty tool(1);
    QVERIFY(tool.start());
    tool.board->stop();
    tool.pty.closeMaster(); // pulled out just before the press, before the tool has noticed
    tool.ui().txtValue[5]->setText("1.5");
    tool.click("cmdSet(0)");
    QVERIFY(WaitFor([&] { return !tool.comm.PortOpen(); }, 10000));
    WaitFor([&] { return tool.window->lampShown() == LampColour::Red; }, 5000);
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 06 0A 00 00 96 0A 7C "));
}

QTEST_MAIN(TestConfigEndToEnd)
#include "tst_config_e2e.moc"
