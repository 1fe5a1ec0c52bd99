#include "SealedFrame.h"
#include "ToolOnPty.h"
#include "protocol/RequestFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

// The polling interval of these tests, the shortest the window takes.
constexpr int kIntervalMs = 50;
// Ticks that must change nothing are watched for this long: three of them would have come and gone.
constexpr int kThreeTicksMs = 3 * kIntervalMs;

} // namespace

// The read path end to end: buttons of the real window, the real serial component on a pseudo-terminal,
// and on the other end either a libmodbus board or the test itself writing the board's bytes.
class TestReadPathEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void singleReadFillsGrid();
    void splitReplyIsTakenAtThreshold();
    void strayBytesBeforeRequestAreDiscarded();
    void oddRepliesAreEchoedNotUsed_data();
    void oddRepliesAreEchoedNotUsed();
    void pollingFollowsBoard();
    void peerVanishesMidPoll();
};

void TestReadPathEndToEnd::singleReadFillsGrid()
{
    ToolOnPty tool(1);
    const std::uint16_t registers[19] = {65000, 4321, 612, 2345, 1200, 65386, 150, 12345, 3,  2352,
                                         4095,  9600, 10000, 7,   1800, 400,  2000, 0,   5000};
    for (int r = 0; r < 19; ++r)
        tool.board->setHoldingRegister(r, registers[r]);
    QVERIFY(tool.start());

    tool.click("comDoOnce");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
    QCOMPARE(tool.window->lampShown(), LampColour::Yellow);
    QVERIFY(tool.waitForEvents(2));

    const QStringList expected = {"-5.36", "43.21", "612", "23.45", "12.00", "-1.50", "1.50",
                                  "1.2345", "3",   "2352", "4095", "9600", "1.0000", "7",
                                  "1800",  "400",  "2000", "0",    "5000"};
    for (int k = 0; k < 19; ++k)
        QCOMPARE(tool.ui().txtValue[std::size_t(k)]->text(), expected[k]);
    QCOMPARE(tool.ui().txtState->toPlainText().size(), 43 * 3);
    QVERIFY(tool.ui().txtState->toPlainText().startsWith(" 01 03 26 FD E8 10 E1"));
    QCOMPARE(tool.ui().lblCounter->text(), QString("2"));
    QCOMPARE(tool.ui().lblErrCounter->text(), QString("2"));
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
    QVERIFY(tool.messages.isEmpty());
}

void TestReadPathEndToEnd::splitReplyIsTakenAtThreshold()
{
    ToolOnPty tool(0);
    QVERIFY(tool.start());
    tool.ui().txtDataLength->setText("2");
    tool.click("comDoOnce");
    QCOMPARE(tool.pty.readMaster(8), QByteArray::fromHex("010300000002C40B"));

    const QByteArray reply = QByteArray::fromHex("01030409E6198F526C");
    QVERIFY(tool.pty.writeMaster(reply.left(4)));
    QVERIFY(WaitFor([&] { return tool.comm.InBufferCount() == 4; })); // the first piece is in
    QCOMPARE(tool.ui().lblErrCounter->text(), QString("1")); // 4 of 9 bytes: no event yet
    QCOMPARE(tool.window->lampShown(), LampColour::Yellow);
    QVERIFY(tool.pty.writeMaster(reply.mid(4)));
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(tool.ui().txtState->toPlainText(), QString(" 01 03 04 09 E6 19 8F 52 6C"));
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("25.34"));
    QCOMPARE(tool.ui().txtValue[1]->text(), QString("65.43"));
}

void TestReadPathEndToEnd::strayBytesBeforeRequestAreDiscarded()
{
    ToolOnPty tool(0);
    QVERIFY(tool.start());
    // The noise is written here at once and the board never answers: the deadline and the hold cost a
    // short allowance each.
    tool.window->exchange().setBoardTurnaround(ToolWindow::kAtOnce);
    tool.ui().txtDataLength->setText("1");
    tool.click("comDoOnce"); // the board stays silent
    QCOMPARE(tool.pty.readMaster(8), QByteArray::fromHex("010300000001840A"));
    QVERIFY(tool.pty.writeMaster(QByteArray::fromHex("7755"))); // noise below the threshold of 7
    WaitFor([&] { return tool.comm.InBufferCount() == 2; });
    QCOMPARE(tool.comm.InBufferCount(), 2);
    QCOMPARE(tool.ui().lblErrCounter->text(), QString("1"));
    // At the deadline the noise is taken and shown; it answers nothing.
    QVERIFY(tool.waitForIdle());
    QCOMPARE(tool.ui().txtState->toPlainText(), QString(" 77 55"));
    QCOMPARE(tool.window->lampShown(), LampColour::Red);

    tool.click("comDoOnce");
    QCOMPARE(tool.pty.readMaster(8), QByteArray::fromHex("010300000001840A"));
    QVERIFY(tool.pty.writeMaster(Sealed(QByteArray::fromHex("01030209E6"))));
    QVERIFY(tool.waitForEvents(2));
    QVERIFY(tool.ui().txtState->toPlainText().startsWith(" 01 03 02 09 E6"));
    QCOMPARE(tool.ui().txtState->toPlainText().size(), 7 * 3);
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("25.34"));
}

