/*
 * Exercises the polling cycle on a bench with a fake port. StartPolling resets the counters, takes
 * the interval from txtTimerSet and arms a PollTimer; PollTick then sends one measurement read,
 * and ReplyHandler, connected to OnComm where a test needs it, counts the answer. Whether the
 * timer runs and whether state.PollEnabled is set are separate matters: stopping or a refused
 * request ends the first, a vanished port clears the second. Several tests call PollTick by hand
 * to avoid depending on timing.
 */
#include "HandlerBench.h"
#include "WaitFor.h"
#include "window/ReplyHandler.h"
#include "window/polling/Polling.h"

#include <QEventLoop>
#include <QtTest>

// "循环", "停止" and the timer tick, on the bench; the timer is the tool's own PollTimer.
class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    void timerDesignedIdle();
    void interval_data();
    void interval();
    void stopKeepsState();
    void tickRepairsLength();
    void refusedTickStopsPolling_data();
    void refusedTickStopsPolling();
    void counterWrapRestartsBothCounts();
    void stalledWhenPortVanishes();
    void ticksWaitWhileMessageOpen();
};

void TestPolling::timerDesignedIdle()
{
    PollTimer timer;
    int ticks = 0;
    timer.setTickHandler([&] { ++ticks; });
    QVERIFY(timer.isEnabled());
    QCOMPARE(timer.interval(), 0);
    // qWait keeps the event loop running, so a timer that could fire would do so here; a plain
    // QTimer with interval 0 would fire continually.
    QTest::qWait(100);
    QCOMPARE(ticks, 0); // interval 0: enabled but silent
    timer.setInterval(10);
    QVERIFY(WaitFor([&] { return ticks >= 2; }, 5000));
    timer.setEnabled(false);
    QVERIFY(!timer.isTicking());
}

void TestPolling::interval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval"); // 0: refused
    QTest::addColumn<QString>("message");
    const QString notNumber = "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
    const QString range = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
    QTest::newRow("1000") << "1000" << 1000 << "";
    QTest::newRow("50") << "50" << 50 << "";
    QTest::newRow("60000") << "60000" << 60000 << "";
    // The limits are tested before rounding: 60000.6 passes and is then rounded to 60001, although
    // 60001 typed directly is refused.
    QTest::newRow("60000.6 rounds past the test") << "60000.6" << 60001 << "";
    QTest::newRow("50.5 to even") << "50.5" << 50 << "";
    QTest::newRow("49") << "49" << 0 << range;
    // Rounding first would make this 50 and let it through.
    QTest::newRow("49.9") << "49.9" << 0 << range;
    QTest::newRow("60001") << "60001" << 0 << range;
    QTest::newRow("abc") << "abc" << 0 << notNumber;
    QTest::newRow("empty") << "" << 0 << notNumber;
}

void TestPolling::interval()
{
    QFETCH(QString, text);
    QFETCH(int, interval);
    QFETCH(QString, message);
    HandlerBench b;
    b.openPort();
    PollTimer timer;
    // 777 appears in no row, so finding it afterwards proves that a refused text left the interval
    // alone.
    timer.setInterval(777);
    timer.setEnabled(false);
    b.state.PollEnabled = false;
    b.ui.lblCounter->setText("12");
    b.ui.lblErrCounter->setText("9");
    b.state.RecvCount = 9;
    b.ui.txtTimerSet->setText(text);

    StartPolling(b.ctx, timer);

    // Counters are reset first, whether or not the interval is taken.
    QCOMPARE(b.ui.lblCounter->text(), QString("1"));
    QCOMPARE(b.ui.lblErrCounter->text(), QString("1"));
    QCOMPARE(b.state.RecvCount, 1);
    // An empty message column marks the rows whose interval is accepted.
    if (message.isEmpty()) {
        QVERIFY(b.messages.isEmpty());
        QCOMPARE(timer.interval(), interval);
        QVERIFY(timer.isEnabled());
        QVERIFY(b.state.PollEnabled);
    } else {
        QCOMPARE(b.messageTexts(), QStringList{message});
        QCOMPARE(timer.interval(), 777);
        QVERIFY(!timer.isEnabled());
        QVERIFY(!b.state.PollEnabled);
    }
}

void TestPolling::stopKeepsState()
{
    HandlerBench b;
    b.openPort();
    PollTimer timer;
    StartPolling(b.ctx, timer);
    QVERIFY(timer.isTicking());
    b.ui.lblCounter->setText("7");
    // Stopping disarms the timer and nothing else: the interval, the counter and PollEnabled stay
    // as they were.
    StopPolling(timer);
    QVERIFY(!timer.isTicking());
    QCOMPARE(timer.interval(), 1000);
    QVERIFY(b.state.PollEnabled);
    QCOMPARE(b.ui.lblCounter->text(), QString("7"));
}

void TestPolling::tickRepairsLength()
{
    HandlerBench b;
    b.openPort();
    b.ui.txtDataLength->setText("abc");
    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.ui.txtDataLength->text(), QString("1"));
    // value(0) gives an empty array if nothing was written, so the check fails cleanly instead of
    // reading past the list.
    QCOMPARE(b.serial.written.value(0).toHex(' ').toUpper(), QByteArray("01 03 00 00 00 01 84 0A"));
    // The reply to a one-register read has 5 + 2 * 1 = 7 bytes.
    QCOMPARE(b.serial.RThreshold(), 7);
}

