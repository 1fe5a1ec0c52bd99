// km7420t-sim against an independent master: libmodbus's own RTU client, and raw bytes on the line
// where the board departs from standard Modbus or misbehaves on purpose.

#include "CliRun.h"
#include "SealedFrame.h"
#include "SimBoard.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <modbus.h>

#include "protocol/RequestFrame.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

QString simulatorPath()
{
    return QFileInfo(QCoreApplication::applicationDirPath() + "/../sim/km7420t-sim").absoluteFilePath();
}

// One simulator process, stopped by its handle when the test ends.
class Simulator
{
public:
    ~Simulator() { stop(); }

    // Starts it and waits for the line naming the path it serves ("PTY /dev/pts/N" or "DEVICE <path>").
    // With --verbose its log of frames is kept (it follows that line on the same channel) for waitForLog.
    bool start(const QStringList& arguments)
    {
        m_process.setProgram(simulatorPath());
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(arguments.contains("--verbose") ? QProcess::MergedChannels
                                                                        : QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 10000)
            m_process.waitForReadyRead(100);
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        if (words.size() != 2)
            return false;
        m_kind = QString::fromLatin1(words[0]);
        m_path = QString::fromLatin1(words[1]);
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until the log holds `text` `count` times: the board has taken a frame and decided what to do
    // with it. When it ignored the frame, it sends nothing for it afterwards, so a short quiet then shows
    // no answer.
    bool waitForLog(const QByteArray& text, int count = 1, int timeoutMs = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        m_log += m_process.readAll();
        while (m_log.count(text) < count && waited.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(20);
            m_log += m_process.readAll();
        }
        return m_log.count(text) >= count;
    }

    QProcess& process() { return m_process; }
    QString kind() const { return m_kind; }
    QString path() const { return m_path; }

private:
    QProcess m_process;
    QString m_kind;
    QString m_path;
    QByteArray m_log;
};

using ModbusContext = std::unique_ptr<modbus_t, void (*)(modbus_t*)>;

void closeContext(modbus_t* ctx)
{
    modbus_close(ctx);
    modbus_free(ctx);
}

// libmodbus's RTU master on the simulator's pseudo-terminal. Answers are awaited generously (the
// machine may be loaded); where silence is the expected outcome, readGoesUnanswered waits on the board's
// log instead.
ModbusContext connectMaster(const QString& path, int station, int responseMs = 3000, int baud = 9600)
{
    ModbusContext ctx(modbus_new_rtu(path.toLocal8Bit().constData(), baud, 'N', 8, 1), closeContext);
    if (!ctx || modbus_connect(ctx.get()) != 0)
        return ModbusContext(nullptr, closeContext);
    modbus_set_slave(ctx.get(), station);
    modbus_set_response_timeout(ctx.get(), responseMs / 1000, (responseMs % 1000) * 1000);
    return ctx;
}

// A raw terminal on the line, for frames libmodbus will not send or judge the way this board needs.
class RawLine
{
public:
    explicit RawLine(const QString& path) : m_fd(open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY)) { raw(); }
    explicit RawLine(int fd) : m_fd(fd) { raw(); }
    ~RawLine()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // The line speed this end sets, as a master does; the simulator sees it on its side of the pty.
    void setSpeed(int baud)
    {
        const speed_t speed = baud == 2400 ? B2400 : baud == 4800 ? B4800 : baud == 19200 ? B19200
                              : baud == 38400 ? B38400 : B9600;
        termios tio{};
        QVERIFY(tcgetattr(m_fd, &tio) == 0);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        QVERIFY(tcsetattr(m_fd, TCSANOW, &tio) == 0);
    }

    struct Chunk {
        double atMs; // since the collection began
        Bytes bytes;
    };
    // The bytes of the chunks in one run.
    static Bytes joined(const std::vector<Chunk>& chunks)
    {
        Bytes all;
        for (const Chunk& chunk : chunks)
            all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
        return all;
    }
    // As collect below, with the time each read returned.
    std::vector<Chunk> collectTimed(std::size_t expected, int quietMs)
    {
        QElapsedTimer since;
        since.start();
        std::vector<Chunk> chunks;
        std::size_t total = 0;
        pollfd p{m_fd, POLLIN, 0};
        while (total < expected && poll(&p, 1, quietMs) > 0) {
            std::uint8_t buffer[512];
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            chunks.push_back({since.nsecsElapsed() / 1e6, Bytes(buffer, buffer + got)});
            total += std::size_t(got);
        }
        return chunks;
    }

    void send(const Bytes& frame) { QCOMPARE(write(m_fd, frame.data(), frame.size()), ssize_t(frame.size())); }

    // Collects what arrives, one entry per read, until `expected` bytes are in or the line has been
    // quiet for `quietMs`.
    std::vector<Bytes> collect(std::size_t expected, int quietMs)
    {
        std::vector<Bytes> chunks;
        for (Chunk& chunk : collectTimed(expected, quietMs))
            chunks.push_back(std::move(chunk.bytes));
        return chunks;
    }

