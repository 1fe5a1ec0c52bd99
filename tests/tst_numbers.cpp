/*
 * Checks how text becomes numbers under a given locale, and how numbers are rounded and turned
 * back into text. Each test function runs once per row of its _data partner and fetches the
 * columns by name. The tests pick a locale with UseNumberLocale and then call the Numbers
 * functions, while cleanup() puts the saved Numbers::Locale() back. The last test also switches
 * the C library's numeric locale, to show that parsing to a float does not depend on it.
 */
#include "NumberLocale.h"
#include "board/Numbers.h"

#include <QtTest>

#include <clocale>
#include <string>

// The text conventions shared by every handler, in a "." locale, a "," locale and one with its own digits.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, even when a check has failed and returned early, so one
    // row's locale cannot reach the next.
    void cleanup() { Numbers::Locale() = m_saved; }

    void isNumeric_data();
    void isNumeric();
    void roundings_data();
    void roundings();
    void bytes_data();
    void bytes();
    void formats_data();
    void formats();
    void singlePrecision_data();
    void singlePrecision();

private:
    // Copied while the test object is constructed, before any row has changed the locale.
    QLocale m_saved = Numbers::Locale();
};

void TestNumbers::isNumeric_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "C" << "19" << true << 19.0;
    QTest::newRow("negative fraction") << "C" << "-1.5" << true << -1.5;
    QTest::newRow("plus sign") << "C" << "+3" << true << 3.0;
    QTest::newRow("exponent") << "C" << "9.6E3" << true << 9600.0;
    QTest::newRow("blanks around") << "C" << " 12 " << true << 12.0;
    QTest::newRow("empty") << "C" << "" << false << 0.0;
    QTest::newRow("blank") << "C" << "  " << false << 0.0;
    QTest::newRow("letters") << "C" << "abc" << false << 0.0;
    QTest::newRow("trailing letter") << "C" << "12a" << false << 0.0;
    QTest::newRow("two points") << "C" << "1.2.3" << false << 0.0;
    // The comma is the group separator here, and a grouped number is refused instead of being read
    // as 1000.
    QTest::newRow("grouping refused") << "C" << "1,000" << false << 0.0;
    QTest::newRow("comma locale, comma") << "de_DE" << "1,5" << true << 1.5;
    QTest::newRow("comma locale, exponent") << "de_DE" << "9,6E3" << true << 9600.0;
    // The point groups digits in German, so this text is refused and read neither as 1.5 nor as
    // 15.
    QTest::newRow("comma locale, point") << "de_DE" << "1.5" << false << 0.0;
}

void TestNumbers::isNumeric()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    UseNumberLocale(locale);
    QCOMPARE(Numbers::IsNumeric(text), numeric);
    // QCOMPARE is tolerant for doubles, but an expected 0.0 is matched by an exact zero alone.
    QCOMPARE(Numbers::ToDouble(text), value);
}

// IntPart goes towards minus infinity, so -0.5 gives -1. RoundEven takes the nearest integer and
// sends a tie to the even one, so 2.5 gives 2 but 3.5 gives 4.
void TestNumbers::roundings_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("intPart");
    QTest::addColumn<double>("even");
    QTest::newRow("-0.5") << -0.5 << -1.0 << -0.0;
    QTest::newRow("30.9") << 30.9 << 30.0 << 31.0;
    QTest::newRow("2.5") << 2.5 << 2.0 << 2.0;
    QTest::newRow("3.5") << 3.5 << 3.0 << 4.0;
    QTest::newRow("100.5") << 100.5 << 100.0 << 100.0;
    QTest::newRow("101.5") << 101.5 << 101.0 << 102.0;
    QTest::newRow("-1.5") << -1.5 << -2.0 << -2.0;
    QTest::newRow("2.7") << 2.7 << 2.0 << 3.0;
}

void TestNumbers::roundings()
{
    QFETCH(double, value);
    QFETCH(double, intPart);
    QFETCH(double, even);
    QCOMPARE(Numbers::IntPart(value), intPart);
    QCOMPARE(Numbers::RoundEven(value), even);
}

void TestNumbers::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("floored");  // -1: no byte
    QTest::addColumn<int>("rounded");
    QTest::newRow("1.9") << "1.9" << 1 << 2;
    QTest::newRow("255") << "255" << 255 << 255;
    // The integer part 255 still fits a byte, while the tie rounds to the even 256 and does not.
    QTest::newRow("255.5") << "255.5" << 255 << -1;
    QTest::newRow("256") << "256" << -1 << -1;
    QTest::newRow("300") << "300" << -1 << -1;
    // Here it is the other way round: the integer part is -1 and is refused, while rounding gives
    // 0.
    QTest::newRow("-0.4") << "-0.4" << -1 << 0;
    QTest::newRow("-1") << "-1" << -1 << -1;
    QTest::newRow("abc") << "abc" << -1 << -1;
}

