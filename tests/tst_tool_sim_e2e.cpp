#include "SealedFrame.h"
#include "ToolOnSim.h"
#include "board/BoardMap.h"
#include "window/ReadingLook.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <array>

Q_DECLARE_METATYPE(LampColour)

// The whole tool against km7420t-sim, the board simulator, as a technician would use the two together:
// the buttons of the real window, the real serial component, and the simulator's pseudo-terminal as COM1.
// The simulator's log shows what reached the board; the expected replies are built here from the board's
// known register values, with a CRC of this test's own.
class TestToolAgainstSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singleReadShowsBoard_data();
    void singleReadShowsBoard();
    void writeChangesNextRead_data();
    void writeChangesNextRead();
    void addressChangeThenRead();
    void boardFaults_data();
    void boardFaults();
    void pressDuringExchangeRunsAfterIt_data();
    void pressDuringExchangeRunsAfterIt();
    void staleWhileUnansweredThenCurrent();
    void pollingNeverCollides_data();
    void pollingNeverCollides();
    void pollingFollowsDriftingBoard();
    void converterHangingUpIsALostLine_data();
    void converterHangingUpIsALostLine();
    void gatewayNonAnswerIsNeverTaken();
    void addressReadThroughConverter_data();
    void addressReadThroughConverter();
};

namespace {

// The board held still at known readings; a negative temperature shows the two's-complement registers.
const QStringList kStillBoard = {"--no-drift", "--temperature-start", "-5.25", "--humidity-start", "43.21",
                                 "--co2-start", "612"};

// Its holding registers 0 to 18 under those options, the others at the board's factory values.
const std::array<quint16, 19> kRegisters = {
    65536 - 525, // air temperature −5.25 °C
    4321,        // humidity 43.21 %Rh
    612,         // CO2 ppm
    65536 - 825, // soil temperature −8.25 °C
    20000,       // illuminance 200.00 lux
    0, 0,        // air temperature and humidity calibration
    5528, 10557, 2352, 4095, // soil probe coefficient, offset, reading, maximum
    9600,        // baud rate
    10000, 0,    // CO2 moisture coefficient and offset
    595,         // CO2 sensor voltage for 612 ppm on the 400..2000 / 0..5000 scale
    400, 2000, 0, 5000};

// What the grid shows for them.
const QStringList kGrid = {"-5.25", "43.21", "612",    "-8.25", "200.00", "0.00", "0.00",
                           "0.5528", "10557", "2352",  "4095",  "9600",    "1.0000", "0",
                           "595",   "400",   "2000",  "0",     "5000"};

// The board's reply to a read of `count` registers from `first`.
QByteArray ReadReply(int station, int first, int count)
{
    QByteArray body;
    body.append(char(station));
    body.append(char(3));
    body.append(char(2 * count));
    for (int r = first; r < first + count; ++r) {
        body.append(char(kRegisters[std::size_t(r)] >> 8));
        body.append(char(kRegisters[std::size_t(r)] & 0xFF));
    }
    return Sealed(body);
}

// One space before every byte, as the reply echo and the simulator's log write them.
QString Spaced(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes)
        text += QStringLiteral(" %1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Every byte followed by a space, as the request echo writes them.
QString RequestEcho(const QByteArray& frame) { return Spaced(frame).mid(1) + QLatin1Char(' '); }

// The log line of a frame the simulator took with a correct CRC (a bad one is logged with a note).
QString Taken(const QByteArray& frame) { return QStringLiteral("<-") + Spaced(frame) + QLatin1Char('\n'); }

QStringList Grid(ToolWindow& tool)
{
    QStringList texts;
    for (QLineEdit* box : tool.ui().txtValue)
        texts << box->text();
    return texts;
}

} // namespace

void TestToolAgainstSimulator::initTestCase()
{
    if (ToolOnSim::simulatorPath().isEmpty())
        QSKIP("km7420t-sim was not built");
}

void TestToolAgainstSimulator::singleReadShowsBoard_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::newRow("paced at 9600 baud") << QStringList{};
    QTest::newRow("no pacing") << QStringList{"--no-pacing"};
    QTest::newRow("COM1 names a transparent converter") << QStringList{"--rtu-tcp", "0"};
    QTest::newRow("COM1 names a Modbus TCP gateway") << QStringList{"--tcp", "0"};
}

