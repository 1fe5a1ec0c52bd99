/*
 * Checks the board map's lookups and arithmetic directly, without a window or a serial port. Keys
 * lead to positions and parameter rows; a row encodes typed text into a 16-bit register value, and
 * the read-back decodes that value at the position where the board shows it. On top of this come
 * the address check, the stricter value check of the command line, and the calibration, which
 * derives a new offset from a reference and a mean and then judges the readings taken afterwards.
 * Enum results travel through the data tables as int and are cast back for comparison.
 */
#include "NumberLocale.h"
#include "board/BoardMap.h"
#include "board/Calibration.h"

#include <QSet>
#include <QtTest>

// The board map that the window and the command line share: keys, parameter rows, the address checks and
// the calibration against a reference.
class TestBoardMap : public QObject
{
    Q_OBJECT

private slots:
    void keysAreUniqueAndFindTheirPosition();
    void parameterRows_data();
    void parameterRows();
    void addressChange_data();
    void addressChange();
    void readBack_data();
    void readBack();
    void shownRange();
    void meaningDecidesTheCommandLinesCheck_data();
    void meaningDecidesTheCommandLinesCheck();
    void calibratedOffset_data();
    void calibratedOffset();
    void calibrationCheck_data();
    void calibrationCheck();
    void referenceBounds();
};

// Walks the whole position table, requiring a non-empty key not seen before and a lookup that
// returns the same index. A duplicate key would make one of its two positions unreachable by name.
void TestBoardMap::keysAreUniqueAndFindTheirPosition()
{
    QSet<QString> keys;
    for (int k = 0; k < board::kPositions; ++k) {
        const QString key = QString::fromLatin1(board::Positions()[std::size_t(k)].key);
        QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(key));
        keys.insert(key);
        QCOMPARE(board::PositionByKey(key), std::optional<int>(k));
    }
    // Two indices are pinned by number, because the loop above would still pass if the table were
    // reordered.
    QCOMPARE(board::PositionByKey("temperature"), std::optional<int>(0));
    QCOMPARE(board::PositionByKey("co2"), std::optional<int>(2));
    // The lookup is case-sensitive.
    QVERIFY(!board::PositionByKey("Temperature"));
    // Measurements are read, not written.
    QVERIFY(!board::ParameterByKey("humidity"));
}

void TestBoardMap::parameterRows_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("key");
    QTest::addColumn<float>("factor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error"); // board::ParameterError
    QTest::addColumn<int>("value");
    using E = board::ParameterError;
    QTest::newRow("0: 1.5 in hundredths") << 0 << "temperature-offset" << 100.0f << "1.5" << int(E::None) << 150;
    // -10 times 100 is -1000, held in the register as 65536 - 1000 = 64536.
    QTest::newRow("0: -10 two's complement") << 0 << "temperature-offset" << 100.0f << "-10" << int(E::None) << 64536;
    // 10.01 would fit the register as 1001; it is the narrower limit on corrections that refuses
    // it, and a refused text leaves the value at 0.
    QTest::newRow("1: 10.01 beyond the correction") << 1 << "humidity-offset" << 100.0f << "10.01"
                                                   << int(E::CorrectionRange) << 0;
    QTest::newRow("2: coefficient in ten-thousandths") << 2 << "soil-coefficient" << 10000.0f << "1.2345"
                                                      << int(E::None) << 12345;
    QTest::newRow("6: the 波特率 row takes any number") << 6 << "baud-rate" << 1.0f << "1234" << int(E::None) << 1234;
    // The text is compared as a number, so the exponent form 9.6E3 counts as the line speed 9600.
    QTest::newRow("9: a line speed") << 9 << "co2-voltage" << 1.0f << "9.6E3" << int(E::None) << 9600;
    QTest::newRow("9: not a line speed") << 9 << "co2-voltage" << 1.0f << "9601" << int(E::BaudRate) << 0;
    // 65535 is the largest value a 16-bit register holds, so 65536 is refused instead of wrapping
    // to 0.
    QTest::newRow("13: beyond the register") << 13 << "co2-display-max" << 1.0f << "65536" << int(E::RegisterRange)
                                            << 0;
    QTest::newRow("13: letters") << 13 << "co2-display-max" << 1.0f << "12a" << int(E::NotNumeric) << 0;
}

