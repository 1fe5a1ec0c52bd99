// The exchange engine alone: events with their times in (a request handed over, bytes that came, the
// time), verdicts out (how the exchange ended, what was set aside, what the receive box shows, how many
// receive events count, when the line is free). No port, no clock: every row is a script.

#include "SealedFrame.h"
#include "protocol/ExchangeEngine.h"
#include "protocol/ModbusTcp.h"

#include <QtTest>

using namespace km;
using namespace std::chrono;

namespace {

QByteArray Hex(const QString& text) { return QByteArray::fromHex(text.toLatin1()); }

QByteArray Of(const RequestFrame& frame) { return QByteArray(reinterpret_cast<const char*>(frame.data()), 8); }

QByteArray Shown(const ExchangeEngine& engine)
{
    return QByteArray(reinterpret_cast<const char*>(engine.shown().data()), qsizetype(engine.shown().size()));
}

RequestFrame Request(const QString& kind)
{
    if (kind == "read")
        return CompleteFrame(MeasurementReadHeader(1, 3, 0, 2));
    if (kind == "write")
        return CompleteFrame(ParameterWriteHeader(1, 0, 0x0096));
    if (kind == "query")
        return CompleteFrame(AddressReadHeader());
    return CompleteFrame(AddressChangeHeader(1, 5)); // "change"
}

LineFacts Line(const QString& name)
{
    LineFacts facts;
    if (name.startsWith("serial")) // "serial 9600": a wire whose rate is known
        facts.wireBaud = name.section(' ', 1).toInt();
    else if (name == "converter")
        facts.framing = Framing::RtuConverter;
    else if (name == "tcp")
        facts.framing = Framing::ModbusTcp;
    return facts; // "pty": no wire time
}

// The answer to the read of two registers from station 1; `first` is its first register.
QByteArray ReadAnswer(int first = 0x09E6)
{
    return Sealed(QByteArray::fromHex("010304") + char(first >> 8) + char(first & 0xFF) + QByteArray::fromHex("198F"));
}

// Plays a script: "read", "write", "query", "change" hand a request over once the line is free (at the
// end of the previous request's gap or hold); "12: HEX" brings bytes 12 ms after the hand-over ("A"
// stands for the read's answer, "R" for the request itself; Modbus TCP: "A" is the answer's ADU); "tick
// 600" tells the time 600 ms after the hand-over; "learn echo" reads once on an echoing line first.
struct Player {
    ExchangeEngine engine;
    microseconds handedAt{0};
    microseconds now{0};
    QStringList findings;
    int events = 0;
    std::uint16_t transaction = 0;
    QByteArray request;

    explicit Player(const LineFacts& facts) { engine.setLine(facts); }