void TestToolAgainstSimulator::singleReadShowsBoard()
{
    QFETCH(QStringList, line);
    ToolOnSim tool(kStillBoard + line);
    QVERIFY(tool.start());

    tool.click("comDoOnce");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
    QVERIFY(tool.waitForEvents(2));
    // Through a converter the answer is final once the line has stayed quiet after it for a round trip.
    QVERIFY(tool.waitForIdle());

    QCOMPARE(Grid(tool), kGrid);
    // One event for the whole reply, taken when its 43rd byte was in, however the bytes trickled in. A
    // Modbus TCP gateway's reply is shown as it came: its header, and the message without a CRC.
    const QByteArray reply = ReadReply(1, 0, 19);
    const bool gateway = line.contains(QStringLiteral("--tcp"));
    QCOMPARE(tool.ui().txtState->toPlainText(),
             Spaced(gateway ? QByteArray::fromHex("000100000029") + reply.left(reply.size() - 2) : reply));
    QCOMPARE(tool.ui().lblErrCounter->text(), QString("2"));
    QCOMPARE(tool.ui().lblCounter->text(), QString("2"));
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
    QVERIFY(tool.simLog().contains(Taken(QByteArray::fromHex("0103000000130407"))));
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::writeChangesNextRead_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QList<int>>("boxes");
    QTest::addColumn<QStringList>("shown");

    // A calibration acts on the reading at once; the parameter itself comes back in its own box.
    QTest::newRow("air temperature calibration +1.50")
        << 0 << "1.5" << QByteArray::fromHex("01060A000096") << QList<int>{5, 0} << QStringList{"1.50", "-3.75"};
    QTest::newRow("humidity calibration -2.50, two's complement")
        << 1 << "-2.5" << QByteArray::fromHex("01060A01FF06") << QList<int>{6, 1} << QStringList{"-2.50", "40.71"};
    QTest::newRow("CO2 moisture offset -100, shown unsigned")
        << 8 << "-100" << QByteArray::fromHex("01060A08FF9C") << QList<int>{13, 0} << QStringList{"65436", "-5.25"};
}

