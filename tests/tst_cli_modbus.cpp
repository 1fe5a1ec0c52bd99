// The real km7420t-cli binary against an independent Modbus RTU slave (libmodbus) on a pseudo-terminal:
// the command decodes every reply exactly as the window's value grid does, writes the bytes the board
// takes and reads them back, and polls one request at a time.

#include "CliRun.h"
#include "ModbusSlave.h"
#include "NumberLocale.h"
#include "Pty.h"
#include "board/BoardMap.h"
#include "protocol/RequestFrame.h"
#include "window/Controls.h"
#include "window/ReplyHandler.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

using Registers = QList<int>;

namespace {

// The libmodbus board on the master side of a pty; the command opens the slave side by its path.
struct Line {
    // Declared before the slave, which takes its descriptor in its initialiser: members are built
    // in declaration order and destroyed in reverse, so the pty outlives the slave.
    PtyPair pty;
    ModbusSlave slave{pty.masterFd(), 1};

    // The slave starts last, once both ends and the binary are known to be there. Tests load
    // registers and set onRequest before this call, so the first request already finds them in
    // place.
    bool start()
    {
        return pty.isValid() && slave.isValid() && !CliRun::programPath().isEmpty() && slave.start();
    }
    // The port option goes last, so arguments must not hold a bare "--", after which it would be
    // taken as a value.
    CliRun cli(QStringList arguments)
    {
        return CliRun::run(arguments + QStringList{QStringLiteral("--port"), pty.slavePath()});
    }
};

// The reply the board gives to the 19-register read holding `registers`.
QByteArray ReplyOf(const Registers& registers)
{
    // Station 1, function 3 and the byte count, which is a single byte: 19 registers give 38.
    std::vector<std::uint8_t> bytes{0x01, 0x03, std::uint8_t(2 * registers.size())};
    for (const int raw : registers) {
        // Modbus sends a register's high byte first: 2534 is 0x09E6 and goes out as 09 E6.
        bytes.push_back(std::uint8_t(raw >> 8));
        bytes.push_back(std::uint8_t(raw & 0xFF));
    }
    std::int32_t low = 0;
    std::uint8_t high = 0;
    // The size passed is the index of the last byte, not the count: 40 for the 3 header and 38
    // data bytes.
    km::Crc16(bytes.data(), std::int16_t(bytes.size() - 1), low, high);
    // The CRC is the exception to the byte order: RTU frames carry its low byte first.
    bytes.push_back(std::uint8_t(low));
    bytes.push_back(high);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The texts the window's value grid shows for that reply.
QStringList WindowTexts(const QByteArray& reply)
{
    // Owns the line edits as their parent and deletes them on return, so the texts are copied out
    // before that.
    QWidget host;
    Controls ui;
    // The loop variable is a reference to the pointer, so the assignment fills the array in ui.
    // The "?" stays in any box RegisterDisplay does not write, which decodeMatchesWindow checks
    // for.
    for (QLineEdit*& box : ui.txtValue)
        box = new QLineEdit(QStringLiteral("?"), &host);
    RegisterDisplay(ui, reply);
    QStringList texts;
    for (QLineEdit* box : ui.txtValue)
        texts << box->text();
    return texts;
}

Registers Filled(int value)
{
    return Registers(board::kPositions, value);
}

} // namespace

// Qt Test runs initTestCase first, then each test once per row of its _data function. Every run
// builds its own Line, so no register value or request count carries over.
class TestCliModbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodeMatchesWindow_data();
    void decodeMatchesWindow();
    void setReadsBackWhereTheBoardShowsIt_data();
    void setReadsBackWhereTheBoardShowsIt();
    void watchPollsOneRequestAtATime();
};

void TestCliModbus::initTestCase()
{
    // A failure here keeps Qt Test from running any of the test functions.
    if (CliRun::programPath().isEmpty())
        QFAIL("km7420t-cli was not built");
    // The command always writes "." as the decimal separator; so does the window in this locale.
    UseNumberLocale(QStringLiteral("C"));
}

void TestCliModbus::decodeMatchesWindow_data()
{
    QTest::addColumn<Registers>("registers");

    QTest::newRow("a board in service")
        << Registers{2534, 6543, 450,   1850, 0,   150, 65486, 12345, 100, 2352,
                     4095, 9600, 10000, 0,    609, 400, 2000,  0,     5000};
    // The command's own refusal message calls 0xFFFF the board's "no value", read back as 0; the
    // next row takes the value just below it.
    QTest::newRow("0xFFFF everywhere") << Filled(0xFFFF);
    QTest::newRow("0xFFFE everywhere") << Filled(0xFFFE);
    QTest::newRow("zero everywhere") << Filled(0);
    // The first three positions are tried at 20000 and the others at 32768. With the row after it,
    // one higher throughout, this shows up a decoder that switches sign one step early or late.
    QTest::newRow("at the sign thresholds")
        << Registers{20000, 20000, 20000, 32768, 32768, 32768, 32768, 32768, 32768, 32768,
                     32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768};
    QTest::newRow("one above") << Registers{20001, 20001, 20001, 32769, 32769, 32769, 32769,
                                            32769, 32769, 32769, 32769, 32769, 32769, 32769,
                                            32769, 32769, 32769, 32769, 32769};
    // As 16-bit two's complement, 65534 is -2, 65486 is -50 and 65386 is -150.
    QTest::newRow("small negatives") << Registers{65000, 65534, 65000, 65486, 65386, 65386, 65486,
                                                  65534, 65534, 1,     10,    2400,  1,     65534,
                                                  4095,  0,     65534, 1,     9999};
}