    void untilFree()
    {
        for (int i = 0; i < 10 && !engine.isFree(); ++i) {
            now += seconds(2);
            engine.tick(now);
        }
    }
    void take(const ExchangeEngine::Step& step)
    {
        events += step.countsEvent ? 1 : 0;
        for (const Finding& f : step.findings)
            findings << QString::fromLatin1(HeardWord(f.heard));
    }
    QByteArray expand(const QString& hex) const
    {
        QByteArray bytes;
        for (const QString& part : hex.split(' ', Qt::SkipEmptyParts)) {
            if (part == "A" && engine.line().framing == Framing::ModbusTcp) {
                const QByteArray rtu = ReadAnswer();
                bytes += QByteArray(1, char(transaction >> 8)) + char(transaction & 0xFF) + Hex("000000") +
                         char(rtu.size() - 2) + rtu.left(rtu.size() - 2);
            } else if (part == "A") {
                bytes += ReadAnswer();
            } else if (part == "R") {
                bytes += request;
            } else {
                bytes += Hex(part);
            }
        }
        return bytes;
    }
    void play(const QString& event)
    {
        if (event == "learn echo") {
            play("read");
            play("0: R A");
            return;
        }
        if (event == "read" || event == "write" || event == "query" || event == "change") {
            untilFree();
            now += milliseconds(1);
            handedAt = now;
            const RequestFrame frame = Request(event);
            request = Of(frame);
            engine.handOver(frame, ReplyTo(frame), {9600, milliseconds(100)}, now);
            engine.handedOver(now);
            transaction = engine.line().framing == Framing::ModbusTcp ? std::uint16_t(transaction + 1) : 0;
            findings.clear();
            events = 0;
            return;
        }
        if (event.startsWith("tick ")) {
            now = handedAt + microseconds(qint64(event.mid(5).toDouble() * 1000));
            take(engine.tick(now));
            return;
        }
        const double at = event.section(':', 0, 0).toDouble();
        now = handedAt + microseconds(qint64(at * 1000));
        const QByteArray bytes = expand(event.section(':', 1));
        take(engine.bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), now));
    }
    QString outcome() const
    {
        const Outcome& o = engine.outcome();
        QString text = QString::fromLatin1(HeardWord(o.heard)) + ' ' +
                       QString::fromStdString(StatusWord(o.verdict, o.reply.size()));
        if (o.echoed)
            text += " echoed";
        if (o.onlyCopy)
            text += " only-copy";
        if (o.lateAfter)
            text += o.lateIsAnswer ? " late-answer" : " late-noise";
        return text;
    }
};

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void lineIsFreeAfterGapOrHold_data();
    void lineIsFreeAfterGapOrHold();
    void echoIsLearntAndUnlearnt();
    void wakeIsWhatIsWorthIt_data();
    void wakeIsWhatIsWorthIt();
    void sweepGoesOnAfterASilentMiss_data();
    void sweepGoesOnAfterASilentMiss();
    void shownAndCountedOnce();
    void lateAnswerOfAGivenUpHoldIsNoAnswer();
    void modbusTcpCodec_data();
    void modbusTcpCodec();
};