void TestBoardMap::parameterRows()
{
    QFETCH(int, k);
    QFETCH(QString, key);
    QFETCH(float, factor);
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(int, value);
    const board::ParameterRow row = board::Parameter(k);
    QCOMPARE(QString::fromLatin1(row.shownAt.key), key);
    // Compares addresses, not contents: shownAt has to refer to the entry in the position table
    // itself. Parameter 0, for example, is shown at position 5.
    QCOMPARE(&row.shownAt, &board::Positions()[std::size_t(k + 5)]); // the board shows parameter k at k + 5
    QCOMPARE(row.factor, factor);
    QCOMPARE(board::ParameterByKey(key), std::optional<int>(k));
    const board::EncodedParameter encoded = board::EncodeParameter(k, text);
    QCOMPARE(int(encoded.error), error);
    QCOMPARE(int(encoded.value), value);
}

// The same address rules as the window applies, seen as error codes. Any refusal in these rows
// leaves both addresses at 0, even where one of the two texts was good, as with old 1 and new 251.
void TestBoardMap::addressChange_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("oldAddress");
    QTest::addColumn<int>("newAddress");
    using E = board::AddressError;
    QTest::newRow("1 to 5") << "1" << "5" << int(E::None) << 1 << 5;
    QTest::newRow("fractions cut") << "1.9" << "250.9" << int(E::None) << 1 << 250;
    QTest::newRow("old not a number") << "abc" << "abc" << int(E::OldNotNumeric) << 0 << 0;
    QTest::newRow("new not a number") << "1" << "" << int(E::NewNotNumeric) << 0 << 0;
    // 0.9 is cut to 0, which is the broadcast address.
    QTest::newRow("broadcast") << "0.9" << "5" << int(E::Zero) << 0 << 0;
    QTest::newRow("251") << "1" << "251" << int(E::NewAbove250) << 0 << 0;
    // 251 is refused as a new address but accepted as an old one, so a board already set there can
    // still be moved.
    QTest::newRow("old 251 still a byte") << "251" << "3" << int(E::None) << 251 << 3;
    QTest::newRow("old 256") << "256" << "3" << int(E::NotAByte) << 0 << 0;
    // -0.5 rounds down to -1, so it fails as not being a byte and not as zero.
    QTest::newRow("new negative") << "1" << "-0.5" << int(E::NotAByte) << 0 << 0;
}

void TestBoardMap::addressChange()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(int, error);
    QFETCH(int, oldAddress);
    QFETCH(int, newAddress);
    const board::AddressChange change = board::CheckAddressChange(oldText, newText);
    QCOMPARE(int(change.error), error);
    QCOMPARE(int(change.oldAddress), oldAddress);
    QCOMPARE(int(change.newAddress), newAddress);
}