void TestToolAgainstSimulator::writeChangesNextRead()
{
    QFETCH(int, k);
    QFETCH(QString, text);
    QFETCH(QByteArray, header);
    QFETCH(QList<int>, boxes);
    QFETCH(QStringList, shown);
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing"});
    QVERIFY(tool.start());

    tool.ui().txtValue[std::size_t(k + 5)]->setText(text);
    tool.click(QString("cmdSet(%1)").arg(k));
    const QByteArray frame = Sealed(header);
    QCOMPARE(tool.ui().txtCommand->toPlainText(), RequestEcho(frame));
    QVERIFY(tool.waitForEvents(2));
    QVERIFY(tool.waitForIdle());
    QVERIFY(tool.simLog().contains(Taken(frame)));
    // The board echoes the write; the tool takes what it has at six bytes and reads the station from it.
    const QString echo = tool.ui().txtState->toPlainText();
    QVERIFY2(echo.size() >= 6 * 3 && Spaced(frame).startsWith(echo), qPrintable(echo));
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("1"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("1"));

    tool.click("comDoOnce");
    QVERIFY(tool.waitForEvents(3));
    QVERIFY(tool.waitForIdle());
    for (int i = 0; i < boxes.size(); ++i)
        QCOMPARE(tool.ui().txtValue[std::size_t(boxes[i])]->text(), shown[i]);
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::addressChangeThenRead()
{
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing"});
    QVERIFY(tool.start());

    tool.ui().txtSetID[0]->setText("1");
    tool.ui().txtSetID[1]->setText("7");
    tool.click("cmdChangeID");
    const QByteArray change = Sealed(QByteArray::fromHex("01060B000007"));
    QCOMPARE(tool.ui().txtCommand->toPlainText(), RequestEcho(change));
    QVERIFY(tool.waitForEvents(2));
    QVERIFY(tool.waitForIdle());
    QVERIFY(tool.simLog().contains(Taken(change)));
    // The board echoes the change from its old address; the new one is the echoed value.
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("7"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("7"));

    // The station field now names the board's new address, which is the only one it answers.
    tool.click("comDoOnce");
    QVERIFY(tool.waitForEvents(3));
    QVERIFY(tool.waitForIdle());
    QVERIFY(tool.ui().txtCommand->toPlainText().startsWith("07 03 00 00 00 13 "));
    QCOMPARE(tool.ui().txtState->toPlainText(), Spaced(ReadReply(7, 0, 19)));
    QCOMPARE(Grid(tool), kGrid);

    // A technician who does not know the address any more finds it through station 250.
    tool.ui().txtStationID->setText("1");
    tool.ui().txtSetID[0]->setText("1");
    tool.click("cmdReadAdd");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("FA 03 00 00 00 01 91 81 "));
    QVERIFY(tool.waitForEvents(4));
    QVERIFY(tool.waitForIdle());
    QVERIFY(tool.simLog().contains(Taken(QByteArray::fromHex("FA03000000019181"))));
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("7"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("7"));
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::boardFaults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("logged");  // the simulator's log line that shows what it did
    QTest::addColumn<QByteArray>("sent"); // everything the faulty board puts on the line
    QTest::addColumn<bool>("good");       // a whole, correct reply to the request

    // Only a whole, correct reply to the request reaches a field; everything else is shown as it came and
    // handled as no answer.
    const QByteArray read = ReadReply(1, 0, 19);
    const QByteArray stray = QByteArray::fromHex("FF00");
    QByteArray badCrc = read;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x5A);
    QByteArray otherStation = read;
    otherStation[0] = 2;
    otherStation = Resealed(otherStation);

    QTest::newRow("silence, single read")
        << QStringList{"--fault", "silence"} << 1 << "comDoOnce" << "(silence fault" << QByteArray() << false;
    QTest::newRow("wrong baud rate, single read")
        << QStringList{"--baud", "19200"} << 1 << "comDoOnce" << "garbage" << QByteArray() << false;
    // Split replies: nine pieces 10 ms apart, three 25 ms apart, all well within the deadline.
    QTest::newRow("split, single read: pieces gathered within the deadline")
        << QStringList{"--fault", "split", "--split-bytes", "5", "--split-gap-ms", "10"} << 1 << "comDoOnce" << "->"
        << read << true;
    QTest::newRow("bad-crc, single read")
        << QStringList{"--fault", "bad-crc"} << 1 << "comDoOnce" << "->" << badCrc << false;
    QTest::newRow("exception, single read: 5 bytes seen at the deadline")
        << QStringList{"--fault", "exception"} << 1 << "comDoOnce" << "->" << Sealed(QByteArray::fromHex("018304"))
        << false;
    QTest::newRow("stray, single read") << QStringList{"--fault", "stray"} << 1 << "comDoOnce" << "->"
                                        << stray + read << false;
    QTest::newRow("other-station, single read")
        << QStringList{"--fault", "other-station"} << 1 << "comDoOnce" << "->" << otherStation << false;

    const QByteArray found = ReadReply(9, 0, 1);
    QByteArray foundBadCrc = found;
    foundBadCrc[foundBadCrc.size() - 1] = char(foundBadCrc.back() ^ 0x5A);
    const QByteArray failure = Sealed(QByteArray::fromHex("098304"));

    QTest::newRow("silence, address read")
        << QStringList{"--fault", "silence"} << 9 << "cmdReadAdd" << "(silence fault" << QByteArray() << false;
    QTest::newRow("split, address read: the rest of the frame awaited")
        << QStringList{"--fault", "split", "--split-bytes", "3", "--split-gap-ms", "25"} << 9 << "cmdReadAdd" << "->"
        << found << true;
    QTest::newRow("bad-crc, address read")
        << QStringList{"--fault", "bad-crc"} << 9 << "cmdReadAdd" << "->" << foundBadCrc << false;
    QTest::newRow("exception, address read: 5 bytes seen at the deadline")
        << QStringList{"--fault", "exception"} << 9 << "cmdReadAdd" << "->" << failure << false;
    QTest::newRow("stray, address read: the noise byte is no address")
        << QStringList{"--fault", "stray"} << 9 << "cmdReadAdd" << "->" << stray + found << false;
    QTest::newRow("exception and stray, address read")
        << QStringList{"--fault", "exception,stray"} << 9 << "cmdReadAdd" << "->" << stray + failure << false;
}