void TestPolling::refusedTickStopsPolling_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("station emptied") << "txtStationID" << "" << "你输入的设备地址格式有误!";
    // A number out of range is reported, unlike the text "abc" above, which is replaced by 1.
    QTest::newRow("length 31, not repaired") << "txtDataLength" << "31" << "你输入的数据长度格式有误,正确的值应该为1-30!";
    QTest::newRow("function not a number") << "txtFunID" << "x" << "你输入的功能码格式有误!";
}

void TestPolling::refusedTickStopsPolling()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    HandlerBench b;
    b.openPort();
    // The table holds a field name because the widgets do not exist until the row has built its
    // bench.
    QLineEdit* edit = field == "txtStationID" ? b.ui.txtStationID : field == "txtFunID" ? b.ui.txtFunID
                                                                                         : b.ui.txtDataLength;
    edit->setText(text);
    // The timer that fires is also the one passed to PollTick, so a refusal can disarm it.
    b.Timer2.setTickHandler([&] { PollTick(b.ctx, b.Timer2); });
    b.ui.txtTimerSet->setText("50");
    StartPolling(b.ctx, b.Timer2);
    QVERIFY(b.Timer2.isTicking());

    // One box, then the timer is disarmed as by "停止", so the technician can reach the field.
    QVERIFY(WaitFor([&] { return !b.Timer2.isTicking(); }, 5000));
    QCOMPARE(b.messageTexts(), QStringList{message});
    QVERIFY(b.serial.written.isEmpty());
    QCOMPARE(edit->text(), text);
    // The refusal stops the timer but leaves PollEnabled set, so no new choice of port is needed
    // before restarting.
    QVERIFY(b.state.PollEnabled);

    // Mended and started again, it polls.
    edit->setText(field == "txtDataLength" ? "19" : field == "txtFunID" ? "3" : "1");
    StartPolling(b.ctx, b.Timer2);
    QVERIFY(WaitFor([&] { return !b.serial.written.isEmpty(); }, 5000));
    StopPolling(b.Timer2);
}

void TestPolling::counterWrapRestartsBothCounts()
{
    HandlerBench b;
    b.openPort();
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    // Both labels and the stored count start at 65536, the point from which the next tick restarts
    // at 1.
    b.ui.lblCounter->setText("65536");
    b.ui.lblErrCounter->setText("65536");
    b.state.RecvCount = 65536;

    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.ui.lblCounter->text(), QString("1"));
    QCOMPARE(b.serial.written.size(), 1);
    // 43 bytes is a complete reply to the default read of 19 registers: 5 + 2 * 19.
    b.serial.deliver(QByteArray(43, '\0'));
    QCOMPARE(b.ui.lblErrCounter->text(), QString("1"));

    // The next reads go on at once instead of holding back for some 65535 ticks.
    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.ui.lblCounter->text(), QString("2"));
    QCOMPARE(b.serial.written.size(), 2);
}

void TestPolling::stalledWhenPortVanishes()
{
    HandlerBench b;
    b.openPort();
    PollTimer timer;
    QObject::connect(&b.serial, &SerialComponent::OnComm, [&] { ReplyHandler(b.ctx); });
    StartPolling(b.ctx, timer);
    // StartPolling is still needed for the counter reset.
    StopPolling(timer); // ticks are driven by hand below
    PollTick(b.ctx, b.Timer2);
    b.serial.deliver(QByteArray(43, '\0'));

    // The adapter goes: the component closes the port and says so once.
    b.serial.setPortOpen(false);
    b.serial.raiseError(SerialComponent::comEventDeviceLost);
    // Three ticks without a port must produce a single message, since the stall clears
    // PollEnabled.
    PollTick(b.ctx, b.Timer2);
    PollTick(b.ctx, b.Timer2);
    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.messageTexts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
    QCOMPARE(b.lamp.shown, LampColour::Red);
    QVERIFY(!b.state.PollEnabled);
    const QString stalledAt = b.ui.lblCounter->text();
    // With PollEnabled cleared, a tick does not even advance the counter.
    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.ui.lblCounter->text(), stalledAt);

    // Choosing the port again resumes the reads.
    b.ui.Combo1->setCurrentIndex(0);
    b.ctx.Combo1_Click();
    QVERIFY(b.state.PollEnabled);
    // Taken just before the tick, so the check does not depend on how many reads went out earlier.
    const int sent = b.serial.written.size();
    PollTick(b.ctx, b.Timer2);
    QCOMPARE(b.serial.written.size(), sent + 1);
}

void TestPolling::ticksWaitWhileMessageOpen()
{
    HandlerBench b; // port closed: the first tick's read raises the box
    PollTimer timer;
    // PollTick gets b.Timer2 while the local timer fires it. The refusal therefore does not disarm
    // the timer under test, which could go on to raise further boxes.
    timer.setTickHandler([&] { PollTick(b.ctx, b.Timer2); });
    b.ui.txtDataLength->setText("31"); // every read reports, whatever PollEnabled says
    int ticksDuringBox = 0;
    b.ctx.message = [&](const UserMessage& m) {
        b.messages << m;
        // Stand in for the modal box: its event loop keeps the timer running for a while.
        QEventLoop loop;
        // At 50 ms per tick, several timeouts fall within these 300 ms.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        // Counted after the loop has ended, so this is the number of boxes already closed.
        ++ticksDuringBox;
    };
    b.ui.txtTimerSet->setText("50");
    StartPolling(b.ctx, timer);
    QVERIFY(WaitFor([&] { return b.messages.size() >= 1; }, 5000));
    WaitFor([&] { return ticksDuringBox == 1; }, 5000);
    QCOMPARE(ticksDuringBox, 1);
    StopPolling(timer);
    // One box per opening, never one stacked upon another.
    QCOMPARE(b.messages.size(), ticksDuringBox);
}

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