void TestBoardMap::meaningDecidesTheCommandLinesCheck_data()
{
    // The command line checks a value by what the row holds; the window keeps its own row checks (the
    // line-speed test on row 9, none on row 6).
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("measured");   // the command line refuses it as a reading
    QTest::addColumn<int>("error");       // the command line's board::ParameterError
    QTest::addColumn<bool>("ok");         // the command line takes it
    QTest::addColumn<int>("windowError"); // what the window's "设置" makes of it
    using E = board::ParameterError;
    // A live reading carries no error of its own: measured alone makes ok() false, while the
    // window's row check lets 9600 through as a line speed.
    QTest::newRow("co2-voltage 9600: a live reading")
        << "co2-voltage"
        << "9600" << true << int(E::None) << false << int(E::None);
    QTest::newRow("co2-voltage 600: a reading, whatever the window tests")
        << "co2-voltage"
        << "600" << true << int(E::None) << false << int(E::BaudRate);
    QTest::newRow("soil-voltage: the probe's live reading")
        << "soil-voltage"
        << "100" << true << int(E::None) << false << int(E::None);
    QTest::newRow("baud-rate 19200") << "baud-rate"
                                     << "19200" << false << int(E::None) << true << int(E::None);
    // The two checks part here: the command line wants a line speed in this row, the window
    // accepts any number that fits the register.
    QTest::newRow("baud-rate 1234: no line speed")
        << "baud-rate"
        << "1234" << false << int(E::BaudRate) << false << int(E::None);
    // Equal in value to 9600, but the command line judges the spelling as well and refuses the
    // decimal point.
    QTest::newRow("baud-rate 9600.0: a rate is a whole number")
        << "baud-rate"
        << "9600.0" << false << int(E::BaudRate) << false << int(E::None);
    QTest::newRow("temperature-offset 10.01")
        << "temperature-offset"
        << "10.01" << false << int(E::CorrectionRange) << false << int(E::CorrectionRange);
    // Neither measured nor in error, yet not ok: 65535 is 0xFFFF, which the board map decodes as
    // no value. A caller that tests only the error would miss this case.
    QTest::newRow("co2-display-max 65535: reads back as no value")
        << "co2-display-max"
        << "65535" << false << int(E::None) << false << int(E::None);
    QTest::newRow("co2-voltage-min 300: a setting") << "co2-voltage-min"
                                                    << "300" << false << int(E::None) << true << int(E::None);
}

void TestBoardMap::meaningDecidesTheCommandLinesCheck()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, measured);
    QFETCH(int, error);
    QFETCH(bool, ok);
    QFETCH(int, windowError);
    // The optional is dereferenced unchecked, so each key in the table has to name a parameter
    // row.
    const int k = *board::ParameterByKey(key);
    const board::ParameterValue value = board::CheckParameterValue(k, text);
    QCOMPARE(value.measured, measured);
    QCOMPARE(int(value.error), error);
    QCOMPARE(value.ok(), ok);
    QCOMPARE(int(board::EncodeParameter(k, text).error), windowError);
}

void TestBoardMap::referenceBounds()
{
    // A reference is what the reading can be: no colder than absolute zero and no more than the position
    // shows; relative humidity 0 to 100 %.
    const auto temperature = board::CalibratedQuantityByKey(QStringLiteral("temperature"));
    const auto humidity = board::CalibratedQuantityByKey(QStringLiteral("humidity"));
    // Both lookups must succeed before the pointers into the optionals are followed below.
    QVERIFY(temperature && humidity);
    QCOMPARE(temperature->lowest, -273.15);
    QCOMPARE(temperature->highest, 200.0);
    QCOMPARE(humidity->lowest, 0.0);
    QCOMPARE(humidity->highest, 100.0);
    // The residual allowed is a figure of the quantity, coarser than the register's step.
    QVERIFY(temperature->tolerance >= board::Resolution(temperature->position));
    QVERIFY(humidity->tolerance >= board::Resolution(humidity->position));
}

// The slots defined after this line are declared in the class above, so the generated main and
// meta-object code can refer to them already.
QTEST_MAIN(TestBoardMap)
#include "tst_boardmap.moc"

