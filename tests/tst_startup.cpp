#include "ToolOnPty.h"
#include "line/LineComm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

// The window's load event with COM1 present (a pseudo-terminal linked as COM1), absent, and held.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startup_data();
    void startup();
    void firstByteBeforeAnyRequest();
    void listChoiceRunsHandlerTypedTextDoesNot();
};

void TestStartup::startup_data()
{
    QTest::addColumn<QString>("com1");
    QTest::addColumn<bool>("open");
    QTest::newRow("COM1 present") << "pty" << true;
    QTest::newRow("COM1 absent") << "missing" << false;
    QTest::newRow("COM1 held by another program") << "held" << false;
}

void TestStartup::startup()
{
    QFETCH(QString, com1);
    QFETCH(bool, open);

    ToolOnPty tool(0);
    LineComm other;
    if (com1 == "missing") {
        QVERIFY(tool.links.link(1, tool.links.configHome() + "/no-such-adapter"));
    } else {
        QVERIFY(tool.links.link(1, tool.pty.slavePath()));
        if (com1 == "held") {
            other.setCommPort(1);
            QVERIFY(other.setPortOpen(true));
        }
    }
    tool.window->Load();

    Controls& ui = tool.ui();
    ToolState& st = tool.state();
    QCOMPARE(tool.comm.PortOpen(), open);
    QVERIFY(tool.messages.isEmpty());
    QCOMPARE(ui.txtStationID->text(), QString("1"));
    QCOMPARE(ui.txtDataLength->text(), QString("19"));
    QStringList rates;
    for (int i = 0; i < ui.Combo2->count(); ++i)
        rates << ui.Combo2->itemText(i);
    QCOMPARE(rates, QStringList({"2400", "4800", "9600", "19200", "38400"}));
    QCOMPARE(ui.Combo2->currentText(), QString("9600"));
    QCOMPARE(ui.Combo2->currentIndex(), 2);
    QCOMPARE(ui.Combo1->currentText(), QString("COM1"));
    QCOMPARE(ui.lblCounter->text(), QString("1"));
    QCOMPARE(ui.lblErrCounter->text(), QString("1"));
    QVERIFY(ui.txtCommand->toPlainText().isEmpty());
    QVERIFY(ui.txtState->toPlainText().isEmpty());
    QCOMPARE(ui.txtFunID->text(), QString("3"));
    QCOMPARE(ui.txtStartID->text(), QString("0"));
    QCOMPARE(ui.txtValue[0]->text(), QString("0"));
    // Green is the layout's lamp; a COM1 that cannot be opened must not leave it looking ready.
    QCOMPARE(tool.window->lampShown(), open ? LampColour::Green : LampColour::Red);

    QCOMPARE(st.CommNum, std::int16_t(1));
    QCOMPARE(st.CommRate, 9600);
    QVERIFY(st.PollEnabled);
    QCOMPARE(st.RecvCount, 1);
    QCOMPARE(st.CmdType, std::int16_t(0));
    QCOMPARE(st.RecLength, std::int16_t(0));
    QVERIFY(st.SendHex.isEmpty());
    QCOMPARE(tool.comm.Settings(), QString("9600,N,8,1"));
    QCOMPARE(tool.comm.CommPort(), std::int16_t(1));
    QCOMPARE(tool.comm.RThreshold(), 1);
    if (open)
        QCOMPARE(tool.pty.lineBaud(), 9600);
    // Startup starts no reads: the timer is armed only by "循环".
    QCOMPARE(tool.window->timer2().interval(), 0);
    QVERIFY(!tool.window->timer2().isTicking());
}

void TestStartup::firstByteBeforeAnyRequest()
{
    ToolOnPty tool(0);
    QVERIFY(tool.start());
    tool.window->Show(LampColour::Red);
    QVERIFY(tool.pty.writeMaster(QByteArray::fromHex("0F")));
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(tool.ui().lblErrCounter->text(), QString("2"));
    QCOMPARE(tool.ui().txtState->toPlainText(), QString(" 0F"));
    // Nothing was asked, so nothing was answered: the byte is shown and the lamp keeps its colour.
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QCOMPARE(tool.ui().txtStationID->text(), QString("1"));
}

void TestStartup::listChoiceRunsHandlerTypedTextDoesNot()
{
    ToolOnPty tool(0);
    QVERIFY(tool.start());
    QComboBox* baud = tool.ui().Combo2;

    // Qt matches typed text against the entries on Enter and on focus-out; neither is a choice.
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), "38400");
    QTest::keyClick(baud, Qt::Key_Return);
    QCOMPARE(tool.state().CommRate, 9600);
    QCOMPARE(tool.comm.Settings(), QString("9600,N,8,1"));
    QCOMPARE(tool.pty.lineBaud(), 9600);

    // Stepping through the list with the arrow keys is a choice: the port is reopened at that rate.
    baud->setCurrentIndex(2);
    QTest::keyClick(baud, Qt::Key_Down);
    QCOMPARE(baud->currentText(), QString("19200"));
    QCOMPARE(tool.state().CommRate, 19200);
    QCOMPARE(tool.comm.Settings(), QString("19200,N,8,1"));
    QVERIFY(tool.comm.PortOpen());
    QCOMPARE(tool.pty.lineBaud(), 19200);
    QVERIFY(tool.messages.isEmpty());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
