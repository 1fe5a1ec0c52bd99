#include "protocol/RequestFrame.h"

#include <QtTest>

using km::RequestFrame;
using km::RequestHeader;

Q_DECLARE_METATYPE(RequestHeader)

class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void crcVectors_data();
    void crcVectors();
    void crcCheckValue();
    void crcCoversHeaderOnly();
    void formatHex_data();
    void formatHex();
    void echoes();
    void replyLength_data();
    void replyLength();
    void catalogue_data();
    void catalogue();
};

static RequestHeader H(std::initializer_list<int> b)
{
    RequestHeader h{};
    int i = 0;
    for (int v : b)
        h[std::size_t(i++)] = std::uint8_t(v);
    return h;
}

void TestCodec::crcVectors_data()
{
    QTest::addColumn<RequestHeader>("header");
    QTest::addColumn<int>("crc");
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("byte7");
    // Rows named by the full frame on the wire.
    QTest::newRow("0103000000130407") << H({0x01, 0x03, 0x00, 0x00, 0x00, 0x13}) << 0x0704 << 0x04 << 0x07;
    QTest::newRow("0103000900015408") << H({0x01, 0x03, 0x00, 0x09, 0x00, 0x01}) << 0x0854 << 0x54 << 0x08;
    QTest::newRow("FA03000000019181") << H({0xFA, 0x03, 0x00, 0x00, 0x00, 0x01}) << 0x8191 << 0x91 << 0x81;
    QTest::newRow("01060B0000020A2F") << H({0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}) << 0x2F0A << 0x0A << 0x2F;
    QTest::newRow("01060A0925804120") << H({0x01, 0x06, 0x0A, 0x09, 0x25, 0x80}) << 0x2041 << 0x41 << 0x20;
    QTest::newRow("000000000000001B") << H({0, 0, 0, 0, 0, 0}) << 0x1B00 << 0x00 << 0x1B;
    QTest::newRow("FFFFFFFFFFFF0194") << H({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) << 0x9401 << 0x01 << 0x94;
    QTest::newRow("01060A0000960A7C") << H({0x01, 0x06, 0x0A, 0x00, 0x00, 0x96}) << 0x7C0A << 0x0A << 0x7C;
    QTest::newRow("02060A073039EFF2") << H({0x02, 0x06, 0x0A, 0x07, 0x30, 0x39}) << 0xF2EF << 0xEF << 0xF2;
    QTest::newRow("01060B0000054BED") << H({0x01, 0x06, 0x0B, 0x00, 0x00, 0x05}) << 0xED4B << 0x4B << 0xED;
    QTest::newRow("020300090001543B") << H({0x02, 0x03, 0x00, 0x09, 0x00, 0x01}) << 0x3B54 << 0x54 << 0x3B;
    QTest::newRow("010300000002C40B") << H({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}) << 0x0BC4 << 0xC4 << 0x0B;
}

void TestCodec::crcVectors()
{
    QFETCH(RequestHeader, header);
    QFETCH(int, crc);
    QFETCH(int, byte6);
    QFETCH(int, byte7);

    std::int32_t HiByte = -1;
    std::uint8_t LoByte = 0;
    km::Crc16(header.data(), km::kLastHeaderByte, HiByte, LoByte);
    QCOMPARE(HiByte, crc & 0xFF); // despite its name, the low-order byte, sent first
    QCOMPARE(int(LoByte), crc >> 8);

    const RequestFrame frame = km::CompleteFrame(header, HiByte, LoByte);
    QCOMPARE(int(frame[6]), byte6);
    QCOMPARE(int(frame[7]), byte7);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(frame[std::size_t(i)], header[std::size_t(i)]);
}

void TestCodec::crcCheckValue()
{
    const char digits[] = "123456789";
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    km::Crc16(reinterpret_cast<const std::uint8_t*>(digits), 8, HiByte, LoByte);
    QCOMPARE((LoByte << 8) | HiByte, 0x4B37);
}

void TestCodec::crcCoversHeaderOnly()
{
    std::array<std::uint8_t, 8> bytes = {0x01, 0x03, 0x00, 0x00, 0x00, 0x13, 0xAA, 0xBB};
    std::int32_t hi1 = 0, hi2 = 0;
    std::uint8_t lo1 = 0, lo2 = 0;
    km::Crc16(bytes.data(), 5, hi1, lo1);
    bytes[6] = 0x11;
    bytes[7] = 0x22;
    km::Crc16(bytes.data(), 5, hi2, lo2);
    QCOMPARE(hi1, hi2);
    QCOMPARE(lo1, lo2);
    // Any single header byte changes the CRC.
    for (int i = 0; i < 6; ++i) {
        auto changed = bytes;
        changed[std::size_t(i)] ^= 0x01;
        km::Crc16(changed.data(), 5, hi2, lo2);
        QVERIFY2(hi1 != hi2 || lo1 != lo2, qPrintable(QString("byte %1").arg(i)));
    }
}

void TestCodec::formatHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("10") << 10 << "0A";
    QTest::newRow("15") << 15 << "0F";
    QTest::newRow("16") << 16 << "10";
    QTest::newRow("171") << 171 << "AB";
    QTest::newRow("255") << 255 << "FF";
}

