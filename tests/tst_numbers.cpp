#include "NumberLocale.h"
#include "exchange/Numbers.h"

#include <QtTest>

// The text conventions shared by every handler, in a "." locale and in a "," locale.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Numbers::Locale() = m_saved; }

    void isNumeric_data();
    void isNumeric();
    void roundings_data();
    void roundings();
    void bytes_data();
    void bytes();
    void formats_data();
    void formats();
    void singlePrecision();

private:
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
    QTest::newRow("grouping refused") << "C" << "1,000" << false << 0.0;
    QTest::newRow("comma locale, comma") << "de_DE" << "1,5" << true << 1.5;
    QTest::newRow("comma locale, exponent") << "de_DE" << "9,6E3" << true << 9600.0;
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
    QCOMPARE(Numbers::ToDouble(text), value);
}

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
    QTest::newRow("255.5") << "255.5" << 255 << -1;
    QTest::newRow("256") << "256" << -1 << -1;
    QTest::newRow("300") << "300" << -1 << -1;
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
    QCOMPARE(f ? int(*f) : -1, floored);
    QCOMPARE(r ? int(*r) : -1, rounded);
}

void TestNumbers::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("25.34") << "C" << qint64(2534) << 2 << "25.34";
    QTest::newRow("0.00") << "C" << qint64(0) << 2 << "0.00";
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
    QCOMPARE(Numbers::FormatInteger(-11765), QString("-11765"));
}

void TestNumbers::singlePrecision()
{
    UseNumberLocale("C");
    // Parsed straight to the nearest float: 1.005f * 100 is exactly 100.5 in single precision.
    const auto v = Numbers::ToSingle("1.005");
    QVERIFY(v);
    QCOMPARE(float(*v * 100.0f), 100.5f);
    QVERIFY(!Numbers::ToSingle("1e39")); // beyond single precision
    QVERIFY(!Numbers::ToSingle("x"));
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
