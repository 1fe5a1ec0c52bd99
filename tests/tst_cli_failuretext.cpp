// The command line's words for a request that was not answered as it should be: what came is always
// named, and "no answer" is said only when nothing came at all. (Through a gateway, whose replies the
// link knows only once it is open, tst_cli_gateway hears the same words from the real program.)

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/LineOptions.h"

#include <QtTest>

class TestCliFailureText : public QObject
{
    Q_OBJECT

private slots:
    void namesWhatCame_data();
    void namesWhatCame();
};

void TestCliFailureText::namesWhatCame_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<bool>("onlyCopy");
    QTest::addColumn<bool>("echoed");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("unsaid");
    QTest::newRow("nothing came") << "/dev/ttyUSB0" << "" << QByteArray() << false << false
                                  << "): no answer (timeout)\n  a board at another address or baud rate?"
                                  << "set aside";
    QTest::newRow("only the adapter's echo of a read")
        << "/dev/ttyUSB0" << "" << QByteArray() << false << true << "no answer behind the adapter's echo (timeout)"
        << "no answer (";
    QTest::newRow("a frame set aside on a converter")
        << "rtu-tcp://10.0.0.5:4001" << "sooner than the line carries it" << QByteArray::fromHex("010302086634a3")
        << false << false
        << "what came was not the answer: sooner than the line carries it (timeout; set aside 01 03 02 08 66 34 A3)"
        << "no answer";
    QTest::newRow("one copy of a write")
        << "/dev/ttyUSB0" << "only one copy of the request came back: the adapter's echo with no answer behind it"
        << QByteArray() << true << true
        << "): only one copy of the request came back: the adapter's echo with no answer behind it (timeout)"
        << "no answer (";
}

void TestCliFailureText::namesWhatCame()
{
    QFETCH(QString, port);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, refused);
    QFETCH(bool, onlyCopy);
    QFETCH(bool, echoed);
    QFETCH(QString, said);
    QFETCH(QString, unsaid);
    LineOptions options;
    options.port = port;
    const BoardLink link(options);
    BoardAnswer answer; // a deadline passed without a whole answer
    answer.attempts = 1;
    answer.refusal = refusal;
    answer.refusedBytes = refused;
    answer.onlyCopy = onlyCopy;
    answer.echoed = echoed;
    const QString text = FailureText::Failure(link, 1, QStringLiteral("read"), answer);
    QVERIFY2(text.contains(said), qPrintable(text));
    QVERIFY2(!text.contains(unsaid), qPrintable(text));
}

QTEST_MAIN(TestCliFailureText)
#include "tst_cli_failuretext.moc"