void TestEngine::rules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("outcome");  // heard, status, then echoed, only-copy, late-answer, late-noise
    QTest::addColumn<QString>("findings"); // what was set aside, dropped or learnt on the way

    using L = QStringList;
    // The deadline of the read of two registers at 9600 baud with a 100 ms allowance: 17 characters and
    // two silences on the wire and the allowance, 125.0 ms; a write's, 124.0 ms.
    QTest::newRow("pty: the answer") << "pty" << L{"read", "5: A"} << "answer ok" << "";
    QTest::newRow("pty: the answer in pieces") << "pty" << L{"read", "5: 010304", "9: 09E6198F526C"} << "answer ok" << "";
    QTest::newRow("pty: silence") << "pty" << L{"read", "tick 126"} << "timeout timeout" << "";
    QTest::newRow("pty: torn at the deadline") << "pty" << L{"read", "5: 010304", "tick 126"} << "torn torn" << "";
    QTest::newRow("pty: bad CRC") << "pty" << L{"read", "5: 01030409E6198F526D"} << "bad bad-crc" << "";
    QTest::newRow("pty: another station") << "pty" << L{"read", "5: " + QString::fromLatin1(Sealed("02030409E6198F").toHex())}
                                          << "bad wrong-station" << "";
    QTest::newRow("pty: the board refuses") << "pty" << L{"read", "5: 01830440F3"} << "answer exception 4" << "";
    QTest::newRow("pty: late, within the hold") << "pty" << L{"read", "tick 126", "150: A", "tick 260"}
                                                << "timeout timeout late-answer" << "";
    QTest::newRow("pty: noise after the deadline") << "pty" << L{"read", "tick 126", "150: FF00", "tick 260"}
                                                   << "timeout timeout late-noise" << "";
    QTest::newRow("pty: the adapter's echo, then the answer") << "pty" << L{"read", "0: R", "6: A"}
                                                              << "answer ok echoed" << "echo";
    QTest::newRow("address query: any station") << "pty" << L{"query", "5: " + QString::fromLatin1(Sealed("0C0302000C").toHex())}
                                                 << "answer ok" << "";
    QTest::newRow("address change: from the new address") << "pty" << L{"change", "5: " + QString::fromLatin1(Sealed("05060B000005").toHex())}
                                                          << "answer ok only-copy" << "";
    // A write's answer is the request itself: on a line whose echo is not known one copy is taken, but
    // never as a write known to be taken; on a line that echoes one copy is the adapter's.
    QTest::newRow("write, echo not known: one copy") << "pty" << L{"write", "5: R"} << "answer ok only-copy" << "";
    QTest::newRow("write, echo not known: two copies at once") << "pty" << L{"write", "5: R R"}
                                                               << "answer ok echoed" << "echo";
    QTest::newRow("write on an echoing line: only the echo") << "pty" << L{"learn echo", "write", "0: R", "tick 130"}
                                                             << "timeout timeout echoed only-copy" << "echo";
    QTest::newRow("write on an echoing line: echo and answer") << "pty" << L{"learn echo", "write", "0: R", "8: R"}
                                                               << "answer ok echoed" << "echo";
    QTest::newRow("write answered for another value") << "pty" << L{"write", "5: " + QString::fromLatin1(Sealed("01060A000097").toHex())}
                                                      << "bad wrong-echo" << "";
    // 8 + 9 bytes take 17.7 ms at 9600 baud: a whole frame sooner is an earlier request's.
    QTest::newRow("serial: too soon, dropped; the answer") << "serial 9600" << L{"read", "2: A", "20: A"}
                                                           << "answer ok" << "too soon";
    QTest::newRow("serial: in time") << "serial 9600" << L{"read", "20: A"} << "answer ok" << "";
    // Through a converter 8 + 9 bytes take 4.4 ms at the fastest rate, 38400.
    QTest::newRow("converter: early and alone: the answer, faster than a wire")
        << "converter" << L{"read", "1: A", "tick 126"} << "answer ok" << "too soon, learnt";
    QTest::newRow("converter: early, then the answer") << "converter" << L{"read", "1: A", "30: A", "tick 200"}
                                                       << "answer ok" << "too soon, too soon";
    QTest::newRow("converter: the answer, quiet after it") << "converter" << L{"read", "30: A", "tick 70"}
                                                           << "answer ok" << "";
    QTest::newRow("converter: another frame right behind the answer")
        << "converter" << L{"read", "30: A", "33: A"} << "out of step out-of-step late-noise" << "";
    QTest::newRow("converter: the answer twice at once") << "converter" << L{"read", "30: A A"}
                                                         << "out of step out-of-step late-noise" << "";
    QTest::newRow("tcp: the answer") << "tcp" << L{"read", "5: A"} << "answer ok" << "";
    QTest::newRow("tcp: junk behind the answer") << "tcp" << L{"read", "5: A 41424344454647"} << "answer ok"
                                                 << "stray";
    QTest::newRow("tcp: junk before the answer") << "tcp" << L{"read", "5: 5657 58595A", "7: A"} << "answer ok"
                                                 << "stray";
    QTest::newRow("tcp: another unit, then the answer")
        << "tcp" << L{"read", "5: 00010000000702030409E6198F", "7: A"} << "answer ok" << "stray";
    QTest::newRow("tcp: silence, then the answer late") << "tcp" << L{"read", "tick 126", "150: A"}
                                                        << "timeout timeout late-answer" << "late";
}

void TestEngine::rules()
{
    QFETCH(QString, line);
    QFETCH(QStringList, events);
    QFETCH(QString, outcome);
    QFETCH(QString, findings);
    Player player(Line(line));
    for (const QString& event : events)
        player.play(event);
    QCOMPARE(player.outcome(), outcome);
    QCOMPARE(player.findings.join(", "), findings);
}

void TestEngine::lineIsFreeAfterGapOrHold_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<double>("busyAt"); // the line still held then, in ms after the hand-over
    QTest::addColumn<double>("freeAt"); // and free then
    using L = QStringList;
    // 3.5 characters at 9600 baud: 3.6 ms after the answer.
    QTest::newRow("the gap after an answer") << L{"read", "5: A"} << 8.5 << 8.7;
    // The hold: silent for the allowance (100 ms) after the deadline, again after every late byte.
    QTest::newRow("the hold after a missed deadline") << L{"read", "tick 126"} << 225.0 << 226.5;
    QTest::newRow("a late byte holds it on") << L{"read", "tick 126", "200: FF"} << 299.0 << 300.5;
    QTest::newRow("the hold after a bad frame") << L{"read", "5: 01030409E6198F526D"} << 104.0 << 105.5;
}