void TestBoardMap::readBack_data()
{
    // A value written through a row reads back where the board shows it, through the same map: the text
    // encoded as the window encodes it, then decoded at the row's position.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // board::ReadBack
    QTest::addColumn<QString>("shown");
    using R = board::ReadBack;
    // -3 becomes -300, goes out as 65236 and is decoded as signed, back to -3.00.
    QTest::newRow("signed offset -3") << "temperature-offset" << "-3" << int(R::Same) << "-3.00";
    // -0.01 becomes -1, which is 0xFFFF; that pattern means no value and is shown as 0.00, so the
    // kind is Other although the text was encoded without error.
    QTest::newRow("offset -0.01 goes out as 0xFFFF") << "temperature-offset" << "-0.01" << int(R::Other) << "0.00";
    // 0.005 times 100 is 0.5, and a half goes to the even neighbour 0.
    QTest::newRow("offset 0.005 rounds to even") << "humidity-offset" << "0.005" << int(R::Rounded) << "0.00";
    QTest::newRow("0.123 in hundredths") << "temperature-offset" << "0.123" << int(R::Rounded) << "0.12";
    // -1 times 10000 wraps to 65536 - 10000 = 55536, and this position is decoded as unsigned,
    // giving 5.5536.
    QTest::newRow("unsigned coefficient -1") << "soil-coefficient" << "-1" << int(R::Other) << "5.5536";
    QTest::newRow("coefficient 1.2345") << "soil-coefficient" << "1.2345" << int(R::Same) << "1.2345";
    QTest::newRow("soil-offset 65535 is 0xFFFF") << "soil-offset" << "65535" << int(R::Other) << "0";
    QTest::newRow("soil-offset 65534") << "soil-offset" << "65534" << int(R::Same) << "65534";
    // Unscaled and unsigned: 65536 - 5 = 65531.
    QTest::newRow("soil-offset -5") << "soil-offset" << "-5" << int(R::Other) << "65531";
    QTest::newRow("soil-offset 2.5 to even") << "soil-offset" << "2.5" << int(R::Rounded) << "2";
}

void TestBoardMap::readBack()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    const int k = *board::ParameterByKey(key);
    const board::EncodedParameter encoded = board::EncodeParameter(k, text);
    // The encoder takes all the texts of this table, the wrapping ones included; only the
    // read-back reveals that the board would show something else.
    QCOMPARE(int(encoded.error), int(board::ParameterError::None));
    const board::ParameterReadBack back = board::ReadBackOf(k, text, encoded.value);
    QCOMPARE(back.shown, shown);
    QCOMPARE(int(back.kind), kind);
}

void TestBoardMap::shownRange()
{
    // The ends of each range read back as themselves; one step beyond them does not.
    const auto range = [](const char* key) { return board::ParameterShownRange(*board::ParameterByKey(key)); };
    // The signed range is not the usual one: 327.68 is raw 32768 and -327.67 is raw 32769, so the
    // values turn negative just above 32768.
    QCOMPARE(range("temperature-offset").low, QStringLiteral("-327.67"));
    QCOMPARE(range("temperature-offset").high, QStringLiteral("327.68"));
    QCOMPARE(range("soil-coefficient").low, QStringLiteral("0.0000"));
    // The top is 65534 ten-thousandths, since 65535 is the pattern for no value.
    QCOMPARE(range("soil-coefficient").high, QStringLiteral("6.5534"));
    QCOMPARE(range("soil-offset").high, QStringLiteral("65534"));
    for (int k = 0; k < board::kParameterRows; ++k) {
        if (board::Parameter(k).check != board::ParameterCheck::None)
            continue; // the corrections and the line speed have narrower checks of their own
        const board::ShownRange r = board::ParameterShownRange(k);
        // Each end is sent through the encoder and the read-back again, so the texts that
        // ParameterShownRange gives must be accepted as input and come back as Same.
        for (const QString& end : {r.low, r.high}) {
            const board::EncodedParameter encoded = board::EncodeParameter(k, end);
            QCOMPARE(int(board::ReadBackOf(k, end, encoded.value).kind), int(board::ReadBack::Same));
        }
    }
}