void TestToolAgainstSimulator::boardFaults()
{
    QFETCH(QStringList, fault);
    QFETCH(int, station);
    QFETCH(QString, button);
    QFETCH(QString, logged);
    QFETCH(QByteArray, sent);
    QFETCH(bool, good);
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing", "--address", QString::number(station)} + fault);
    QVERIFY(tool.start());
    // The unpaced board answers at once, or not at all; a split reply keeps the whole allowance for its
    // pieces.
    if (sent.isEmpty())
        tool.window->exchange().setBoardTurnaround(ToolWindow::kNoAnswer);
    else if (!fault.contains("split"))
        tool.window->exchange().setBoardTurnaround(ToolWindow::kAtOnce);
    tool.ui().txtValue[0]->setText("21.50"); // a reading from before
    tool.ui().txtStationID->setText(QString::number(station));

    tool.click(button);
    QVERIFY(tool.waitForSimLog(logged));
    QVERIFY(tool.waitForIdle());

    // What came is shown as it came: the whole of it, or what the handler took of it when the frame was
    // judged (the rest waits below the threshold for the next request to discard it).
    const QString echo = tool.ui().txtState->toPlainText();
    QVERIFY2(echo.isEmpty() || Spaced(sent).startsWith(echo), qPrintable(echo));
    WaitFor([&] { return echo.size() / 3 + tool.comm.InBufferCount() == int(sent.size()); });
    QCOMPARE(echo.size() / 3 + tool.comm.InBufferCount(), int(sent.size()));

    const bool read = button == "comDoOnce";
    const QLineEdit* first = tool.ui().txtValue[0];
    QCOMPARE(first->text(), read && good ? QString("-5.25") : QString("21.50"));
    QCOMPARE(first->palette().color(QPalette::Text) == QColor(Qt::black), !read || good);
    QCOMPARE(tool.ui().txtSetID[0]->text(), !read && good ? QString::number(station) : QString("1"));
    QCOMPARE(tool.window->lampShown(), good ? LampColour::Green : LampColour::Red);
    QVERIFY(tool.messages.isEmpty());
    QCOMPARE(tool.simLog().count("<-"), 1); // nothing retried
}

void TestToolAgainstSimulator::pressDuringExchangeRunsAfterIt_data()
{
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("firstAnswered");
    // At 4800 baud the 19-register read takes about 110 ms of wire time.
    QTest::newRow("paced 4800 baud, three presses") << QStringList{"--baud", "4800"} << 3 << true;
    QTest::newRow("board silent once, two presses")
        << QStringList{"--no-pacing", "--fault", "silence", "--fault-count", "1"} << 2 << false;
}

