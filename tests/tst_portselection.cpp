#include "HandlerBench.h"
#include "window/PortSelection.h"

#include <QtTest>

// The four handlers of the port frame and the lamp they leave, on the fake component (the real port
// and its lock are covered on a pseudo-terminal elsewhere).
class TestPortSelection : public QObject
{
    Q_OBJECT

private slots:
    void portChoiceReopensOnNewPort();
    void portChoiceOfMissingPortTurnsRed();
    void portChoiceWithoutEntry();
    void baudChoice_data();
    void baudChoice();
    void baudReopenFailureLeavesPortClosedAndRed();
    void openButton_data();
    void openButton();
    void openButtonDoesNotArmReceive();
    void closeButton();
};

void TestPortSelection::portChoiceReopensOnNewPort()
{
    HandlerBench b;
    b.openPort();
    b.lamp.shown = LampColour::Yellow;
    b.state.PollEnabled = false;
    b.ui.Combo1->setCurrentIndex(2); // "COM3"
    b.ctx.Combo1_Click();

    QCOMPARE(b.serial.journal, QStringList({"Close", "CommPort=3", "Settings=9600,N,8,1", "Open", "RThreshold=1"}));
    QCOMPARE(b.state.CommNum, std::int16_t(3));
    QVERIFY(b.serial.PortOpen());
    QVERIFY(b.state.PollEnabled);
    QVERIFY(b.lamp.history.isEmpty()); // the port choice never touches the lamp
    QVERIFY(b.messages.isEmpty());
}

void TestPortSelection::portChoiceOfMissingPortTurnsRed()
{
    HandlerBench b;
    b.openPort();
    b.serial.failOpen = true;
    b.state.PollEnabled = false;
    b.ui.Combo1->setCurrentIndex(24);
    b.ctx.Combo1_Click();

    // No message, but the lamp no longer shows green from the port that was open before.
    QVERIFY(!b.serial.PortOpen());
    QVERIFY(b.messages.isEmpty());
    QCOMPARE(b.lamp.history, QList<LampColour>{LampColour::Red});
    QVERIFY(b.state.PollEnabled);
    QCOMPARE(b.state.CommNum, std::int16_t(25));
}

void TestPortSelection::portChoiceWithoutEntry()
{
    HandlerBench b;
    b.openPort();
    b.ui.Combo1->setCurrentIndex(-1);
    b.ctx.Combo1_Click();

    QVERIFY(!b.serial.PortOpen()); // closed before the test of the entry
    QCOMPARE(b.messageTexts(), QStringList{"请选择端口"});
    QCOMPARE(b.messages[0].title, QString("智能模块"));
    QCOMPARE(b.messages[0].icon, MessageIcon::None);
    QCOMPARE(b.serial.journal, QStringList{"Close"});
}

void TestPortSelection::baudChoice_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("open port reopens") << true
                                       << QStringList{"Close", "Settings=19200,N,8,1", "Open"};
    QTest::newRow("closed port only stores") << false << QStringList{"Settings=19200,N,8,1"};
}

void TestPortSelection::baudChoice()
{
    QFETCH(bool, open);
    QFETCH(QStringList, journal);
    HandlerBench b;
    b.openPort();
    if (!open)
        b.serial.setPortOpen(false);
    b.serial.journal.clear();

    b.ui.Combo2->setCurrentIndex(1); // "19200"
    b.ctx.Combo2_Click();

    QCOMPARE(b.serial.journal, journal);
    QCOMPARE(b.state.CommRate, 19200);
    QCOMPARE(b.serial.PortOpen(), open);
    QVERIFY(b.lamp.history.isEmpty());
    QCOMPARE(b.serial.RThreshold(), 1);
    if (!open) { // the next open uses the stored rate
        OpenButton(b.serial, b.state.CommRate, b.lamp, b.ctx.message);
        QCOMPARE(b.serial.openedSettings.last(), QString("19200,N,8,1"));
    }
}

void TestPortSelection::baudReopenFailureLeavesPortClosedAndRed()
{
    HandlerBench b;
    b.openPort();
    b.serial.failOpen = true; // the adapter was unplugged
    b.ui.Combo2->setCurrentIndex(1);
    b.ctx.Combo2_Click();

    QVERIFY(!b.serial.PortOpen());
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QVERIFY(b.messages.isEmpty());
}

void TestPortSelection::openButton_data()
{
    QTest::addColumn<bool>("startOpen");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<bool>("openAfter");
    QTest::newRow("closed port opens")
        << false << false << QStringList{"Settings=9600,N,8,1", "Lamp=green", "Open"} << true;
    QTest::newRow("open port reopens, settings not stored again")
        << true << false << QStringList{"Lamp=green", "Close", "Open"} << true;
    QTest::newRow("closed port cannot open")
        << false << true << QStringList{"Settings=9600,N,8,1", "Lamp=green", "OpenFailed", "Lamp=red"} << false;
    QTest::newRow("reopen fails") << true << true << QStringList{"Lamp=green", "Close", "OpenFailed", "Lamp=red"}
                                  << false;
}

void TestPortSelection::openButton()
{
    QFETCH(bool, startOpen);
    QFETCH(bool, fails);
    QFETCH(QStringList, journal);
    QFETCH(bool, openAfter);
    HandlerBench b;
    b.openPort();
    if (!startOpen)
        b.serial.setPortOpen(false);
    b.serial.journal.clear();
    b.serial.failOpen = fails;
    b.state.PollEnabled = false;

    OpenButton(b.serial, b.state.CommRate, b.lamp, b.ctx.message);

    QCOMPARE(b.serial.journal, journal);
    QCOMPARE(b.serial.PortOpen(), openAfter);
    QVERIFY(!b.state.PollEnabled); // a stalled poll is not resumed by this button
    if (fails) {
        QCOMPARE(b.messages.size(), 1);
        QCOMPARE(b.messages[0].text, QString("串口已打开或被占用！"));
        QCOMPARE(b.messages[0].title, QString("出错提示"));
        QCOMPARE(b.messages[0].icon, MessageIcon::Warning);
    } else {
        QVERIFY(b.messages.isEmpty());
    }
}

void TestPortSelection::openButtonDoesNotArmReceive()
{
    HandlerBench b;
    b.openPort();
    b.serial.setRThreshold(43); // left by the last request
    b.serial.setPortOpen(false);
    OpenButton(b.serial, b.state.CommRate, b.lamp, b.ctx.message);
    QCOMPARE(b.serial.RThreshold(), 43);
}

void TestPortSelection::closeButton()
{
    HandlerBench b;
    b.openPort();
    CloseButton(b.serial, b.lamp);
    QVERIFY(!b.serial.PortOpen());
    QCOMPARE(b.serial.journal, QStringList({"Lamp=red", "Close"}));

    b.serial.journal.clear();
    CloseButton(b.serial, b.lamp); // closed already: only the lamp
    QCOMPARE(b.serial.journal, QStringList{"Lamp=red"});
}

QTEST_MAIN(TestPortSelection)
#include "tst_portselection.moc"