    // Nothing more arrives within `ms`: the end of a frame on this line.
    bool staysQuiet(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

    Bytes exchange(const Bytes& frame, std::size_t expected, int quietMs = 3000)
    {
        send(frame);
        Bytes all;
        for (const Bytes& chunk : collect(expected, quietMs))
            all.insert(all.end(), chunk.begin(), chunk.end());
        return all;
    }

private:
    void raw()
    {
        termios tio{};
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    int m_fd = -1;
};

Bytes concat(const std::vector<Bytes>& chunks)
{
    Bytes all;
    for (const Bytes& chunk : chunks)
        all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// Requests as they go on the wire, CRC included.
const Bytes ReadTwoFromStation1 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
const Bytes ReadAddressAtStation250 = {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};

Bytes SealedBytes(const char* hex)
{
    const QByteArray frame = Sealed(hex);
    return Bytes(frame.begin(), frame.end());
}

// A client of the simulator behind a converter: a plain TCP connection to its port on 127.0.0.1.
int connectTcp(const QString& url)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(url.section(':', -1).toInt()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// The frame as it crosses the line: unchanged on a pseudo-terminal and through a transparent converter;
// through a Modbus TCP gateway the MBAP header with its transaction id in front of the unit and the PDU,
// the CRC left off.
Bytes OnLine(const QString& line, const Bytes& rtu, int transaction)
{
    if (line != QLatin1String("tcp"))
        return rtu;
    const std::size_t length = rtu.size() - 2;
    Bytes adu = {std::uint8_t(transaction >> 8), std::uint8_t(transaction), 0, 0, std::uint8_t(length >> 8),
                 std::uint8_t(length)};
    adu.insert(adu.end(), rtu.begin(), rtu.end() - 2);
    return adu;
}

// The simulator's options for a line of the tables: its pseudo-terminal, or behind a converter.
QStringList SimLineOptions(const QString& line)
{
    if (line == QLatin1String("pty"))
        return {};
    return {"--" + line, "0"};
}

// The master's end of that line.
std::unique_ptr<RawLine> OpenLine(const QString& line, const QString& path)
{
    return line == QLatin1String("pty") ? std::make_unique<RawLine>(path) : std::make_unique<RawLine>(connectTcp(path));
}

// The wire time of `characters` at `baud` (10 bits a character), in milliseconds.
double WireMs(int characters, int baud) { return characters * 10 * 1000.0 / baud; }

const QStringList Still = {"--no-drift", "--no-pacing"};

// Once the board's log shows it dropped a request, an answer could only be its next write: a short
// quiet on the line after that line proves there is none.
constexpr int QuietAfterDecisionMs = 50;
// The gap between the pieces of a split reply: long enough that each piece is read on its own on a
// loaded machine, well below libmodbus's byte timeout (500 ms).
constexpr int SplitGapMs = 100;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sends libmodbus's read of `count` registers from `first` to a board that must not answer it: the
// simulator's log shows it dropped the request (`decision`, seen `seen` times by then), and libmodbus
// then hears nothing within a short quiet and reports a timeout.
bool readGoesUnanswered(modbus_t* ctx, Simulator& sim, const QByteArray& decision, int first, int count,
                        int seen = 1)
{
    const std::uint8_t request[] = {std::uint8_t(modbus_get_slave(ctx)), 0x03, std::uint8_t(first >> 8),
                                    std::uint8_t(first & 0xFF), std::uint8_t(count >> 8), std::uint8_t(count & 0xFF)};
    if (modbus_send_raw_request(ctx, request, int(sizeof request)) < 0 || !sim.waitForLog(decision, seen))
        return false;
    std::uint32_t seconds = 0, microseconds = 0;
    modbus_get_response_timeout(ctx, &seconds, &microseconds);
    modbus_set_response_timeout(ctx, 0, QuietAfterDecisionMs * 1000);
    std::uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    const bool silent = modbus_receive_confirmation(ctx, reply) == -1 && errno == ETIMEDOUT;
    modbus_set_response_timeout(ctx, seconds, microseconds);
    return silent;
}

} // namespace

Q_DECLARE_METATYPE(Bytes)

class tst_Simulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(simulatorPath()).isExecutable(), qPrintable("not built: " + simulatorPath()));
    }

    // A master at another line speed than the board's is garbage to the board: no answer at all. The
    // same master at the board's speed is answered.
    void answersOnlyAtItsOwnBaudRate_data()
    {
        QTest::addColumn<int>("boardBaud");
        QTest::addColumn<int>("masterBaud");
        QTest::addColumn<bool>("answered");
        QTest::newRow("board 19200, master 9600") << 19200 << 9600 << false;
        QTest::newRow("board 9600, master 2400") << 9600 << 2400 << false;
        QTest::newRow("board 19200, master 19200") << 19200 << 19200 << true;
    }
    void answersOnlyAtItsOwnBaudRate()
    {
        QFETCH(int, boardBaud);
        QFETCH(int, masterBaud);
        QFETCH(bool, answered);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--baud", QString::number(boardBaud)}));
        ModbusContext master = connectMaster(sim.path(), 1, 3000, masterBaud);
        QVERIFY(master);
        std::uint16_t registers[19] = {};
        if (answered)
            QCOMPARE(modbus_read_registers(master.get(), 0, 19, registers), 19);
        else // the board heard the request, and took it for garbage
            QVERIFY(readGoesUnanswered(master.get(), sim, "garbage, ignored", 0, 19));
    }