void TestToolAgainstSimulator::pressDuringExchangeRunsAfterIt()
{
    QFETCH(QStringList, board);
    QFETCH(int, presses);
    QFETCH(bool, firstAnswered);
    ToolOnSim tool(kStillBoard + board);
    QVERIFY(tool.start());
    if (board.contains("4800")) {
        tool.ui().Combo2->setCurrentIndex(tool.ui().Combo2->findText("4800"));
        tool.window->context().Combo2_Click();
        QCOMPARE(tool.comm.Settings(), QString("4800,N,8,1"));
    } else {
        tool.window->exchange().setBoardTurnaround(ToolWindow::kAtOnce); // unpaced: at once, or not at all
    }

    for (int i = 0; i < presses; ++i)
        tool.click("comDoOnce");
    QVERIFY(tool.window->exchange().outstanding());
    QCOMPARE(tool.ui().lblCounter->text(), QString("2")); // the other presses wait

    // The waiting press runs once the first exchange is over, once, and never into the board's answer.
    QVERIFY(tool.waitForSimLog("<-", 2));
    QVERIFY(tool.waitForIdle());
    const QString log = tool.simLog();
    QCOMPARE(log.count("<- 01 03 00 00 00 13 04 07"), 2);
    QVERIFY(!log.contains("bad CRC"));
    if (firstAnswered)
        QVERIFY(log.indexOf("->") < log.lastIndexOf("<-"));
    QCOMPARE(tool.ui().lblCounter->text(), QString("3"));
    QStringList grid = kGrid;
    if (board.contains("4800"))
        grid[11] = "4800"; // the board's own line speed
    QCOMPARE(Grid(tool), grid);
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
    // Black again on the real widgets: the second read renewed every reading.
    for (const QLineEdit* box : tool.ui().txtValue)
        QCOMPARE(box->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
}

void TestToolAgainstSimulator::staleWhileUnansweredThenCurrent()
{
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing", "--fault", "silence", "--fault-count", "1"});
    QVERIFY(tool.start());
    tool.window->exchange().setBoardTurnaround(ToolWindow::kNoAnswer);
    tool.click("comDoOnce");
    QVERIFY(tool.waitForIdle());
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    for (const QLineEdit* box : tool.ui().txtValue) {
        QCOMPARE(box->text(), QString("0"));
        QCOMPARE(ReadingLookOf(box), ReadingLook::Stale);
    }
    // The disabled "波特率" box keeps the greyed text of a disabled box in either case.
    const QColor disabled = tool.ui().txtValue[11]->palette().color(QPalette::Disabled, QPalette::Text);

    tool.window->exchange().setBoardTurnaround(ToolWindow::kAtOnce); // the unpaced board answers now
    tool.click("comDoOnce");
    QVERIFY(tool.waitForIdle());
    QCOMPARE(Grid(tool), kGrid);
    for (const QLineEdit* box : tool.ui().txtValue)
        QCOMPARE(ReadingLookOf(box), ReadingLook::Current);
    QCOMPARE(tool.ui().txtValue[11]->palette().color(QPalette::Disabled, QPalette::Text), disabled);
    QVERIFY(disabled != QColor(Qt::black));
}

void TestToolAgainstSimulator::pollingNeverCollides_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("press"); // a command pressed while polling runs
    // About 110 ms of wire time for each exchange, twice the interval.
    QTest::newRow("4800 baud, 50 ms: ticks wait for the reply") << 4800 << "50" << QString();
    QTest::newRow("9600 baud, 55 ms") << 9600 << "55" << QString();
    QTest::newRow("9600 baud, 60 ms, a write meanwhile") << 9600 << "60" << "cmdSet(0)";
}