void TestEngine::lineIsFreeAfterGapOrHold()
{
    QFETCH(QStringList, events);
    QFETCH(double, busyAt);
    QFETCH(double, freeAt);
    Player player(Line("pty"));
    for (const QString& event : events)
        player.play(event);
    player.play(QStringLiteral("tick %1").arg(busyAt));
    QVERIFY(!player.engine.isFree());
    QVERIFY(player.engine.nextWake().has_value());
    player.play(QStringLiteral("tick %1").arg(freeAt));
    QVERIFY(player.engine.isFree());
}

void TestEngine::sweepGoesOnAfterASilentMiss_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("during"); // what came during the miss's hold ("": nothing)
    QTest::addColumn<int>("next");       // the station the next probe goes to
    QTest::addColumn<bool>("goes");      // it may go before the hold is over
    QTest::newRow("silent, another station") << "pty" << "" << 2 << true;
    QTest::newRow("silent, the same station") << "pty" << "" << 1 << false;
    QTest::newRow("bytes came: the hold is waited out") << "pty" << "FF" << 2 << false;
    QTest::newRow("Modbus TCP, silent, the same station") << "tcp" << "" << 1 << true;
}

void TestEngine::sweepGoesOnAfterASilentMiss()
{
    QFETCH(QString, line);
    QFETCH(QString, during);
    QFETCH(int, next);
    QFETCH(bool, goes);
    Player player(Line(line));
    player.play("read");
    player.play("tick 126");
    if (!during.isEmpty())
        player.play("130: " + during);
    QVERIFY(player.engine.holding());
    const RequestFrame probe = CompleteFrame(MeasurementReadHeader(std::uint8_t(next), 3, 0, 2));
    QCOMPARE(player.engine.mayHandOver(probe, 9600), goes);
    QVERIFY(!player.engine.mayHandOver(probe, 9600) || goes);
}

void TestEngine::wakeIsWhatIsWorthIt_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("exceptionsEarly");
    QTest::addColumn<int>("want"); // bytes before the next wake
    using L = QStringList;
    QTest::newRow("the whole answer: one wake a reply") << L{"read"} << false << 9;
    QTest::newRow("early for an exception") << L{"read"} << true << 5;
    // 01 03 may still begin the adapter's echo of the read: the next wake when the echo would be whole.
    QTest::newRow("two bytes that may be the echo") << L{"read", "1: 0103"} << false << 6;
    QTest::newRow("the rest of the answer") << L{"read", "1: 010304"} << false << 6;
    QTest::newRow("an echoing line: the echo and the answer") << L{"learn echo", "read"} << false << 17;
    QTest::newRow("held: every byte") << L{"read", "tick 126"} << false << 1;
    QTest::newRow("free: none of the exchange's") << L{"read", "5: A", "tick 20"} << false << 0;
}

void TestEngine::wakeIsWhatIsWorthIt()
{
    QFETCH(QStringList, events);
    QFETCH(bool, exceptionsEarly);
    QFETCH(int, want);
    Player player(Line("pty"));
    for (const QString& event : events)
        player.play(event);
    QCOMPARE(player.engine.wantBytes(exceptionsEarly), want);
}

void TestEngine::echoIsLearntAndUnlearnt()
{
    Player player(Line("pty"));
    QCOMPARE(player.engine.model().echo(), LineModel::Echo::Unknown);
    player.play("read");
    player.play("0: R");
    // The echo alone tells that the adapter echoes, answered or not.
    QCOMPARE(player.engine.model().echo(), LineModel::Echo::Echoes);
    player.play("tick 126");
    player.play("read");
    player.play("5: A"); // the echo stopped: a read answered without it
    QVERIFY(player.engine.outcome().ok());
    QCOMPARE(player.engine.model().echo(), LineModel::Echo::Silent);
    // Now a write's one copy is the board's answer.
    player.play("write");
    player.play("5: R");
    QCOMPARE(player.outcome(), QString("answer ok"));
    // A line opened again is a new line.
    player.engine.setLine(Line("pty"));
    QCOMPARE(player.engine.model().echo(), LineModel::Echo::Unknown);
}

