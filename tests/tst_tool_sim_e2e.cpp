#include "ToolOnSim.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
    void nextRequestRecovers_data();
    void nextRequestRecovers();
    void pollingFollowsDriftingBoard();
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
    35000,       // illuminance
    0, 0,        // air temperature and humidity calibration
    5528, 10557, 2352, 4095, // soil probe coefficient, offset, reading, maximum
    9600,        // baud rate
    10000, 0,    // CO2 moisture coefficient and offset
    595,         // CO2 sensor voltage for 612 ppm on the 400..2000 / 0..5000 scale
    400, 2000, 0, 5000};

// What the grid shows for them.
const QStringList kGrid = {"-5.25", "43.21", "612",    "-8.25", "-305.36", "0.00", "0.00",
                           "0.5528", "10557", "2352",  "4095",  "9600",    "1.0000", "0",
                           "595",   "400",   "2000",  "0",     "5000"};

// CRC-16/MODBUS, bit by bit.
quint16 Crc(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray Sealed(QByteArray body)
{
    const quint16 crc = Crc(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}

QByteArray Resealed(const QByteArray& frame) { return Sealed(frame.left(frame.size() - 2)); }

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

QStringList Grid(ToolOnSim& tool)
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
}

void TestToolAgainstSimulator::singleReadShowsBoard()
{
    QFETCH(QStringList, line);
    ToolOnSim tool(kStillBoard + line);
    QVERIFY(tool.start());

    tool.click("comDoOnce");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("01 03 00 00 00 13 04 07 "));
    QVERIFY(tool.waitForEvents(2));

    QCOMPARE(Grid(tool), kGrid);
    // One event for the whole reply, taken when its 43rd byte was in, however the bytes trickled in.
    QCOMPARE(tool.ui().txtState->toPlainText(), Spaced(ReadReply(1, 0, 19)));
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
    QVERIFY(tool.simLog().contains(Taken(frame)));
    // The board echoes the write; the tool takes what it has at six bytes and reads the station from it.
    const QString echo = tool.ui().txtState->toPlainText();
    QVERIFY2(echo.size() >= 6 * 3 && Spaced(frame).startsWith(echo), qPrintable(echo));
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("1"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("1"));

    tool.click("comDoOnce");
    QVERIFY(tool.waitForEvents(3));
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
    QVERIFY(tool.simLog().contains(Taken(change)));
    // The board echoes the change from its old address; the new one is the echoed value.
    QCOMPARE(tool.ui().txtSetID[0]->text(), QString("7"));
    QCOMPARE(tool.ui().txtStationID->text(), QString("7"));

    // The station field now names the board's new address, which is the only one it answers.
    tool.click("comDoOnce");
    QVERIFY(tool.waitForEvents(3));
    QVERIFY(tool.ui().txtCommand->toPlainText().startsWith("07 03 00 00 00 13 "));
    QCOMPARE(tool.ui().txtState->toPlainText(), Spaced(ReadReply(7, 0, 19)));
    QCOMPARE(Grid(tool), kGrid);

    // A technician who does not know the address any more finds it through station 250.
    tool.ui().txtStationID->setText("1");
    tool.ui().txtSetID[0]->setText("1");
    tool.click("cmdReadAdd");
    QCOMPARE(tool.ui().txtCommand->toPlainText(), QString("FA 03 00 00 00 01 91 81 "));
    QVERIFY(tool.waitForEvents(4));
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
    QTest::addColumn<QByteArray>("sent"); // everything the faulty board puts on the line
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("value0");  // txtValue(0) afterwards; "0" as designed
    QTest::addColumn<QString>("address"); // txtSetID(0) and txtStationID afterwards; "1" as at startup
    QTest::addColumn<LampColour>("lamp");

    // Nothing in a reply is checked: whatever reaches the receive threshold is echoed and dispatched by the
    // kind of request, and whatever stays below it waits, unseen, until the next request discards it.
    const QByteArray read = ReadReply(1, 0, 19);
    const QByteArray stray = QByteArray::fromHex("FF00");
    QByteArray badCrc = read;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x5A);
    QByteArray otherStation = read;
    otherStation[0] = 2;
    otherStation = Resealed(otherStation);

    QTest::newRow("silence, single read: yellow lamp stays")
        << QStringList{"--fault", "silence"} << 1 << "comDoOnce" << QByteArray() << 43 << "0" << "1"
        << LampColour::Yellow;
    QTest::newRow("split, single read: pieces gathered to the threshold")
        << QStringList{"--fault", "split", "--split-bytes", "5", "--split-gap-ms", "20"} << 1 << "comDoOnce"
        << read << 43 << "-5.25" << "1" << LampColour::Green;
    QTest::newRow("bad-crc, single read: decoded all the same")
        << QStringList{"--fault", "bad-crc"} << 1 << "comDoOnce" << badCrc << 43 << "-5.25" << "1"
        << LampColour::Green;
    QTest::newRow("exception, single read: 5 bytes never reach 43")
        << QStringList{"--fault", "exception"} << 1 << "comDoOnce" << Sealed(QByteArray::fromHex("018304")) << 43
        << "0" << "1" << LampColour::Yellow;
    QTest::newRow("stray, single read: byte count 01 decodes nothing")
        << QStringList{"--fault", "stray"} << 1 << "comDoOnce" << stray + read << 43 << "0" << "1"
        << LampColour::Green;
    QTest::newRow("other-station, single read: decoded all the same")
        << QStringList{"--fault", "other-station"} << 1 << "comDoOnce" << otherStation << 43 << "-5.25" << "1"
        << LampColour::Green;

    const QByteArray found = ReadReply(9, 0, 1);
    QByteArray foundBadCrc = found;
    foundBadCrc[foundBadCrc.size() - 1] = char(foundBadCrc.back() ^ 0x5A);
    QByteArray foundElsewhere = found;
    foundElsewhere[0] = 10;
    foundElsewhere = Resealed(foundElsewhere);
    const QByteArray failure = Sealed(QByteArray::fromHex("098304"));

    QTest::newRow("silence, address read: green lamp of the send stays")
        << QStringList{"--fault", "silence"} << 9 << "cmdReadAdd" << QByteArray() << 6 << "0" << "1"
        << LampColour::Green;
    QTest::newRow("split, address read: taken at six bytes")
        << QStringList{"--fault", "split", "--split-bytes", "3", "--split-gap-ms", "50"} << 9 << "cmdReadAdd"
        << found << 6 << "0" << "9" << LampColour::Green;
    QTest::newRow("bad-crc, address read: believed")
        << QStringList{"--fault", "bad-crc"} << 9 << "cmdReadAdd" << foundBadCrc << 6 << "0" << "9"
        << LampColour::Green;
    QTest::newRow("exception, address read: 5 bytes never reach 6")
        << QStringList{"--fault", "exception"} << 9 << "cmdReadAdd" << failure << 6 << "0" << "1"
        << LampColour::Green;
    QTest::newRow("stray, address read: the noise byte is taken as the address")
        << QStringList{"--fault", "stray"} << 9 << "cmdReadAdd" << stray + found << 6 << "0" << "255"
        << LampColour::Green;
    QTest::newRow("other-station, address read: believed")
        << QStringList{"--fault", "other-station"} << 9 << "cmdReadAdd" << foundElsewhere << 6 << "0" << "10"
        << LampColour::Green;
    QTest::newRow("exception and stray, address read: noise lifts the exception over six")
        << QStringList{"--fault", "exception,stray"} << 9 << "cmdReadAdd" << stray + failure << 6 << "0" << "255"
        << LampColour::Green;
}