void TestToolAgainstSimulator::pollingNeverCollides()
{
    QFETCH(int, baud);
    QFETCH(QString, interval);
    QFETCH(QString, press);
    // A drifting, paced board: every reply differs, and a reading torn from two replies would show.
    ToolOnSim tool({"--drift-interval-ms", "10", "--baud", QString::number(baud)});
    QVERIFY(tool.start());
    const int index = tool.ui().Combo2->findText(QString::number(baud));
    tool.ui().Combo2->setCurrentIndex(index);
    tool.window->context().Combo2_Click();

    // Every grid shown must be the decode of a whole, correct reply.
    int shown = 0;
    QStringList wrong;
    QObject::connect(&tool.comm, &SerialComponent::OnComm, [&] {
        if (tool.window->lampShown() != LampColour::Green || tool.state().CmdType != ctMeasure)
            return;
        const QByteArray reply = QByteArray::fromHex(tool.ui().txtState->toPlainText().toLatin1());
        if (reply.size() != 43 || !HasGoodCrc(reply)) {
            wrong << tool.ui().txtState->toPlainText();
            return;
        }
        for (int k = 0; k < 19; ++k) {
            const int raw = quint8(reply[3 + 2 * k]) << 8 | quint8(reply[4 + 2 * k]);
            if (tool.ui().txtValue[std::size_t(k)]->text() != board::DecodeRegister(k, raw))
                wrong << QString("position %1: %2").arg(k).arg(tool.ui().txtValue[std::size_t(k)]->text());
        }
        ++shown;
    });
    tool.ui().txtTimerSet->setText(interval);
    tool.click("cmdOneM");
    QVERIFY(WaitFor([&] { return shown >= 3; }, 20000));
    if (!press.isEmpty()) {
        // The write waits for the read on the line; it sends what its box holds when it runs, which by
        // then is the board's own value again (the grid is the write's input, and polling renews it).
        tool.click(press);
        QVERIFY(tool.waitForSimLog("<- 01 06 0A 00 00 00"));
        QVERIFY(tool.waitForSimLog("-> 01 06 0A 00 00 00"));
    }
    QVERIFY(WaitFor([&] { return shown >= 8; }, 30000));
    tool.click("cmdStopOnce");
    QVERIFY(tool.waitForIdle());

    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    const QString log = tool.simLog();
    // Requests never ran together on the line: the board took each one whole and answered it before the
    // next one came.
    QVERIFY(!log.contains("bad CRC"));
    QString order;
    for (const QString& line : log.split('\n'))
        if (line.startsWith("<-") || line.startsWith("->"))
            order += line.at(0) == '<' ? 'q' : 'a';
    QVERIFY(order.size() >= 16);
    QCOMPARE(order, QString("qa").repeated(order.size() / 2));
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::pollingFollowsDriftingBoard()
{
    // A board whose readings move every 10 ms, on a line paced at 19200 baud: one exchange of 19 registers
    // takes about 30 ms, well inside the polling interval.
    const int intervalMs = 60;
    ToolOnSim tool({"--drift-interval-ms", "10", "--co2-start", "650", "--baud", "19200"});
    QVERIFY(tool.start());
    tool.ui().Combo2->setCurrentIndex(tool.ui().Combo2->findText("19200"));
    tool.window->context().Combo2_Click();
    tool.ui().txtTimerSet->setText(QString::number(intervalMs));
    tool.click("cmdOneM");

    QSet<QString> co2;
    QDeadlineTimer deadline(30000);
    while (co2.size() < 3 && !deadline.hasExpired()) {
        QTest::qWait(20);
        const QString echo = tool.ui().txtState->toPlainText();
        if (echo.isEmpty())
            continue; // between a tick's request and its reply
        QVERIFY2(echo.startsWith(" 01 03 26") && echo.size() == 43 * 3, qPrintable(echo));
        const int ppm = tool.ui().txtValue[2]->text().toInt();
        QVERIFY2(ppm > 400 && ppm < 900, qPrintable(tool.ui().txtValue[2]->text()));
        co2.insert(tool.ui().txtValue[2]->text());
    }
    QVERIFY2(co2.size() >= 3, "the grid did not follow the board's CO2 reading");
    // Every read was answered: the event count keeps up with the loop count.
    QVERIFY(tool.ui().lblErrCounter->text().toInt() >= tool.ui().lblCounter->text().toInt() - 1);

    tool.click("cmdStopOnce");
    QVERIFY(tool.waitForIdle()); // the last reply may still be on its way
    const QString stoppedAt = tool.ui().lblCounter->text();
    QTest::qWait(3 * intervalMs); // three ticks, had the timer still run, would have read again
    QCOMPARE(tool.ui().lblCounter->text(), stoppedAt);
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::converterHangingUpIsALostLine_data()
{
    QTest::addColumn<QString>("converter");
    QTest::newRow("Modbus TCP gateway") << "--tcp";
    QTest::newRow("transparent converter") << "--rtu-tcp";
}

// A converter that drops the connection mid-poll is a lost line, as an adapter pulled out: one message,
// the red lamp, the port closed, and no more requests.
void TestToolAgainstSimulator::converterHangingUpIsALostLine()
{
    QFETCH(QString, converter);
    // The serial side at 19200 baud: a paced reply takes half the time it would at 9600.
    ToolOnSim tool(kStillBoard + QStringList{converter, "0", "--baud", "19200"});
    QVERIFY(tool.start());
    tool.ui().txtTimerSet->setText("50");
    tool.click("cmdOneM");
    QVERIFY(WaitFor([&] { return tool.ui().lblErrCounter->text().toInt() >= 3; }));

    tool.board.stop();
    WaitFor([&] { return tool.messages.size() == 1; });
    QCOMPARE(tool.messages.size(), 1);
    QCOMPARE(tool.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
    WaitFor([&] { return tool.window->lampShown() == LampColour::Red; });
    QCOMPARE(tool.window->lampShown(), LampColour::Red);
    QVERIFY(!tool.comm.PortOpen());
    QVERIFY(!tool.state().PollEnabled);
}

// Through a Modbus TCP gateway the reply echo shows the RTU frame the answer stands for, as on a serial
// line; a reply to another transaction is never echoed, never shown, never counted as an answer.
void TestToolAgainstSimulator::gatewayNonAnswerIsNeverTaken()
{
    QTcpServer gateway;
    QTcpSocket* client = nullptr;
    connect(&gateway, &QTcpServer::newConnection, this, [&] { client = gateway.nextPendingConnection(); });
    QVERIFY(gateway.listen(QHostAddress::LocalHost, 0));
    ToolWindow tool;
    PortLinkFolder links;
    QVERIFY(links.writeFile(1, QStringLiteral("tcp://127.0.0.1:%1\n").arg(gateway.serverPort())));
    tool.window->Load();
    QVERIFY(WaitFor([&] { return tool.comm.PortOpen(); })); // the gateway's connect is decided from the event loop

    tool.click("comDoOnce");
    QVERIFY(WaitFor([&] { return client && client->bytesAvailable() >= 12; }));
    const QByteArray request = client->read(12);
    QCOMPARE(request.mid(2).toHex(' '), QByteArray("00 00 00 06 01 03 00 00 00 13"));
    const QByteArray rtu = ReadReply(1, 0, 19);
    const QByteArray pdu = rtu.mid(1, rtu.size() - 3);
    const auto adu = [&](QByteArray transaction, QByteArray body) {
        return transaction + QByteArray::fromHex("0000") + QByteArray(1, '\0') + char(body.size() + 1) + '\x01' + body;
    };
    QByteArray other = pdu;
    other[3] = char(0x11); // other values: were it taken, the grid would show them
    const QByteArray earlier = adu(QByteArray::fromHex("7777"), other); // an earlier transaction's reply
    const QByteArray answer = adu(request.left(2), pdu);
    client->write(earlier);
    client->write(answer);
    QVERIFY(tool.waitForEvents(2));
    QVERIFY(tool.waitForIdle());
    // Both are shown as they came; only the answer under the request's transaction id is taken.
    QCOMPARE(tool.ui().txtState->toPlainText(), Spaced(earlier + answer));
    QCOMPARE(Grid(tool), kGrid);
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
}

void TestToolAgainstSimulator::addressReadThroughConverter_data()
{
    QTest::addColumn<QString>("converter");
    QTest::addColumn<QString>("address"); // in "将地址" afterwards
    QTest::addColumn<QStringList>("messages");
    // The gateway answers station 250 under unit 250: the board's address 37 never reaches the tool.
    QTest::newRow("Modbus TCP gateway") << "--tcp" << "1"
                                        << QStringList{"经Modbus TCP网关无法读取设备地址，请改用rtu-tcp://连接，或逐个站号读取!"};
    QTest::newRow("transparent converter") << "--rtu-tcp" << "37" << QStringList{};
}

// "读地址" through a COM name that names a converter: the board's own address when the RTU frames pass
// unchanged; through a Modbus TCP gateway one message, nothing sent and both fields as they were.
void TestToolAgainstSimulator::addressReadThroughConverter()
{
    QFETCH(QString, converter);
    QFETCH(QString, address);
    QFETCH(QStringList, messages);
    // Paced: through a converter a reply sooner than the wire can carry it is no answer.
    ToolOnSim tool(kStillBoard + QStringList{"--address", "37", converter, "0"});
    QVERIFY(tool.start());
    tool.ui().txtStationID->setText("37");

    tool.click("cmdReadAdd");
    QVERIFY(tool.waitForIdle());
    QCOMPARE(tool.messageTexts(), messages);
    // A read follows; once the board has answered it, it has seen every frame sent before it.
    tool.click("comDoOnce");
    QVERIFY(tool.waitForSimLog("-> 25 03 26"));
    QVERIFY(tool.waitForIdle());
    QCOMPARE(tool.ui().txtSetID[0]->text(), address);
    QCOMPARE(tool.ui().txtStationID->text(), QString("37"));
    QCOMPARE(tool.simLog().contains(Taken(QByteArray::fromHex("FA03000000019181"))), messages.isEmpty());
    QCOMPARE(tool.ui().txtValue[0]->text(), QString("-5.25"));
    QCOMPARE(tool.messageTexts(), messages);
}

QTEST_MAIN(TestToolAgainstSimulator)
#include "tst_tool_sim_e2e.moc"