    // A master that moves its line to another speed while a reply is on its way reads that reply with the
    // wrong bit time: as many bytes of garbage, never a frame.
    void replyReadAtAnotherSpeedIsGarbage()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--fault", "late", "--late-ms", "200"}));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        line.setSpeed(9600);
        line.send(ReadTwoFromStation1);
        QVERIFY(sim.waitForLog("(late fault"));
        line.setSpeed(19200);
        QCOMPARE(concat(line.collect(9, 3000)), Bytes(9, 0x00));
    }

    // --link keeps a name on the line across restarts: each simulator points it at its own pty, and
    // takes it away when it stops.
    void linkFollowsTheSimulator()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString link = folder.filePath("COM1");
        QString firstPty;
        {
            Simulator sim;
            QVERIFY(sim.start(Still + QStringList{"--link", link}));
            firstPty = sim.path();
            QCOMPARE(QFileInfo(link).symLinkTarget(), firstPty);
            ModbusContext master = connectMaster(link, 1);
            QVERIFY(master);
            std::uint16_t value = 0;
            QCOMPARE(modbus_read_registers(master.get(), 11, 1, &value), 1);
            sim.stop();
            QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
        }
        QFile::link("/dev/null", link); // a stale name left by a killed simulator is replaced
        Simulator again;
        QVERIFY(again.start(Still + QStringList{"--link", link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), again.path());
        ModbusContext master = connectMaster(link, 1);
        QVERIFY(master);
        std::uint16_t value = 0;
        QCOMPARE(modbus_read_registers(master.get(), 11, 1, &value), 1);
        QCOMPARE(int(value), 9600);
    }

    void holdsTheBoardRegisterMap_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("expected");
        QTest::newRow("air temperature 21.50") << QStringList{"--temperature-start", "21.5"} << 0 << 2150;
        // Below 0 °C the board keeps two's complement: −5.25 °C is 65536 − 525.
        QTest::newRow("air temperature -5.25") << QStringList{"--temperature-start", "-5.25"} << 0 << 65011;
        QTest::newRow("humidity 45.00") << QStringList{} << 1 << 4500;
        QTest::newRow("co2 650 ppm") << QStringList{} << 2 << 650;
        QTest::newRow("soil probe reading") << QStringList{} << 9 << 2352;
        QTest::newRow("soil probe reading given") << QStringList{"--soil-reading", "400"} << 9 << 400;
        QTest::newRow("baud rate") << QStringList{} << 11 << 9600;
        QTest::newRow("baud rate 19200") << QStringList{"--baud", "19200"} << 11 << 19200;
        QTest::newRow("co2 moisture coefficient 1.0000") << QStringList{} << 12 << 10000;
        QTest::newRow("co2 display maximum") << QStringList{} << 18 << 5000;
    }
    void holdsTheBoardRegisterMap()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, reg);
        QFETCH(int, expected);
        Simulator sim;
        QVERIFY(sim.start(Still + arguments));
        QCOMPARE(sim.kind(), QString("PTY"));
        const int baud = arguments.contains("--baud") ? arguments.value(arguments.indexOf("--baud") + 1).toInt() : 9600;
        ModbusContext master = connectMaster(sim.path(), 1, 3000, baud);
        QVERIFY(master);
        std::uint16_t registers[30] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 19, registers), 19);
        QCOMPARE(int(registers[reg]), expected);
        // The whole block of 30 is readable, and reads the same.
        std::uint16_t block[30] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 30, block), 30);
        QCOMPARE(int(block[reg]), expected);
    }

    void storesParameterWrites_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("value");
        QTest::newRow("air temperature calibration 1.50") << 0 << 150;
        QTest::newRow("humidity calibration -10.00") << 1 << 64536;
        QTest::newRow("soil coefficient 1.2345") << 2 << 12345;
        QTest::newRow("co2 voltage live 9600") << 9 << 9600;
        QTest::newRow("co2 display maximum 65535") << 13 << 65535;
    }
    void storesParameterWrites()
    {
        QFETCH(int, k);
        QFETCH(int, value);
        Simulator sim;
        QVERIFY(sim.start(Still));
        ModbusContext master = connectMaster(sim.path(), 1);
        QVERIFY(master);
        // modbus_write_register checks that the echo matches the request.
        QCOMPARE(modbus_write_register(master.get(), 0x0A00 + k, value), 1);
        std::uint16_t registers[19] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 19, registers), 19);
        QCOMPARE(int(registers[k + 5]), value);
    }

    void calibrationMovesTheReading_data()
    {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("humidity");
        QTest::newRow("the readings take the offsets in") << QStringList{} << 2150 << 4750;
        // A board whose offsets do not act: stored and read back, left out of the readings.
        QTest::newRow("offset-ignored") << QStringList{"--fault", "offset-ignored"} << 2000 << 5000;
    }
    void calibrationMovesTheReading()
    {
        QFETCH(QStringList, fault);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        Simulator sim;
        QVERIFY(
            sim.start(Still + QStringList{"--temperature-start", "20", "--humidity-start", "50"} + fault));
        ModbusContext master = connectMaster(sim.path(), 1);
        QVERIFY(master);
        QCOMPARE(modbus_write_register(master.get(), 0x0A00, 150), 1);        // +1.50 °C
        QCOMPARE(modbus_write_register(master.get(), 0x0A01, 65536 - 250), 1); // −2.50 %Rh
        std::uint16_t registers[7] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 7, registers), 7);
        QCOMPARE(int(registers[0]), temperature);
        QCOMPARE(int(registers[1]), humidity);
        QCOMPARE(int(registers[5]), 150);
        QCOMPARE(int(registers[6]), 65536 - 250);
    }

    void changesItsAddress()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose"}));
        ModbusContext master = connectMaster(sim.path(), 1);
        QVERIFY(master);
        // The echo comes under the old address (libmodbus rejects a reply from another station).
        QCOMPARE(modbus_write_register(master.get(), 0x0B00, 7), 1);
        std::uint16_t reg = 0;
        QVERIFY(readGoesUnanswered(master.get(), sim, "(other station, ignored)", 11, 1));
        modbus_flush(master.get());
        modbus_set_slave(master.get(), 7);
        QCOMPARE(modbus_read_registers(master.get(), 11, 1, &reg), 1);
        QCOMPARE(int(reg), 9600);
        // Station 250 now finds it at 7.
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        const Bytes reply = line.exchange(ReadAddressAtStation250, 7);
        QCOMPARE(reply.size(), std::size_t(7));
        QCOMPARE(int(reply[0]), 7);
    }

    void answersStation250UnderItsOwnAddress()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--address", "12", "--temperature-start", "25.34"}));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        const Bytes reply = line.exchange(ReadAddressAtStation250, 7);
        QCOMPARE(reply.size(), std::size_t(7));
        QCOMPARE(int(reply[0]), 0x0C);
        QCOMPARE(int(reply[1]), 0x03);
        QCOMPARE(int(reply[2]), 2);
        QCOMPARE(int(reply[3] << 8 | reply[4]), 2534);
        // Byte for byte the reply to the same read sent to station 12, so its CRC is the one libmodbus accepts.
        QCOMPARE(line.exchange({0x0C, 0x03, 0x00, 0x00, 0x00, 0x01, 0x85, 0x17}, 7), reply);
        ModbusContext master = connectMaster(sim.path(), 12);
        QVERIFY(master);
        std::uint16_t reg = 0;
        QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
        QCOMPARE(int(reg), 2534);
    }

    void answersWhatItCannotDoWithAnException_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("expectedErrno");
        QTest::newRow("function 4 is not served") << 0 << int(EMBXILFUN);
        QTest::newRow("write to 0x0C00") << 1 << int(EMBXILADD);
        QTest::newRow("write straight to register 5") << 2 << int(EMBXILADD);
        QTest::newRow("read past register 29") << 3 << int(EMBXILADD);
        QTest::newRow("address change to 0") << 4 << int(EMBXILVAL);
        QTest::newRow("address change to 251") << 5 << int(EMBXILVAL);
    }
    void answersWhatItCannotDoWithAnException()
    {
        QFETCH(int, request);
        QFETCH(int, expectedErrno);
        Simulator sim;
        QVERIFY(sim.start(Still));
        ModbusContext master = connectMaster(sim.path(), 1);
        QVERIFY(master);
        std::uint16_t registers[2] = {};
        int result = 0;
        switch (request) {
        case 0: result = modbus_read_input_registers(master.get(), 0, 1, registers); break;
        case 1: result = modbus_write_register(master.get(), 0x0C00, 1); break;
        case 2: result = modbus_write_register(master.get(), 5, 1); break;
        case 3: result = modbus_read_registers(master.get(), 29, 2, registers); break;
        case 4: result = modbus_write_register(master.get(), 0x0B00, 0); break;
        case 5: result = modbus_write_register(master.get(), 0x0B00, 251); break;
        }
        QCOMPARE(result, -1);
        QCOMPARE(errno, expectedErrno);
        // Nothing was changed: the board still answers at 1.
        QCOMPARE(modbus_read_registers(master.get(), 0, 1, registers), 1);
    }

    void refusesAShortRequest_data()
    {
        // Frames with a right CRC but too short for their function: the board must not read past them.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("read, 4 bytes") << QByteArray::fromHex("0103");
        QTest::newRow("read, 5 bytes") << QByteArray::fromHex("010300");
        QTest::newRow("read, 7 bytes") << QByteArray::fromHex("0103000000");
        QTest::newRow("read at station 250, 5 bytes") << QByteArray::fromHex("FA0300");
        QTest::newRow("write, 6 bytes") << QByteArray::fromHex("01060A00");
    }
    void refusesAShortRequest()
    {
        QFETCH(QByteArray, body);
        Simulator sim;
        QVERIFY(sim.start(Still));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        const QByteArray frame = Sealed(body);
        // Exception 03 (illegal data value) to the function asked, from the board's own station.
        const QByteArray refusal = Sealed(QByteArray::fromHex("01") + char(body[1] | 0x80) + char(0x03));
        const Bytes reply = line.exchange(Bytes(frame.begin(), frame.end()), std::size_t(refusal.size()));
        QCOMPARE(reply, Bytes(refusal.begin(), refusal.end()));
        QCOMPARE(line.exchange(ReadTwoFromStation1, 9).size(), std::size_t(9));
    }

    void ignoresWhatARealSlaveIgnores_data()
    {
        QTest::addColumn<Bytes>("frame");
        QTest::newRow("another station") << Bytes{0x02, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x38};
        QTest::newRow("bad CRC") << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0C};
        QTest::newRow("write at station 250") << Bytes{0xFA, 0x06, 0x0B, 0x00, 0x00, 0x05, 0x5E, 0x66};
        QTest::newRow("a lone byte") << Bytes{0x01};
    }
    void ignoresWhatARealSlaveIgnores()
    {
        QFETCH(Bytes, frame);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose"}));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        line.send(frame);
        QVERIFY(sim.waitForLog("ignored)"));
        QVERIFY(line.staysQuiet(QuietAfterDecisionMs));
        // Still alive, and the ignored bytes did not stick to the next request.
        QCOMPARE(line.exchange(ReadTwoFromStation1, 9).size(), std::size_t(9));
    }

    void faultsOnDemand_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("libmodbusErrno"); // what the independent master makes of it; 0: success
        QTest::addColumn<int>("replyBytes");     // the whole faulty reply: 9 for a sound two-register one
        QTest::newRow("split") << "split" << 0 << 9;
        QTest::newRow("bad-crc") << "bad-crc" << int(EMBBADCRC) << 9;
        QTest::newRow("exception") << "exception" << int(EMBXSFAIL) << 5;
        QTest::newRow("other-station") << "other-station" << int(EMBBADSLAVE) << 9;
        QTest::newRow("silence") << "silence" << int(ETIMEDOUT) << 0;
        // No particular error for stray bytes: it depends on how libmodbus resyncs.
        QTest::newRow("stray") << "stray" << -1 << 11;
    }
    void faultsOnDemand()
    {
        QFETCH(QString, fault);
        QFETCH(int, libmodbusErrno);
        QFETCH(int, replyBytes);

        Bytes normal;
        {
            Simulator sound;
            QVERIFY(sound.start(Still));
            RawLine line(sound.path());
            normal = line.exchange(ReadTwoFromStation1, 9);
            QCOMPARE(normal.size(), std::size_t(9));
        }

        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--fault", fault, "--split-gap-ms",
                                              QString::number(SplitGapMs)}));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        line.send(ReadTwoFromStation1);
        // Read until the whole reply is in (silence: until the board's log shows it dropped the request),
        // then make sure nothing trails it: well past the frame end, and past the gap between split pieces.
        std::vector<Bytes> chunks;
        if (fault == "silence")
            QVERIFY(sim.waitForLog("(silence fault: not taken)"));
        else
            chunks = line.collect(std::size_t(replyBytes), 3000);
        QVERIFY(line.staysQuiet(fault == "split" ? 2 * SplitGapMs : 100));
        const Bytes reply = concat(chunks);

        if (fault == "split") {
            QCOMPARE(reply, normal);
            QCOMPARE(chunks.front().size(), std::size_t(3)); // pieces of 3 bytes, a gap apart
            QVERIFY(chunks.size() >= 2);
        } else if (fault == "bad-crc") {
            QCOMPARE(reply.size(), normal.size());
            QVERIFY(std::equal(reply.begin(), reply.end() - 2, normal.begin()));
            QVERIFY(reply != normal);
        } else if (fault == "exception") {
            QCOMPARE(reply.size(), std::size_t(5));
            QCOMPARE(int(reply[0]), 0x01);
            QCOMPARE(int(reply[1]), 0x83);
            QCOMPARE(int(reply[2]), 0x04);
        } else if (fault == "other-station") {
            QCOMPARE(reply.size(), normal.size());
            QCOMPARE(int(reply[0]), 0x02);
            QVERIFY(std::equal(reply.begin() + 1, reply.end() - 2, normal.begin() + 1));
        } else if (fault == "silence") {
            QVERIFY(reply.empty());
        } else if (fault == "stray") {
            Bytes expected = {0xFF, 0x00};
            expected.insert(expected.end(), normal.begin(), normal.end());
            QCOMPARE(reply, expected);
        }

        if (libmodbusErrno == ETIMEDOUT) { // the second request the board drops
            ModbusContext master = connectMaster(sim.path(), 1);
            QVERIFY(master);
            QVERIFY(readGoesUnanswered(master.get(), sim, "(silence fault: not taken)", 0, 2, 2));
        } else if (libmodbusErrno >= 0) {
            ModbusContext master = connectMaster(sim.path(), 1, 1500);
            QVERIFY(master);
            std::uint16_t registers[2] = {};
            const int result = modbus_read_registers(master.get(), 0, 2, registers);
            if (libmodbusErrno == 0) {
                QCOMPARE(result, 2);
            } else {
                QCOMPARE(result, -1);
                QCOMPARE(errno, libmodbusErrno);
            }
        }
    }

    void faultsHitOnlyTheFirstRequestsWhenCounted()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--fault", "silence", "--fault-count", "1"}));
        RawLine line(sim.path());
        line.send(ReadTwoFromStation1);
        QVERIFY(sim.waitForLog("(silence fault: not taken)"));
        QVERIFY(line.staysQuiet(QuietAfterDecisionMs));
        QCOMPARE(line.exchange(ReadTwoFromStation1, 9).size(), std::size_t(9));
    }

    void faultsBeginAfterAndHitOneStation()
    {
        // A board that stops answering in the middle of a batch, beside one that goes on.
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--address", "1,2", "--fault", "silence",
                                              "--fault-station", "2", "--fault-after", "2"}));
        ModbusContext master = connectMaster(sim.path(), 2);
        QVERIFY(master);
        std::uint16_t reg = 0;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
            modbus_set_slave(master.get(), 1); // requests to station 1 neither count nor meet the fault
            QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
            modbus_set_slave(master.get(), 2);
        }
        QVERIFY(readGoesUnanswered(master.get(), sim, "(silence fault: not taken)", 0, 1));
        modbus_flush(master.get());
        modbus_set_slave(master.get(), 1);
        QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
    }

    // A measurement, not a benchmark: the median of a few paced 19-register reads at 9600 baud, against
    // the wire time of the 8 + 43 characters (53.1 ms). Only a generous bound is asserted; the lower
    // one holds on any machine because the reply alone takes 43 character times.
    void pacesTheLineAtTheBaudRate()
    {
        std::vector<double> paced, unpaced;
        for (bool pacing : {true, false}) {
            Simulator sim;
            QVERIFY(sim.start(pacing ? QStringList{"--no-drift"} : Still));
            ModbusContext master = connectMaster(sim.path(), 1);
            QVERIFY(master);
            std::uint16_t registers[19] = {};
            for (int i = 0; i < 9; ++i) {
                QElapsedTimer timer;
                timer.start();
                QCOMPARE(modbus_read_registers(master.get(), 0, 19, registers), 19);
                (pacing ? paced : unpaced).push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        const double wire = 51 * 10 * 1000.0 / 9600;
        const double medianPaced = median(paced);
        qInfo("paced 19-register read at 9600 baud: median %.1f ms over %zu reads (wire time %.1f ms, %+.1f %%); "
              "without pacing: median %.1f ms",
              medianPaced, paced.size(), wire, (medianPaced / wire - 1) * 100, median(unpaced));
        QVERIFY2(medianPaced >= 43 * 10 * 1000.0 / 9600, "reply faster than the line allows");
        QVERIFY2(medianPaced < 10 * wire, "paced read far slower than the line");
    }

    void measurementsDriftPlausibly()
    {
        Simulator sim;
        QVERIFY(sim.start({"--no-pacing", "--temperature-start", "-3", "--drift-interval-ms", "20"}));
        ModbusContext master = connectMaster(sim.path(), 1);
        QVERIFY(master);
        std::uint16_t first[3] = {}, now[3] = {};
        QCOMPARE(modbus_read_registers(master.get(), 0, 3, first), 3);
        auto plausible = [](const std::uint16_t* r) {
            const int temperature = r[0] >= 32768 ? int(r[0]) - 65536 : int(r[0]);
            return temperature > -1000 && temperature < 500 && r[1] <= 10000 && r[2] > 200 && r[2] < 2000;
        };
        QVERIFY(plausible(first));
        QVERIFY(first[0] > 32768); // below 0 °C, in two's complement
        QVERIFY(WaitFor([&] { return (modbus_read_registers(master.get(), 0, 3, now) == 3 && plausible(now) &&
                                  (now[0] != first[0] || now[1] != first[1] || now[2] != first[2])); }, 20000));
    }

    void servesAGivenDevice()
    {
        int master = -1, terminal = -1;
        char name[128] = {};
        QCOMPARE(openpty(&master, &terminal, name, nullptr, nullptr), 0);
        RawLine line(master);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--device", QString::fromLocal8Bit(name)}));
        close(terminal); // the simulator holds its own descriptor now
        QCOMPARE(sim.kind(), QString("DEVICE"));
        QCOMPARE(sim.path(), QString::fromLocal8Bit(name));
        QCOMPARE(line.exchange(ReadTwoFromStation1, 9).size(), std::size_t(9));
    }

    // Behind a Modbus TCP gateway libmodbus's own TCP client reads it (libmodbus checks the transaction
    // id, the protocol id and the length of each answer); behind a transparent converter the RTU frames
    // pass unchanged over the connection.
    void servesBehindAConverter()
    {
        Simulator gateway;
        QVERIFY(gateway.start(Still + QStringList{"--verbose", "--address", "5", "--tcp", "0"}));
        QCOMPARE(gateway.kind(), QString("LISTEN"));
        QVERIFY(gateway.path().startsWith("tcp://127.0.0.1:"));
        const int tcpPort = gateway.path().section(':', -1).toInt();
        ModbusContext client(modbus_new_tcp("127.0.0.1", tcpPort), closeContext);
        QVERIFY(client && modbus_connect(client.get()) == 0);
        modbus_set_slave(client.get(), 5);
        modbus_set_response_timeout(client.get(), 3, 0);
        std::uint16_t regs[19] = {};
        for (int round = 0; round < 3; ++round) // a transaction id of its own each time
            QCOMPARE(modbus_read_registers(client.get(), 0, 19, regs), 19);
        QCOMPARE(int(regs[0]), 2150);
        QCOMPARE(int(regs[11]), 9600);
        modbus_set_slave(client.get(), 6); // no board 6 behind the gateway: no answer
        QVERIFY(readGoesUnanswered(client.get(), gateway, "(other station, ignored)", 0, 1));

        Simulator converter;
        QVERIFY(converter.start(Still + QStringList{"--address", "5", "--rtu-tcp", "0"}));
        QVERIFY(converter.path().startsWith("rtu-tcp://127.0.0.1:"));
        ModbusContext socket(modbus_new_tcp("127.0.0.1", converter.path().section(':', -1).toInt()), closeContext);
        QVERIFY(socket && modbus_connect(socket.get()) == 0);
        RawLine line(dup(modbus_get_socket(socket.get())));
        const km::RequestFrame request = km::CompleteFrame(km::MeasurementReadHeader(5, 0x03, 0, 1));
        const Bytes reply = line.exchange(Bytes(request.begin(), request.end()), 7);
        QCOMPARE(reply.size(), std::size_t(7));
        QCOMPARE(reply[0], std::uint8_t(5));
        QCOMPARE(int(reply[3] << 8 | reply[4]), 2150);
        std::int32_t HiByte = 0;
        std::uint8_t LoByte = 0;
        km::Crc16(reply.data(), 4, HiByte, LoByte);
        QCOMPARE(reply[5], std::uint8_t(HiByte)); // the board's own CRC, passed on unchanged
        QCOMPARE(reply[6], LoByte);
    }

    // A Modbus TCP gateway answers under the unit it was asked: the address query to station 250 comes
    // back under unit 250, whatever address the board answered under on the serial side; --tcp-unit board
    // passes the board's own address on instead.
    void gatewayAnswersUnderTheUnitAsked_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("unit");
        QTest::newRow("unit asked (default)") << QStringList{} << 250;
        QTest::newRow("--tcp-unit board") << QStringList{"--tcp-unit", "board"} << 5;
    }
    void gatewayAnswersUnderTheUnitAsked()
    {
        QFETCH(QStringList, options);
        QFETCH(int, unit);
        Simulator gateway;
        QVERIFY(gateway.start(Still + QStringList{"--address", "5", "--tcp", "0"} + options));
        ModbusContext client(modbus_new_tcp("127.0.0.1", gateway.path().section(':', -1).toInt()), closeContext);
        QVERIFY(client && modbus_connect(client.get()) == 0);
        RawLine line(dup(modbus_get_socket(client.get())));
        const Bytes query = {0x12, 0x34, 0, 0, 0, 6, 0xFA, 0x03, 0, 0, 0, 1};
        const Bytes reply = line.exchange(query, 11);
        QCOMPARE(reply, (Bytes{0x12, 0x34, 0, 0, 0, 5, std::uint8_t(unit), 0x03, 0x02, 0x08, 0x66}));
    }

    // Several boards on one line: each answers its own address with values of its own; station 250,
    // which every board answers, comes back as their collision, never a frame with a good CRC.
    void severalBoardsShareTheLine()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--address", "1,2,7"}));
        std::vector<int> temperatures;
        for (const int station : {1, 2, 7}) {
            ModbusContext master = connectMaster(sim.path(), station);
            QVERIFY(master);
            std::uint16_t reg = 0;
            QCOMPARE(modbus_read_registers(master.get(), 0, 1, &reg), 1);
            temperatures.push_back(reg);
        }
        QCOMPARE(temperatures.front(), 2150);
        QVERIFY(temperatures[0] != temperatures[1] && temperatures[1] != temperatures[2]);
        ModbusContext silent = connectMaster(sim.path(), 3);
        QVERIFY(silent);
        QVERIFY(readGoesUnanswered(silent.get(), sim, "(other station, ignored)", 0, 1));
        silent.reset();

        RawLine line(sim.path());
        const Bytes garbled = line.exchange(ReadAddressAtStation250, 7);
        QCOMPARE(garbled.size(), std::size_t(7));
        std::int32_t low = 0;
        std::uint8_t high = 0;
        km::Crc16(garbled.data(), 4, low, high);
        QVERIFY(garbled[5] != std::uint8_t(low) || garbled[6] != high);
    }

    // Behind a converter each reply reaches the client the network's latency after the serial side has
    // sent it, and keeps the serial side's pace. Only the bound below which no reply can come is asserted.
    void converterLatency_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("soonestMs"); // the whole reply, from the request's send
        QTest::newRow("rtu-tcp, 20 ms, no pacing") << "rtu-tcp" << QStringList{"--no-pacing"} << 20.0;
        // The request's 8 characters and the reply's 9 at 9600 baud, then the network.
        QTest::newRow("rtu-tcp, 20 ms, paced at 9600") << "rtu-tcp" << QStringList{} << WireMs(17, 9600) + 20;
        QTest::newRow("Modbus TCP, 20 ms, paced at 9600") << "tcp" << QStringList{} << WireMs(17, 9600) + 20;
    }
    void converterLatency()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, options);
        QFETCH(double, soonestMs);
        Simulator sim;
        QVERIFY(sim.start(QStringList{"--no-drift", "--latency-ms", "20"} + options + SimLineOptions(line)));
        const std::unique_ptr<RawLine> client = OpenLine(line, sim.path());
        QVERIFY(client->isOpen());
        for (int transaction = 1; transaction <= 2; ++transaction) {
            const Bytes reply = OnLine(line, SealedBytes("01030408661194"), transaction);
            client->send(OnLine(line, ReadTwoFromStation1, transaction));
            const std::vector<RawLine::Chunk> chunks = client->collectTimed(reply.size(), 3000);
            QCOMPARE(RawLine::joined(chunks), reply);
            QVERIFY2(chunks.back().atMs >= soonestMs,
                     qPrintable(QString("the reply was whole after %1 ms").arg(chunks.back().atMs)));
        }
    }

    // Faults of one reply, aimed at exactly one exchange with --fault-after 1 --fault-count 1: read A is
    // answered soundly (a), read B meets the fault, and B asked again is answered soundly (b).
    void faultsOfOneReply_data()
    {
        QTest::addColumn<QString>("line");          // pty, rtu-tcp or tcp
        QTest::addColumn<QStringList>("options");   // the fault
        QTest::addColumn<QStringList>("expected");  // what B's exchange brings: a, b, x02 (exception 02 to
                                                    // B) or junk in hex, in the same write as the frame before
        QTest::addColumn<double>("heldMs");         // B's first byte comes no sooner
        QTest::addColumn<double>("copyGapMs");      // a second b comes no sooner after the first
        const QStringList dup = {"--fault", "duplicate"};
        QTest::newRow("duplicate, pty") << "pty" << dup << QStringList{"b", "b"} << 0.0 << 0.0;
        QTest::newRow("duplicate, Modbus TCP") << "tcp" << dup << QStringList{"b", "b"} << 0.0 << 0.0;
        QTest::newRow("duplicate 80 ms later, rtu-tcp")
            << "rtu-tcp" << dup + QStringList{"--duplicate-gap-ms", "80"} << QStringList{"b", "b"} << 0.0 << 80.0;
        const QStringList late = {"--fault", "late", "--late-ms", "150"};
        QTest::newRow("late by 150 ms, pty") << "pty" << late << QStringList{"b"} << 150.0 << 0.0;
        QTest::newRow("late by 150 ms, Modbus TCP") << "tcp" << late << QStringList{"b"} << 150.0 << 0.0;
        const QStringList stale = {"--fault", "stale-first"};
        QTest::newRow("stale-first, pty") << "pty" << stale << QStringList{"a", "b"} << 0.0 << 0.0;
        QTest::newRow("stale-first, rtu-tcp") << "rtu-tcp" << stale << QStringList{"a", "b"} << 0.0 << 0.0;
        // The old frame keeps the transaction id it was sent under.
        QTest::newRow("stale-first, Modbus TCP") << "tcp" << stale << QStringList{"a", "b"} << 0.0 << 0.0;
        const QStringList junk = {"--fault", "junk-after"};
        QTest::newRow("junk-after, pty") << "pty" << junk << QStringList{"b", "FFFFFFFFFFFFFF"} << 0.0 << 0.0;
        QTest::newRow("junk-after, Modbus TCP") << "tcp" << junk << QStringList{"b", "FFFFFFFFFFFFFF"} << 0.0 << 0.0;
        QTest::newRow("20 junk bytes, Modbus TCP")
            << "tcp" << junk + QStringList{"--junk-bytes", "20"} << QStringList{"b", QString(40, 'F')} << 0.0 << 0.0;
        // Junk that looks like the start of the next header, as a test of a parser may need.
        QTest::newRow("junk chosen, Modbus TCP")
            << "tcp" << junk + QStringList{"--junk-hex", "00 07 00 00 00"} << QStringList{"b", "0007000000"} << 0.0
            << 0.0;
        QTest::newRow("junk chosen, rtu-tcp")
            << "rtu-tcp" << junk + QStringList{"--junk-hex", "0103"} << QStringList{"b", "0103"} << 0.0 << 0.0;
        QTest::newRow("exception 02, pty")
            << "pty" << QStringList{"--fault", "exception", "--exception-code", "2"} << QStringList{"x02"} << 0.0
            << 0.0;
        QTest::newRow("exception 02, Modbus TCP")
            << "tcp" << QStringList{"--fault", "exception", "--exception-code", "2"} << QStringList{"x02"} << 0.0
            << 0.0;
    }
    void faultsOfOneReply()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(double, heldMs);
        QFETCH(double, copyGapMs);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--fault-after", "1", "--fault-count", "1"} + options +
                          SimLineOptions(line)));
        const std::unique_ptr<RawLine> client = OpenLine(line, sim.path());
        QVERIFY(client->isOpen());
        const Bytes readA = ReadTwoFromStation1;
        const Bytes readB = SealedBytes("0103000B0001"); // the baud-rate register
        const Bytes replyA = SealedBytes("01030408661194");
        const Bytes replyB = SealedBytes("0103022580");

        QCOMPARE(client->exchange(OnLine(line, readA, 1), OnLine(line, replyA, 1).size()), OnLine(line, replyA, 1));

        // B's exchange, and where each expected part begins in the stream.
        Bytes want;
        std::vector<std::size_t> frameStarts, junkStarts;
        for (const QString& part : expected) {
            Bytes bytes;
            if (part == "a")
                bytes = OnLine(line, replyA, 1);
            else if (part == "b")
                bytes = OnLine(line, replyB, 2);
            else if (part == "x02")
                bytes = OnLine(line, SealedBytes("018302"), 2);
            else {
                const QByteArray raw = QByteArray::fromHex(part.toLatin1());
                bytes.assign(raw.begin(), raw.end());
            }
            (part.size() > 3 ? junkStarts : frameStarts).push_back(want.size());
            want.insert(want.end(), bytes.begin(), bytes.end());
        }
        client->send(OnLine(line, readB, 2));
        const std::vector<RawLine::Chunk> chunks = client->collectTimed(want.size(), 3000);
        Bytes got;
        std::vector<std::size_t> chunkStarts;
        for (const RawLine::Chunk& chunk : chunks) {
            chunkStarts.push_back(got.size());
            got.insert(got.end(), chunk.bytes.begin(), chunk.bytes.end());
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())).toHex(' '),
                 QByteArray(reinterpret_cast<const char*>(want.data()), qsizetype(want.size())).toHex(' '));
        QVERIFY(sim.waitForLog("-> ", 2));
        QVERIFY(client->staysQuiet(QuietAfterDecisionMs)); // nothing more than the fault's own bytes
        // Junk goes in the same write as the end of the frame before it: never a read of its own.
        for (const std::size_t at : junkStarts)
            QVERIFY2(std::find(chunkStarts.begin(), chunkStarts.end(), at) == chunkStarts.end(),
                     "the junk came apart from the answer");
        QVERIFY2(chunks.front().atMs >= heldMs, qPrintable(QString("first byte after %1 ms").arg(chunks.front().atMs)));
        if (copyGapMs > 0) {
            // The copy's first byte, against the last byte of the reply before it.
            const auto chunkOf = [&](std::size_t at) {
                return std::size_t(std::upper_bound(chunkStarts.begin(), chunkStarts.end(), at) - chunkStarts.begin() - 1);
            };
            const double gap = chunks[chunkOf(frameStarts[1])].atMs - chunks[chunkOf(frameStarts[1] - 1)].atMs;
            QVERIFY2(gap >= copyGapMs, qPrintable(QString("the copy came %1 ms after the reply").arg(gap)));
        }

        // The fault hit that one reply: B asked again is answered as ever.
        QCOMPARE(client->exchange(OnLine(line, readB, 3), OnLine(line, replyB, 3).size()), OnLine(line, replyB, 3));
        QVERIFY(sim.waitForLog("-> ", 3));
        QVERIFY(client->staysQuiet(QuietAfterDecisionMs));
    }

    // An adapter that echoes with no board behind it: the request comes back, and nothing else.
    void echoOnlyAdapter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Bytes>("request");
        QTest::newRow("read, pty") << "pty" << ReadTwoFromStation1;
        QTest::newRow("write, pty") << "pty" << SealedBytes("01060A000096"); // temperature offset 1.50
        QTest::newRow("write, rtu-tcp") << "rtu-tcp" << SealedBytes("01060A000096");
    }
    void echoOnlyAdapter()
    {
        QFETCH(QString, line);
        QFETCH(Bytes, request);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--echo", "--fault", "silence"} + SimLineOptions(line)));
        const std::unique_ptr<RawLine> client = OpenLine(line, sim.path());
        QVERIFY(client->isOpen());
        for (int round = 1; round <= 2; ++round) {
            QCOMPARE(client->exchange(request, request.size()), request);
            QVERIFY(sim.waitForLog("(silence fault: not taken)", round));
            QVERIFY(client->staysQuiet(QuietAfterDecisionMs));
        }
    }

    // An echo that stops: the first two requests come back before their answers, the later ones are
    // answered alone, and the board goes on answering throughout.
    void echoThatStops()
    {
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose", "--echo-stop-after", "2"}));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        const Bytes reply = SealedBytes("01030408661194");
        Bytes echoed = ReadTwoFromStation1;
        echoed.insert(echoed.end(), reply.begin(), reply.end());
        for (int request = 1; request <= 4; ++request) {
            const Bytes want = request <= 2 ? echoed : reply;
            QCOMPARE(line.exchange(ReadTwoFromStation1, want.size()), want);
            QVERIFY(sim.waitForLog("-> ", request));
        }
        QVERIFY(line.staysQuiet(QuietAfterDecisionMs));
        QVERIFY(sim.waitForLog("(the adapter's echo; its last)"));
    }

    // The board follows its own baud-rate register: the write's echo comes at the old rate, then only a
    // master at the new rate is answered. A number that is no line speed, or a board that takes a new
    // rate only at its next power-up, leaves it where it was; the register holds the value either way.
    void followsItsBaudRateRegister_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("answeredAt");
        QTest::addColumn<int>("refusedAt");
        QTest::newRow("19200") << 19200 << QStringList{} << 19200 << 9600;
        QTest::newRow("2400") << 2400 << QStringList{} << 2400 << 9600;
        QTest::newRow("1234: no line speed") << 1234 << QStringList{} << 9600 << 19200;
        QTest::newRow("19200, baud-at-restart") << 19200 << QStringList{"--fault", "baud-at-restart"} << 9600
                                                << 19200;
    }
    void followsItsBaudRateRegister()
    {
        QFETCH(int, value);
        QFETCH(QStringList, options);
        QFETCH(int, answeredAt);
        QFETCH(int, refusedAt);
        Simulator sim;
        QVERIFY(sim.start(Still + QStringList{"--verbose"} + options));
        RawLine line(sim.path());
        QVERIFY(line.isOpen());
        const Bytes write = SealedBytes(QByteArray("01060A06" + QByteArray::number(value, 16).rightJustified(4, '0')));
        QCOMPARE(line.exchange(write, write.size()), write);

        line.setSpeed(refusedAt);
        line.send(ReadTwoFromStation1);
        QVERIFY(sim.waitForLog("garbage, ignored"));
        QVERIFY(line.staysQuiet(QuietAfterDecisionMs));

        line.setSpeed(answeredAt);
        const Bytes reply = line.exchange(SealedBytes("0103000B0001"), 7);
        QCOMPARE(reply.size(), std::size_t(7));
        QCOMPARE(int(reply[3] << 8 | reply[4]), value);
    }

    // Behind a converter the serial side's pace follows the board: the write and its echo still take
    // their characters at the old rate, the next request and its reply at the new one (asserted as the
    // bounds below which neither exchange can be over).
    void followsItsBaudRateBehindAConverter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("rtu-tcp, 2400 to 9600") << "rtu-tcp" << 2400 << 9600;
        QTest::newRow("rtu-tcp, 9600 to 2400") << "rtu-tcp" << 9600 << 2400;
        QTest::newRow("Modbus TCP, 2400 to 9600") << "tcp" << 2400 << 9600;
        QTest::newRow("Modbus TCP, 9600 to 2400") << "tcp" << 9600 << 2400;
    }
    void followsItsBaudRateBehindAConverter()
    {
        QFETCH(QString, line);
        QFETCH(int, from);
        QFETCH(int, to);
        Simulator sim;
        QVERIFY(sim.start(QStringList{"--no-drift", "--verbose", "--baud", QString::number(from)} +
                          SimLineOptions(line)));
        const std::unique_ptr<RawLine> client = OpenLine(line, sim.path());
        QVERIFY(client->isOpen());
        const auto timed = [&](const Bytes& request, const Bytes& reply, int transaction) {
            const Bytes want = OnLine(line, reply, transaction);
            client->send(OnLine(line, request, transaction));
            const std::vector<RawLine::Chunk> chunks = client->collectTimed(want.size(), 5000);
            return RawLine::joined(chunks) == want ? chunks.back().atMs : -1.0;
        };
        const Bytes write = SealedBytes(QByteArray("01060A06" + QByteArray::number(to, 16).rightJustified(4, '0')));
        const double echoMs = timed(write, write, 1);
        QVERIFY2(echoMs >= WireMs(8 + 8, from), qPrintable(QString("the write's echo after %1 ms").arg(echoMs)));
        QVERIFY(sim.waitForLog(QString("station 1 now at %1 baud").arg(to).toLatin1()));
        const double readMs = timed(ReadTwoFromStation1, SealedBytes("01030408661194"), 2);
        QVERIFY2(readMs >= WireMs(8 + 9, to), qPrintable(QString("the read's reply after %1 ms").arg(readMs)));
    }

    // The documented walk through the command line: set the board to 19200 baud, then read it there.
    void commandLineMovesTheBoardToANewRate()
    {
        SimBoard sim({"--no-drift", "--no-pacing"});
        QVERIFY(sim.start());
        const CliRun set = CliRun::run({"set", "baud-rate", "19200", "--port", sim.pty()});
        QVERIFY2(set.exitCode == 0, qPrintable(set.describe()));
        QCOMPARE(set.out, QString("baud-rate 19200\n"));
        const CliRun there = CliRun::run({"read", "--baud", "19200", "--port", sim.pty()});
        QVERIFY2(there.exitCode == 0, qPrintable(there.describe()));
        QVERIFY2(there.out.contains("baud-rate"), qPrintable(there.out));
        // At the old rate the board hears only garbage now: nothing answers, whatever the allowance.
        const CliRun old = CliRun::run({"read", "--port", sim.pty(), "--timeout", "20ms"});
        QVERIFY2(old.exitCode == 1, qPrintable(old.describe()));
        QVERIFY(sim.waitForLog("at 9600 baud; the board runs at 19200 baud: garbage, ignored"));
    }

    // Options it cannot use are refused before it starts: exit 2 and why.
    void refusesOptionsItCannotUse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("latency on a pseudo-terminal")
            << QStringList{"--latency-ms", "20"} << "--latency-ms is the converter's: give it with --tcp or --rtu-tcp";
        QTest::newRow("junk not in hex") << QStringList{"--junk-hex", "0G"} << "--junk-hex takes hex digits";
        QTest::newRow("junk of half a byte") << QStringList{"--junk-hex", "007"} << "--junk-hex takes one to 255 bytes";
        QTest::newRow("no junk") << QStringList{"--junk-bytes", "0"} << "--junk-bytes needs a whole number from 1";
        QTest::newRow("exception code 12")
            << QStringList{"--exception-code", "12"} << "--exception-code needs a whole number from 1 to 11";
        QTest::newRow("a fault it lacks") << QStringList{"--fault", "lag"} << "unknown fault \"lag\"";
    }
    void refusesOptionsItCannotUse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess sim;
        sim.start(simulatorPath(), arguments);
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(sim.readAllStandardOutput().isEmpty()); // no line was made
    }

    void stopsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopsCleanlyOnSignal()
    {
        QFETCH(int, signalNumber);
        Simulator sim;
        QVERIFY(sim.start({}));
        ::kill(pid_t(sim.process().processId()), signalNumber);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