void TestToolAgainstSimulator::boardFaults()
{
    QFETCH(QStringList, fault);
    QFETCH(int, station);
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    QFETCH(int, threshold);
    QFETCH(QString, value0);
    QFETCH(QString, address);
    QFETCH(LampColour, lamp);
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing", "--address", QString::number(station)} + fault);
    QVERIFY(tool.start());

    tool.click(button);
    // The simulator logs its decision before the first byte of an answer goes out.
    QVERIFY(tool.waitForSimLog(sent.isEmpty() ? "(silence fault: not taken)" : "->"));
    const bool event = sent.size() >= threshold;
    if (event)
        QVERIFY(tool.waitForEvents(2));
    // Every byte the board sent was either taken by the one event or still waits below the threshold.
    QTRY_COMPARE(tool.ui().txtState->toPlainText().size() / 3 + tool.comm.InBufferCount(), int(sent.size()));
    QCOMPARE(tool.ui().lblErrCounter->text(), QString(event ? "2" : "1"));

    const QString echo = tool.ui().txtState->toPlainText();
    if (event)
        QVERIFY2(echo.size() >= threshold * 3 && Spaced(sent).startsWith(echo), qPrintable(echo));
    else
        QCOMPARE(echo, QString());
    QCOMPARE(tool.ui().txtValue[0]->text(), value0);
    QCOMPARE(tool.ui().txtSetID[0]->text(), address);
    QCOMPARE(tool.ui().txtStationID->text(), address);
    QCOMPARE(tool.window->lampShown(), lamp);
    QVERIFY(tool.messages.isEmpty());
}

void TestToolAgainstSimulator::nextRequestRecovers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("pending"); // bytes of the first answer left below the threshold
    QTest::newRow("silence") << "silence" << 0;
    QTest::newRow("exception") << "exception" << 5;
}

void TestToolAgainstSimulator::nextRequestRecovers()
{
    QFETCH(QString, fault);
    QFETCH(int, pending);
    ToolOnSim tool(kStillBoard + QStringList{"--no-pacing", "--fault", fault, "--fault-count", "1"});
    QVERIFY(tool.start());

    tool.click("comDoOnce");
    QVERIFY(tool.waitForSimLog("<- 01 03 00 00 00 13 04 07"));
    QTRY_COMPARE(tool.comm.InBufferCount(), pending);
    QCOMPARE(tool.window->lampShown(), LampColour::Yellow);

    // Nothing timed out or was retried; the user asks again, and the stale bytes are not joined to the answer.
    tool.click("comDoOnce");
    QVERIFY(tool.waitForEvents(2));
    QCOMPARE(tool.ui().txtState->toPlainText(), Spaced(ReadReply(1, 0, 19)));
    QCOMPARE(Grid(tool), kGrid);
    QCOMPARE(tool.ui().lblCounter->text(), QString("3"));
    QCOMPARE(tool.window->lampShown(), LampColour::Green);
}

void TestToolAgainstSimulator::pollingFollowsDriftingBoard()
{
    // A board whose readings move every 10 ms, on a line paced at 9600 baud: one exchange of 19 registers
    // takes about 60 ms, well inside the polling interval.
    ToolOnSim tool({"--drift-interval-ms", "10", "--co2-start", "650"});
    QVERIFY(tool.start());
    tool.ui().txtTimerSet->setText("200");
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
    QTest::qWait(400); // the last reply may still be on its way
    const QString stoppedAt = tool.ui().lblCounter->text();
    QTest::qWait(600);
    QCOMPARE(tool.ui().lblCounter->text(), stoppedAt);
    QVERIFY(tool.messages.isEmpty());
}

QTEST_MAIN(TestToolAgainstSimulator)
#include "tst_tool_sim_e2e.moc"