void TestCodec::formatHex()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(km::FormatHex(std::uint8_t(value))), text);
}

void TestCodec::echoes()
{
    const RequestFrame zeros{0, 0, 0, 0, 0, 0, 0x00, 0x1B};
    QCOMPARE(QString::fromStdString(km::RequestEcho(zeros)), QString("00 00 00 00 00 00 00 1B "));
    QCOMPARE(km::RequestEcho(zeros).size(), std::size_t(24));

    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    const RequestFrame measure = km::CompleteFrame(km::MeasurementReadHeader(1, 3, 0, 19), HiByte, LoByte);
    QCOMPARE(QString::fromStdString(km::RequestEcho(measure)), QString("01 03 00 00 00 13 04 07 "));

    QCOMPARE(QString::fromStdString(km::ReplyEcho({0x0F})), QString(" 0F"));
    QCOMPARE(QString::fromStdString(km::ReplyEcho(std::vector<std::uint8_t>{})), QString());
    QCOMPARE(QString::fromStdString(km::ReplyEcho({0x01, 0x06, 0x0A, 0x09, 0x25, 0x80, 0x41, 0x20})),
             QString(" 01 06 0A 09 25 80 41 20"));
    // Exception replies and wrong CRCs are echoed exactly like any other bytes.
    QCOMPARE(QString::fromStdString(km::ReplyEcho({0x01, 0x83, 0x02, 0x00, 0x00})), QString(" 01 83 02 00 00"));
}

void TestCodec::replyLength_data()
{
    QTest::addColumn<int>("registers");
    QTest::addColumn<int>("length");
    QTest::newRow("1") << 1 << 7;
    QTest::newRow("19") << 19 << 43;
    QTest::newRow("30") << 30 << 65;
    QTest::newRow("255") << 255 << 515;
}

void TestCodec::replyLength()
{
    QFETCH(int, registers);
    QFETCH(int, length);
    QCOMPARE(km::ExpectedReplyLength(registers), length);
}

void TestCodec::catalogue_data()
{
    QTest::addColumn<RequestHeader>("header");
    QTest::addColumn<QString>("echo");
    QTest::newRow("measurement") << km::MeasurementReadHeader(1, 3, 0, 19) << "01 03 00 00 00 13 04 07 ";
    QTest::newRow("low voltage, station 1") << km::VoltageReadHeader(1) << "01 03 00 09 00 01 54 08 ";
    QTest::newRow("voltage, station 2") << km::VoltageReadHeader(2) << "02 03 00 09 00 01 54 3B ";
    QTest::newRow("parameter row 0") << km::ParameterWriteHeader(1, 0, 150) << "01 06 0A 00 00 96 0A 7C ";
    QTest::newRow("parameter row 7") << km::ParameterWriteHeader(2, 7, 12345) << "02 06 0A 07 30 39 EF F2 ";
    QTest::newRow("parameter row 9") << km::ParameterWriteHeader(1, 9, 9600) << "01 06 0A 09 25 80 41 20 ";
    QTest::newRow("address read") << km::AddressReadHeader() << "FA 03 00 00 00 01 91 81 ";
    QTest::newRow("address change") << km::AddressChangeHeader(1, 5) << "01 06 0B 00 00 05 4B ED ";
}

void TestCodec::catalogue()
{
    QFETCH(RequestHeader, header);
    QFETCH(QString, echo);
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    QCOMPARE(QString::fromStdString(km::RequestEcho(km::CompleteFrame(header, HiByte, LoByte))), echo);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