void TestNumbers::bytes()
{
    QFETCH(QString, text);
    QFETCH(int, floored);
    QFETCH(int, rounded);
    UseNumberLocale("C");
    const auto f = Numbers::ByteFromIntPart(text);
    const auto r = Numbers::ByteFromRounded(text);
    // An empty result is mapped to -1, which no byte can equal, so both outcomes fit one int
    // column.
    QCOMPARE(f ? int(*f) : -1, floored);
    QCOMPARE(r ? int(*r) : -1, rounded);
}

// The value is an integer already scaled by ten to the power of decimals: 2534 with 2 decimals
// reads 25.34.
void TestNumbers::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("25.34") << "C" << qint64(2534) << 2 << "25.34";
    QTest::newRow("0.00") << "C" << qint64(0) << 2 << "0.00";
    // The whole part is zero, so the minus sign must come from the value itself.
    QTest::newRow("-0.02") << "C" << qint64(-2) << 2 << "-0.02";
    QTest::newRow("-455.35") << "C" << qint64(-45535) << 2 << "-455.35";
    QTest::newRow("no grouping") << "C" << qint64(6553400) << 2 << "65534.00";
    QTest::newRow("1.2345") << "C" << qint64(12345) << 4 << "1.2345";
    QTest::newRow("0.0001") << "C" << qint64(1) << 4 << "0.0001";
    QTest::newRow("comma separator") << "de_DE" << qint64(-536) << 2 << "-5,36";
    QTest::newRow("comma, four") << "de_DE" << qint64(10000) << 4 << "1,0000";
}

void TestNumbers::formats()
{
    QFETCH(QString, locale);
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    UseNumberLocale(locale);
    QCOMPARE(Numbers::FormatScaled(value, decimals), text);
    // Repeated under each row's locale: no group separator may appear in either of them.
    QCOMPARE(Numbers::FormatInteger(-11765), QString("-11765"));
}

void TestNumbers::singlePrecision_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<float>("value");
    // 1.005f * 100 is exactly 100.5 in single precision: the text is rounded to a float, not a double.
    QTest::newRow("C, 1.005") << "C" << "1.005" << true << 1.005f;
    // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
    // even significand.
    QTest::newRow("C, tie to even") << "C" << "16777217" << true << 16777216.0f;
    QTest::newRow("C, plus sign") << "C" << "+3.5" << true << 3.5f;
    QTest::newRow("C, exponent") << "C" << "-2.5E-3" << true << -2.5e-3f;
    // The largest float is about 3.4e38, so this is refused instead of becoming infinity.
    QTest::newRow("C, beyond single precision") << "C" << "1e39" << false << 0.0f;
    QTest::newRow("C, not a number") << "C" << "x" << false << 0.0f;
    QTest::newRow("C, infinity") << "C" << "inf" << false << 0.0f;
    // Just below the midpoint between two floats: a parse through a double lands on the midpoint and
    // rounds up to 101.5.
    QTest::newRow("de_DE, below a midpoint") << "de_DE" << "101,499996185302734374" << true << 101.49999237060546875f;
    QTest::newRow("de_DE, comma") << "de_DE" << "-0,25" << true << -0.25f;
    QTest::newRow("de_DE, exponent") << "de_DE" << "1,5E3" << true << 1500.0f;
    QTest::newRow("de_DE, point") << "de_DE" << "1.5" << false << 0.0f;
    // Native and ASCII digits may be mixed within one number.
    QTest::newRow("ar_EG, own digit then ASCII") << "ar_EG" << QString::fromUtf8("٦055") << true << 6055.0f;
    QTest::newRow("ar_EG, own digits") << "ar_EG" << QString::fromUtf8("٦٠٥٥") << true << 6055.0f;
    QTest::newRow("ar_EG, ASCII digits") << "ar_EG" << "10" << true << 10.0f;
    QTest::newRow("ar_EG, separator") << "ar_EG" << QString::fromUtf8("٦٫٥") << true << 6.5f;
    QTest::newRow("ar_EG, minus") << "ar_EG" << QString::fromUtf8("-٣") << true << -3.0f;
    QTest::newRow("ar_EG, minus sign U+2212") << "ar_EG" << QString::fromUtf8("−١٫٥") << true << -1.5f;
    QTest::newRow("ar_EG, ASCII exponent") << "ar_EG" << QString::fromUtf8("١e٢") << true << 100.0f;
    QTest::newRow("ar_EG, point") << "ar_EG" << "1.5" << false << 0.0f;
}

void TestNumbers::singlePrecision()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(float, value);
    UseNumberLocale(locale);
    // The process's own C locale must not matter: give it the same decimal comma where the system has it.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (locale == "de_DE")
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const auto single = Numbers::ToSingle(text);
    // Put back before the checks, since a failing one returns at once and would leave the process
    // with the changed locale.
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QCOMPARE(bool(single), parsed);
    // Compared with ==, because QCOMPARE's tolerance for floats would also accept a neighbour,
    // such as 101.5 for 101.49999237.
    if (parsed)
        QVERIFY2(*single == value, qPrintable(QString::number(double(*single), 'g', 17)));
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