// The new offset is current + reference - mean, rounded to the row's step. The current offset has
// to be added because the mean was measured with it already applied.
void TestBoardMap::calibratedOffset_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("mean");
    QTest::addColumn<QString>("offset");
    QTest::newRow("up from none") << "temperature" << 0.0 << 23.10 << 21.50 << "1.60";
    // 0.50 + 23.10 - 22.00 = 1.60; leaving out the current 0.50 would give 1.10.
    QTest::newRow("on top of an offset") << "temperature" << 0.50 << 23.10 << 22.00 << "1.60";
    // 1.00 + 45.0 - 47.35 = -1.35.
    QTest::newRow("down to a negative") << "humidity" << 1.00 << 45.0 << 47.35 << "-1.35";
    // The difference of 0.0034 is less than half a hundredth, so no correction results.
    QTest::newRow("a mean between steps") << "temperature" << 0.0 << 20.0 << 19.9966 << "0.00";
    // Hundredths the binary fraction misses (0.1 + 0.2) still come out at the step meant.
    QTest::newRow("binary fractions") << "humidity" << 0.1 << 0.2 << 0.0 << "0.30";
    // 0.125 is exact in binary, so 12.5 hundredths is a true tie and goes to the even 12.
    QTest::newRow("a half step to even") << "temperature" << 0.0 << 20.125 << 20.0 << "0.12";
}

void TestBoardMap::calibratedOffset()
{
    QFETCH(QString, key);
    QFETCH(double, current);
    QFETCH(double, reference);
    QFETCH(double, mean);
    QFETCH(QString, offset);
    // The expected offsets are spelled with a decimal point, so the locale is fixed before the
    // text is made.
    UseNumberLocale(QStringLiteral("C"));
    const auto quantity = board::CalibratedQuantityByKey(key);
    QVERIFY(quantity);
    // Ties the quantity to the row it corrects: temperature has to lead to temperature-offset, or
    // a calibration would be written to another quantity's register.
    QCOMPARE(QString::fromLatin1(board::Parameter(quantity->offsetRow).shownAt.key),
             key + QStringLiteral("-offset"));
    QCOMPARE(board::CalibratedOffset(quantity->offsetRow, current, reference, mean), offset);
}

void TestBoardMap::calibrationCheck_data()
{
    QTest::addColumn<QList<double>>("after");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("allowed");
    QTest::addColumn<bool>("holds");
    QTest::newRow("on the reference") << QList<double>{23.1, 23.1} << 23.1 << 0.10 << true;
    QTest::newRow("within the allowance") << QList<double>{23.19} << 23.1 << 0.10 << true;
    // The limit is inclusive: a residual of 0.10 against an allowance of 0.10 still holds.
    QTest::newRow("at the allowance") << QList<double>{23.2} << 23.1 << 0.10 << true;
    QTest::newRow("a step beyond it") << QList<double>{23.21} << 23.1 << 0.10 << false;
    // However wide the polls' spread, the mean must lie within the figure: a reading that drifted by
    // 0.44 over a long calibration is no calibration.
    QTest::newRow("a wide spread widens nothing") << QList<double>{23.1, 23.98} << 23.1 << 0.10 << false;
    // The mean lies 0.44 below the reference, within 0.50; the sign of the residual does not
    // matter to the verdict.
    QTest::newRow("a wider allowance given") << QList<double>{22.66} << 23.1 << 0.50 << true;
    // The mean of 21.51 is still 1.59 below the reference, as when a written offset had no effect.
    QTest::newRow("did not move") << QList<double>{21.5, 21.52} << 23.1 << 0.10 << false;
    QTest::newRow("moved the other way") << QList<double>{19.9} << 23.1 << 0.10 << false;
}

void TestBoardMap::calibrationCheck()
{
    QFETCH(QList<double>, after);
    QFETCH(double, reference);
    QFETCH(double, allowed);
    QFETCH(bool, holds);
    const board::SampleStats now = board::StatsOf(std::vector<double>(after.begin(), after.end()));
    const board::CalibrationCheck check = board::CheckCalibration(reference, now, allowed);
    QCOMPARE(check.holds, holds);
    QCOMPARE(check.allowed, allowed);
    // The residual is signed, mean minus reference; the tiny margin only absorbs floating-point
    // rounding.
    QVERIFY(qAbs(check.residual - (now.mean - reference)) < 1e-12);
}
