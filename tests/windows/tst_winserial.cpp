// The serial component over the Win32 transport on a real COM port. The runner (scripts/windows.sh test) puts the board
// simulator on a pseudo-terminal and gives it to wine as the COM port named by KM_TEST_COM (COM3): every
// reply here is the simulator's own, however the pseudo-terminal splits it.
#include "line/ComName.h"
#include "line/LineTarget.h"
#include "line/LineComm.h"
#include "line/windows/WinSerialTransport.h"
#include "protocol/ReplyRules.h"
#include "protocol/RequestFrame.h"

#include <QSignalSpy>
#include <QtTest>

#include <windows.h>

namespace {

constexpr int kRegisters = 19;
constexpr int kReplyLength = km::ExpectedReplyLength(kRegisters); // 43

QByteArray MeasurementRequest()
{
    const km::RequestFrame frame = km::CompleteFrame(km::MeasurementReadHeader(1, 3, 0, kRegisters));
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

bool WholeReply(const QByteArray& bytes)
{
    const km::RequestFrame frame = km::CompleteFrame(km::MeasurementReadHeader(1, 3, 0, kRegisters));
    return km::JudgeReply(km::RegistersReplyTo(frame), reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          std::size_t(bytes.size()))
        .ok();
}

} // namespace

class WinSerialTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void comDevices_data();
    void comDevices();
    void receiveEventAtThreshold_data();
    void receiveEventAtThreshold();
    void noReceiveEventsAtThresholdZero();
    void emptyingTheInputReadsLeftoversAway();
    void settingsAtEveryRate_data();
    void settingsAtEveryRate();
    void portHeldElsewhereFailsTheOpen();
    void missingPortFailsTheOpen();

private:
    void openPort(LineComm& port, const QString& settings = QStringLiteral("9600,N,8,1"));
    QString m_com;
};

void WinSerialTest::initTestCase()
{
    m_com = qEnvironmentVariable("KM_TEST_COM");
    if (m_com.isEmpty())
        QSKIP("no COM port with the simulator on it (KM_TEST_COM; scripts/windows.sh test gives one)");
}

// The Win32 error of the port's last failed open.
unsigned long OpenError(const LineComm& port)
{
    const auto* transport = qobject_cast<const WinSerialTransport*>(port.transport());
    return transport ? transport->openError() : 0;
}

void WinSerialTest::openPort(LineComm& port, const QString& settings)
{
    port.setPortName(m_com);
    port.setSettings(settings);
    QVERIFY2(port.setPortOpen(true),
             qPrintable(QStringLiteral("%1: error %2").arg(port.targetText()).arg(OpenError(port))));
    QVERIFY(port.PortOpen());
}

void WinSerialTest::comDevices_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("comPort");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM3") << "COM3" << 3 << "\\\\.\\COM3";
    QTest::newRow("COM12") << "COM12" << 12 << "\\\\.\\COM12";
    QTest::newRow("device form") << "\\\\.\\COM12" << 12 << "\\\\.\\COM12";
    QTest::newRow("COM255") << "com255" << 255 << "\\\\.\\COM255";
}

void WinSerialTest::comDevices()
{
    QFETCH(QString, given);
    QFETCH(int, comPort);
    QFETCH(QString, device);
    LineTarget target;
    QString error;
    QVERIFY2(ParseLineTarget(given, target, error), qPrintable(error));
    QCOMPARE(int(target.kind), int(LineTarget::Kind::ComName));
    QCOMPARE(target.comPort, comPort);
    QCOMPARE(ComDevice(target.comPort), device);
}

void WinSerialTest::receiveEventAtThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::newRow("every byte") << 1;
    QTest::newRow("part of the reply") << 10;
    QTest::newRow("the whole reply") << kReplyLength;
}