void TestEngine::lateAnswerOfAGivenUpHoldIsNoAnswer()
{
    // A sweep's probe to station 2 went while station 1's silent miss was held: station 1's answer, come
    // at last, is seen as late (its station is there), and station 2's own answer is still taken.
    Player player(Line("pty"));
    player.play("read");
    player.play("tick 126");
    const RequestFrame probe = CompleteFrame(MeasurementReadHeader(2, 3, 0, 2));
    QVERIFY(player.engine.mayHandOver(probe, 9600));
    player.engine.handOver(probe, ReplyTo(probe), {9600, milliseconds(100)}, player.now);
    player.engine.handedOver(player.now);
    player.handedAt = player.now;
    player.findings.clear();
    player.play("5: A");
    QCOMPARE(player.findings, QStringList{"late"});
    QVERIFY(player.engine.outstanding());
    player.play("10: " + QString::fromLatin1(Sealed("020304000A000B").toHex()));
    QCOMPARE(player.outcome(), QString("answer ok"));
}

void TestEngine::shownAndCountedOnce()
{
    // On an echoing line: the echo, then the answer, one receive event; a late reply in pieces, after the
    // next request's deadline, shown whole behind what came and counted once, also past the hold's bound.
    Player player(Line("pty"));
    player.play("learn echo");
    player.play("read");
    player.play("0: R");
    player.play("6: A");
    QCOMPARE(player.events, 1);
    QCOMPARE(Shown(player.engine), Of(Request("read")) + ReadAnswer());

    player.play("read");
    player.play("0: R");
    player.play("tick 126");
    QCOMPARE(player.engine.outcome().heard, Heard::Timeout);
    // The hold's bound: the allowance and the deadline after the deadline, 351 ms. Pieces keep coming.
    for (int t = 150; t <= 450; t += 50) {
        player.play(QStringLiteral("%1: FF").arg(t));
        if (t == 350)
            player.play("tick 352"); // the bound passes between two pieces, as the timer tells it
    }
    QCOMPARE(player.events, 2); // the echo's exchange, then the late bytes: once
    QCOMPARE(Shown(player.engine), Of(Request("read")) + QByteArray(7, '\xFF'));
}

void TestEngine::modbusTcpCodec_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("pieces"); // "adu HEX" or "junk HEX", in order
    const QByteArray answer = Hex("00010000000701030401020304");
    QTest::newRow("the answer") << answer << QStringList{"adu " + QString::fromLatin1(answer.toHex())};
    QTest::newRow("junk behind") << answer + Hex("DC44FF") << QStringList{"adu " + QString::fromLatin1(answer.toHex()), "junk dc44ff"};
    QTest::newRow("junk before") << Hex("4142") + answer << QStringList{"junk 4142", "adu " + QString::fromLatin1(answer.toHex())};
    QTest::newRow("a header of another length") << Hex("000100000009") << QStringList{"junk 000100000009"};
    QTest::newRow("the exception") << Hex("000100000003018302") << QStringList{"adu 000100000003018302"};
    QTest::newRow("a header not yet whole waits") << Hex("00010000") << QStringList{};
}

void TestEngine::modbusTcpCodec()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, pieces);
    mbap::StreamCutter cutter;
    cutter.sent(1, 7); // two registers: unit, function, count, four data bytes
    cutter.append(reinterpret_cast<const std::uint8_t*>(stream.constData()), std::size_t(stream.size()));
    QStringList got;
    mbap::Adu adu;
    Bytes junk;
    std::string why;
    for (;;) {
        const auto piece = cutter.next(adu, junk, why);
        if (piece == mbap::StreamCutter::Piece::None)
            break;
        const Bytes& bytes = piece == mbap::StreamCutter::Piece::Adu ? adu.bytes : junk;
        got << QString::fromLatin1(piece == mbap::StreamCutter::Piece::Adu ? "adu " : "junk ") +
                   QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
    }
    QCOMPARE(got, pieces);
    // Encoding: the station becomes the unit, the CRC is dropped.
    const Bytes encoded = mbap::Encode(CompleteFrame(MeasurementReadHeader(1, 3, 0, 0x13)), 0x0102);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size())).toHex(' '),
             QByteArray("01 02 00 00 00 06 01 03 00 00 00 13"));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