void TestReadPathEndToEnd::oddRepliesAreEchoedNotUsed_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("echo");
    // An exception, a bad CRC or another station are shown as they came, and used nowhere.
    const QByteArray exception = Sealed(QByteArray::fromHex("018302"));
    QTest::newRow("exception reply, padded to the threshold")
        << exception + QByteArray::fromHex("0000") << " 01 83 02 C0 F1 00 00";
    QTest::newRow("bad CRC") << QByteArray::fromHex("01030209E60000") << " 01 03 02 09 E6 00 00";
    QTest::newRow("another station") << Sealed(QByteArray::fromHex("07030209E6")) << "";
}

void TestReadPathEndToEnd::oddRepliesAreEchoedNotUsed()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, echo);
    ToolOnPty tool(0);
    QVERIFY(tool.start());
    tool.ui().txtDataLength->setText("1");
    tool.click("comDoOnce");
    QCOMPARE(tool.pty.readMaster(8).size(), 8);
    QVERIFY(tool.pty.writeMaster(reply));
    QVERIFY(tool.waitForEvents(2));
    const QString expected =
        echo.isEmpty() ? QString::fromStdString(km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                                               std::size_t(reply.size())))
                       : echo;
    QCOMPARE(tool.ui().txtState->toPlainText(), expected);
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("0"));
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
}

void TestReadPathEndToEnd::pollingFollowsBoard()
{
    ToolOnPty tool(1);
    tool.board->setHoldingRegister(0, 2000);
    QVERIFY(tool.start());
    tool.ui().txtTimerSet->setText(QString::number(kIntervalMs));
    tool.click("cmdOneM");
    WaitFor([&] { return tool.ui().txtValue[0]->text() == "20.00"; });
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("20.00"));
    tool.board->setHoldingRegister(0, 65536 - 150); // -1.50 °C
    WaitFor([&] { return tool.ui().txtValue[0]->text() == "-1.50"; });
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("-1.50"));
    QVERIFY(WaitFor([&] { return tool.ui().lblCounter->text().toInt() >= 5; }));
    tool.click("cmdStopOnce");
    QVERIFY(tool.waitForIdle()); // the last reply may still be on its way
    const QString stoppedAt = tool.ui().lblCounter->text();
    QTest::qWait(kThreeTicksMs); // a tick left running would have read again
    QCOMPARE(tool.ui().lblCounter->text(), stoppedAt);
    QVERIFY(tool.messages.isEmpty());
}

void TestReadPathEndToEnd::peerVanishesMidPoll()
{
    ToolOnPty tool(1);
    QVERIFY(tool.start());
    tool.ui().txtTimerSet->setText(QString::number(kIntervalMs));
    tool.click("cmdOneM");
    QVERIFY(WaitFor([&] { return tool.ui().lblErrCounter->text().toInt() >= 3; }));

    tool.board->stop();
    tool.pty.closeMaster(); // the adapter is pulled out
    WaitFor([&] { return tool.messages.size() == 1; });
    QCOMPARE(tool.messages.size(), 1);
    QCOMPARE(tool.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
    WaitFor([&] { return tool.window->lampShown() == LampColour::Red; });
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QVERIFY(!tool.comm.PortOpen());
    QVERIFY(!tool.state().PollEnabled);
    const QString stalledAt = tool.ui().lblCounter->text();
    QTest::qWait(kThreeTicksMs); // ticks go on: stalled, silent
    QCOMPARE(tool.messages.size(), 1);
    QCOMPARE(tool.ui().lblCounter->text(), stalledAt);
    QVERIFY(tool.window->timer2().isTicking());

    // The adapter comes back under COM1; choosing it in the list resumes the reads.
    PtyPair replugged;
    ModbusSlave board(replugged.masterFd(), 1);
    board.setHoldingRegister(1, 5555);
    QVERIFY(board.start());
    QVERIFY(tool.links.link(1, replugged.slavePath()));
    tool.ui().Combo1->setCurrentIndex(0);
    emit tool.ui().Combo1->activated(0);
    QVERIFY(tool.comm.PortOpen());
    WaitFor([&] { return tool.ui().txtValue[1]->text() == "55.55"; });
    QCOMPARE(tool.ui().txtValue[1]->text(), QString("55.55"));
    tool.click("cmdStopOnce");
    board.stop();
    QCOMPARE(tool.messages.size(), 1);
}

QTEST_MAIN(TestReadPathEndToEnd)
#include "tst_readpath_e2e.moc"