void WinSerialTest::receiveEventAtThreshold()
{
    QFETCH(int, threshold);
    LineComm port;
    openPort(port);
    port.setRThreshold(threshold);
    QByteArray got;
    int atEvent = -1;
    QSignalSpy events(&port, &SerialComponent::OnComm);
    connect(&port, &SerialComponent::OnComm, this, [&] {
        QCOMPARE(port.CommEvent(), SerialComponent::comEvReceive);
        if (atEvent < 0)
            atEvent = port.InBufferCount();
        got += port.Input();
    });
    port.setOutput(MeasurementRequest());
    // Every event comes once the threshold's bytes are buffered; the first finds at least that many.
    QTRY_VERIFY_WITH_TIMEOUT(got.size() + port.InBufferCount() >= kReplyLength, 10000);
    got += port.Input();
    QVERIFY(atEvent >= threshold);
    QCOMPARE(got.size(), kReplyLength);
    QVERIFY(WholeReply(got));
    if (threshold == kReplyLength)
        QCOMPARE(events.count(), 1);
}

void WinSerialTest::noReceiveEventsAtThresholdZero()
{
    LineComm port;
    openPort(port);
    port.setRThreshold(0);
    QSignalSpy events(&port, &SerialComponent::OnComm);
    port.setOutput(MeasurementRequest());
    QTRY_COMPARE_WITH_TIMEOUT(port.InBufferCount(), kReplyLength, 10000);
    QCoreApplication::processEvents(); // any wake the arrival caused has been handled
    QCOMPARE(events.count(), 0);
    QVERIFY(WholeReply(port.Input()));
    QCOMPARE(port.InBufferCount(), 0);
}

void WinSerialTest::emptyingTheInputReadsLeftoversAway()
{
    LineComm port;
    openPort(port);
    port.setRThreshold(0);
    port.setOutput(MeasurementRequest());
    QTRY_COMPARE_WITH_TIMEOUT(port.InBufferCount(), kReplyLength, 10000);
    port.setInBufferCount(0);
    QCOMPARE(port.InBufferCount(), 0);
    // The next reply comes whole: nothing of the old one is left and nothing of the new one was lost.
    port.setRThreshold(kReplyLength);
    QSignalSpy events(&port, &SerialComponent::OnComm);
    port.setOutput(MeasurementRequest());
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 10000);
    const QByteArray reply = port.Input();
    QCOMPARE(reply.size(), kReplyLength);
    QVERIFY(WholeReply(reply));
}

void WinSerialTest::settingsAtEveryRate_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("opens");
    for (const char* rate : {"2400", "4800", "9600", "19200", "38400"})
        QTest::newRow(rate) << QStringLiteral("%1,N,8,1").arg(QLatin1String(rate)) << true;
    QTest::newRow("even parity") << "9600,E,8,1" << false;
    QTest::newRow("seven bits") << "9600,N,7,1" << false;
    QTest::newRow("no rate") << ",N,8,1" << false;
}

void WinSerialTest::settingsAtEveryRate()
{
    QFETCH(QString, settings);
    QFETCH(bool, opens);
    LineComm port;
    port.setPortName(m_com);
    port.setSettings(settings);
    QCOMPARE(port.setPortOpen(true), opens);
    QCOMPARE(port.PortOpen(), opens);
    port.setPortOpen(false);
    QVERIFY(!port.PortOpen());
}

void WinSerialTest::portHeldElsewhereFailsTheOpen()
{
    // Windows' serial drivers open a port for one handle at a time; wine's serial devices are Unix
    // terminals, which it lets any number of handles open.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QSKIP("wine opens a serial device more than once; Windows does not");
    LineComm first;
    openPort(first);
    LineComm second;
    second.setPortName(m_com);
    QVERIFY(!second.setPortOpen(true));
    QVERIFY(!second.PortOpen());
    // Let go, the port opens for the next one, and the first is not disturbed by the refused open.
    first.setRThreshold(kReplyLength);
    QSignalSpy events(&first, &SerialComponent::OnComm);
    first.setOutput(MeasurementRequest());
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 10000);
    QVERIFY(WholeReply(first.Input()));
    first.setPortOpen(false);
    QVERIFY(second.setPortOpen(true));
}

void WinSerialTest::missingPortFailsTheOpen()
{
    LineComm port;
    port.setCommPort(250); // no such port in the test's wine prefix
    QVERIFY(!port.setPortOpen(true));
    QVERIFY(!port.PortOpen());
    port.setOutput(MeasurementRequest()); // ignored while closed
    QCOMPARE(port.InBufferCount(), 0);
}

QTEST_GUILESS_MAIN(WinSerialTest)
#include "tst_winserial.moc"
