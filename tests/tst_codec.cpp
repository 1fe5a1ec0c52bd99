/*
 * Checks the Modbus request helpers without a port or window: the CRC, the completed eight-byte
 * frame, the hex text of requests and replies, and the expected reply length. Table-driven cases
 * take their rows from the shared vectors, while the CRC coverage and echo cases spell their bytes
 * out here. The last case chains header, CRC and echo, so a fault in an earlier step shows up
 * there too.
 */
#include "support/ProtocolVectors.h"
#include "protocol/RequestFrame.h"

#include <QtTest>

using km::RequestFrame;
using km::RequestHeader;

// Lets QVariant carry a RequestHeader, which addColumn and QFETCH need for the header columns.
Q_DECLARE_METATYPE(RequestHeader)

class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with its _data slot by name and runs it once per row, so the two
    // must be renamed together.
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

void TestCodec::crcVectors_data()
{
    // QFETCH looks columns up by these names and types, and the values streamed into a row must
    // follow this order.
    QTest::addColumn<RequestHeader>("header");
    QTest::addColumn<int>("crc");
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("byte7");
    // Rows named by the full frame on the wire.
    for (const vectors::CrcVector& row : vectors::Crc())
        QTest::newRow(row.frame) << row.header << row.crc << row.byte6 << row.byte7;
}

void TestCodec::crcVectors()
{
    QFETCH(RequestHeader, header);
    QFETCH(int, crc);
    QFETCH(int, byte6);
    QFETCH(int, byte7);

    // No byte equals -1, so a call that left HiByte unset would fail the comparison below.
    std::int32_t HiByte = -1;
    std::uint8_t LoByte = 0;
    km::Crc16(header.data(), km::kLastHeaderByte, HiByte, LoByte);
    QCOMPARE(HiByte, crc & 0xFF); // despite its name, the low-order byte, sent first
    QCOMPARE(int(LoByte), crc >> 8);

    const RequestFrame frame = km::CompleteFrame(header);
    QCOMPARE(int(frame[6]), byte6);
    QCOMPARE(int(frame[7]), byte7);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(frame[std::size_t(i)], header[std::size_t(i)]);
}

void TestCodec::crcCheckValue()
{
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    // The length argument is the index of the last byte, not a count: 8 covers nine bytes.
    km::Crc16(reinterpret_cast<const std::uint8_t*>(vectors::kCheckInput), 8, HiByte, LoByte);
    QCOMPARE((LoByte << 8) | HiByte, vectors::kCheckValue);
}

void TestCodec::crcCoversHeaderOnly()
{
    // Six header bytes, indexes 0 to 5, then two filler bytes where a frame carries its CRC.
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
        // Starting from a fresh copy keeps the difference to one flipped bit in byte i.
        auto changed = bytes;
        changed[std::size_t(i)] ^= 0x01;
        km::Crc16(changed.data(), 5, hi2, lo2);
        // One half of the CRC may stay the same, so a difference in either is enough.
        QVERIFY2(hi1 != hi2 || lo1 != lo2, qPrintable(QString("byte %1").arg(i)));
    }
}

void TestCodec::formatHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    for (const vectors::HexVector& row : vectors::Hex())
        QTest::newRow(QByteArray::number(row.value).constData()) << row.value << QString::fromLatin1(row.text);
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
    // Eight bytes at three characters each, the trailing space included.
    QCOMPARE(km::RequestEcho(zeros).size(), std::size_t(24));

    // 19 registers is 0x13 in byte 5; the CRC 0x0704 goes out low byte first, as 04 07.
    const RequestFrame measure = km::CompleteFrame(km::MeasurementReadHeader(1, 3, 0, 19));
    QCOMPARE(QString::fromStdString(km::RequestEcho(measure)), QString("01 03 00 00 00 13 04 07 "));

    // Replies put the space before each byte, requests after it, so the two texts are not
    // interchangeable.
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
    for (const vectors::ReplyLengthVector& row : vectors::ReplyLength())
        QTest::newRow(QByteArray::number(row.registers).constData()) << row.registers << row.length;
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
    for (const vectors::CatalogueVector& row : vectors::Catalogue())
        QTest::newRow(row.name) << row.header << QString::fromLatin1(row.echo);
}

void TestCodec::catalogue()
{
    QFETCH(RequestHeader, header);
    QFETCH(QString, echo);
    QCOMPARE(QString::fromStdString(km::RequestEcho(km::CompleteFrame(header))), echo);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