void TestCliModbus::decodeMatchesWindow()
{
    QFETCH(Registers, registers);
    Line line;
    for (int k = 0; k < registers.size(); ++k)
        line.slave.setHoldingRegister(k, std::uint16_t(registers[k]));
    QVERIFY(line.start());
    // Decoded in this process from the same raw values, without the pty; all three output formats
    // are held against it.
    const QStringList window = WindowTexts(ReplyOf(registers));

    const CliRun csv = line.cli({QStringLiteral("read"), QStringLiteral("--format"), QStringLiteral("csv")});
    const CliRun json =
        line.cli({QStringLiteral("read"), QStringLiteral("--format"), QStringLiteral("json")});
    const CliRun table = line.cli({QStringLiteral("read")});
    for (const CliRun* run : {&csv, &json, &table})
        QVERIFY2(run->exitCode == 0, qPrintable(run->describe()));

    // The CSV starts with a header line, dropped here; the table has none.
    const QStringList csvRows = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    const QStringList tableRows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A mismatch returns from the test, so the loop below can index the rows by position.
    QCOMPARE(csvRows.size(), board::kPositions);
    QCOMPARE(tableRows.size(), board::kPositions);
    for (int k = 0; k < board::kPositions; ++k) {
        const QString key = QString::fromUtf8(board::Positions()[std::size_t(k)].key);
        const QString context = QStringLiteral("%1 raw %2").arg(key).arg(registers[k]);
        QVERIFY2(window[k] != QLatin1String("?"), qPrintable(context));
        QCOMPARE(csvRows[k].section(QLatin1Char(','), 2, 2), window[k]);
        // value(2) gives an empty string for a row that is too short, so the comparison fails
        // instead of reading out of range.
        QCOMPARE(tableRows[k].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(2), window[k]);
        // The number is taken as text up to the comma, because a JSON parser would drop trailing
        // zeros that the window shows.
        const QRegularExpressionMatch member =
            QRegularExpression(QStringLiteral("\"%1\": \\{\"value\": ([^,]+),").arg(key)).match(json.out);
        QVERIFY2(member.hasMatch(), qPrintable(context));
        QCOMPARE(member.captured(1), window[k]);
    }
}

void TestCliModbus::setReadsBackWhereTheBoardShowsIt_data()
{
    QTest::addColumn<bool>("showsWrites"); // the board shows parameter k in register k + 5
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("stored"); // in register 0x0A00 + k
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // -1.49 is -149 hundredths, stored as 65536 - 149 = 65387.
    QTest::newRow("shown") << true << "temperature-offset"
                           << "-1.49" << 65387 << 0 << "temperature-offset -1.49\n"
                           << "";
    QTest::newRow("coefficient shown") << true << "soil-coefficient"
                                       << "0.5528" << 5528 << 0 << "soil-coefficient 0.5528\n"
                                       << "";
    // Register 5 keeps its preloaded 5 + 2 = 7, shown as 0.07, so the read-back contradicts the
    // write and the command exits with 1.
    QTest::newRow("not shown")
        << false << "temperature-offset"
        << "1.5" << 150 << 1 << "temperature-offset 0.07\n"
        << "the board shows temperature-offset = 0.07 (register 5 holds 7), not the 1.50 "
           "written (150)";
}

void TestCliModbus::setReadsBackWhereTheBoardShowsIt()
{
    QFETCH(bool, showsWrites);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, stored);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Line line;
    // Each position gets a different value, so a read-back from the wrong register cannot pass for
    // the right one.
    for (int k = 0; k < board::kPositions; ++k)
        line.slave.setHoldingRegister(k, std::uint16_t(k + 2));
    if (showsWrites)
        line.slave.onRequest = [](int, std::uint16_t* registers) {
            // Repeated on every request, so a written parameter has reached its display register
            // by the time the read-back is answered.
            for (int k = 0; k < board::kParameterRows; ++k)
                registers[k + board::kParameterPositionOffset] = registers[0x0A00 + k];
        };
    QVERIFY(line.start());
    const CliRun run = line.cli({QStringLiteral("set"), key, value});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
    QCOMPARE(run.out, out);
    QVERIFY2(run.err.contains(err), qPrintable(run.describe()));
    // The key must be a known parameter, since the lookup result is dereferenced unchecked. For
    // temperature-offset k is 0: stored in 0x0A00, shown in register 5.
    QCOMPARE(int(line.slave.holdingRegister(0x0A00 + *board::ParameterByKey(key))), stored);
    QCOMPARE(line.slave.requestsServed(), 3); // the read that tells the echo, the write and the read-back
}

void TestCliModbus::watchPollsOneRequestAtATime()
{
    // Each request gets a temperature of its own: 20.01, 20.02, ... A second request on the line before
    // the first was answered would make libmodbus drop a frame, and the log would skip a value.
    Line line;
    // n counts from 1 and the hook runs before the reply is built, so the first poll reads 2001,
    // or 20.01.
    line.slave.onRequest = [](int n, std::uint16_t* registers) { registers[0] = std::uint16_t(2000 + n); };
    QVERIFY(line.start());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const CliRun run = line.cli({QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"),
                                 QStringLiteral("--count"), QStringLiteral("25"), QStringLiteral("--csv"),
                                 csv, QStringLiteral("--baud"), QStringLiteral("38400")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    QCOMPARE(rows.size(), 25);
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(QLatin1Char(','));
        QCOMPARE(fields.last(), QStringLiteral("ok"));
        // Padded to two digits: row 0 expects 20.01 and row 24 expects 20.25.
        QCOMPARE(fields[1], QStringLiteral("20.%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    }
    // A repeated request would raise this count even if the log still held 25 good rows.
    QCOMPARE(line.slave.requestsServed(), 25);
}

// WindowTexts creates widgets, which need the QApplication this macro sets up; the guiless variant
// would not do.
QTEST_MAIN(TestCliModbus)
#include "tst_cli_modbus.moc"
