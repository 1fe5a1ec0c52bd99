#include "FakeSerial.h"
#include "WaitFor.h"
#include "window/ui/FrameBox.h"
#include "window/ui/LineControl.h"
#include "window/ui/frmMain.h"

#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QtTest>

#include <cmath>

// The designed window: every control where the board's technicians expect it, with its caption, default
// text, visibility and enabling; the lamp's stacking; the "设置" array's one handler; and the controls that
// were pushed beyond the right edge of their frame so that they exist but cannot be seen.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void window();
    void lampStack();
    void setButtonsShareOneHandler();
    void beyondFrameEdge_data();
    void beyondFrameEdge();
    void partialRepaintsMatchWholeFrame();
    void echoDrawsAsAPlainBox();
    void readingsDrawAsShaped();

private:
    QWidget* find(frmMain& w, const QString& name) { return w.findChild<QWidget*>(name); }
};

namespace {

const QColor LightGrey(224, 224, 224);
const QColor Red(255, 0, 0);
const QColor DarkBlue(0, 0, 128);
const QString Unchecked = QStringLiteral("<unchecked>");
constexpr int NoSize = -1; // a width the designed layout leaves open

// What the text and background of a control look like, beyond the window's default.
enum Look {
    Default,
    Centred,   // text centred
    Opaque,    // light grey background (frames, the lamp holder)
    RowLabel,  // black text on a transparent background
    Unit,      // Arial 10.5 pt, red, transparent background
    RangeHint, // red on light grey
    Example,   // dark blue
};

struct Window {
    FakeSerial serial;
    QList<UserMessage> messages;
    frmMain w{serial, [this](const UserMessage& m) { messages << m; }};
};

void row(const QString& name, const char* parent, const char* kind, int left, int top, int width, int height,
         const QString& text, bool visible = true, bool enabled = true, Look look = Default)
{
    QTest::newRow(qPrintable(name)) << name << QString(parent) << QString(kind) << left << top << width << height
                                    << text << visible << enabled << int(look);
}

bool near(int pixels, int twips) { return std::abs(pixels - twips / 15.0) <= 1.0; }

QString shownText(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

bool isKind(QWidget* w, const QString& kind)
{
    if (kind == "frame")
        return qobject_cast<QGroupBox*>(w);
    if (kind == "label")
        return qobject_cast<QLabel*>(w);
    if (kind == "text")
        return qobject_cast<QLineEdit*>(w);
    if (kind == "multi") {
        auto* p = qobject_cast<QPlainTextEdit*>(w);
        return p && p->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
               p->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
    }
    if (kind == "combo") {
        auto* c = qobject_cast<QComboBox*>(w);
        return c && c->isEditable();
    }
    if (kind == "button")
        return qobject_cast<QPushButton*>(w);
    if (kind == "image")
        return qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->hasScaledContents();
    if (kind == "line")
        return qobject_cast<LineControl*>(w);
    return kind == "picture";
}

Qt::Alignment alignmentOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->alignment();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->alignment();
    return {};
}

QColor textColour(QWidget* w) { return w->palette().color(QPalette::Active, QPalette::WindowText); }
bool opaqueGrey(QWidget* w) { return w->autoFillBackground() && w->palette().color(w->backgroundRole()) == LightGrey; }

// The value grid, one line per txtValue(k): row top, row label (name, caption, left, width, visible,
// enabled), box left, box visible and enabled, then a unit label or a set button.
struct GridRow {
    int k, top;
    const char* label;
    const char* caption;
    int labelLeft, labelWidth;
    bool labelShown, labelOn;
    int boxLeft;
    bool boxShown, boxOn;
    const char* unit; // unit label, or nullptr when the row has a set button
    const char* unitText;
    int unitLeft;
    int set; // cmdSet index, or -1
    bool setShown, setOn;
};

const GridRow Grid[] = {
    {0, 360, "lblDanWei(2)", "温度值", 1080, 1395, true, true, 3000, true, true, "lblDanWei(0)", "℃", 4080, -1, false, false},
    {1, 720, "lblDanWei(1)", "湿度值", 1080, 1395, true, true, 3000, true, true, "lblDanWei(3)", "%Rh", 4080, -1, false, false},
    {2, 1080, "lblDanWei(9)", "二氧化碳", 1080, 915, true, true, 3000, true, true, "lblDanWei(13)", "ppm", 4080, -1, false, false},
    {3, 2400, "lblDanWei(12)", "土壤温度", 5280, NoSize, false, true, 7200, true, true, "lblDanWei(14)", "℃", 8280, -1, false, false},
    {4, 2880, "lblDanWei(8)", "光照度", 5400, NoSize, false, true, 7320, true, true, "lblDanWei(10)", "Lux", 8400, -1, false, false},
    {5, 2160, "lblDanWei(6)", "环境温度校准", 1080, 1395, true, true, 3000, true, true, nullptr, nullptr, 4080, 0, true, true},
    {6, 2520, "lblDanWei(5)", "环境湿度校准", 1080, 1395, true, true, 3000, true, true, nullptr, nullptr, 4080, 1, true, true},
    {7, 5760, "lblDanWei(4)", "土壤温度系数", 5520, NoSize, false, false, 7440, false, false, nullptr, nullptr, 8520, 2, false, false},
    {8, 6120, "lblDanWei(7)", "土壤温度偏移", 5520, NoSize, false, false, 7440, false, false, nullptr, nullptr, 8520, 3, false, false},
    {9, 6480, "lblDanWei(11)", "土壤温度电压实时值", 5520, NoSize, false, false, 7440, false, false, nullptr, nullptr, 8520, 4, false, false},
    {10, 6840, "lblDanWei(15)", "土壤温度电压最大值", 5520, NoSize, false, false, 7440, false, false, nullptr, nullptr, 8520, 5, false, false},
    {11, 3000, "lblDanWei(16)", "波特率", 1080, 1875, true, false, 3000, true, false, nullptr, nullptr, 4080, 6, true, false},
    {12, 3360, "lblDanWei(17)", "CO2水分系数", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 7, true, true},
    {13, 3720, "lblDanWei(18)", "CO2水分偏移值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 8, true, true},
    {14, 4080, "lblDanWei(19)", "CO2电压实时值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 9, false, true},
    {15, 4440, "lblDanWei(20)", "CO2电压最小值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 10, true, true},
    {16, 4800, "lblDanWei(21)", "CO2电压最大值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 11, true, true},
    {17, 5160, "lblDanWei(22)", "CO2显示最小值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 12, true, true},
    {18, 5520, "lblDanWei(23)", "CO2显示最大值", 1080, 1875, true, true, 3000, true, true, nullptr, nullptr, 4080, 13, true, true},
};

} // namespace

void TestLayout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("look");

    // The four frames on the window, and the calibration panel hidden inside the value frame.
    row("Frame5", "frmMain", "frame", 120, 120, 2415, 5895, "串口设置", true, true, Opaque);
    row("Frame10", "frmMain", "frame", 2640, 120, 6255, 735, "MODBUS设置", true, true, Opaque);
    row("Frame3", "frmMain", "frame", 2640, 840, 6255, 7095, "", true, true, Opaque);
    row("Frame12", "frmMain", "frame", 120, 6120, 2415, 1815, "设备地址修改操作", true, true, Opaque);
    row("Frame1", "Frame3", "frame", 6960, 3720, 4695, 2535, "土壤温度校准", false, true, Opaque);

    // Port settings.
    row("Label3", "Frame5", "label", 360, 240, 1092, 252, "串口号");
    row("Combo1", "Frame5", "combo", 1080, 240, 855, 300, "COM4");
    row("Label5(2)", "Frame5", "label", 360, 600, 612, 252, "波特率");
    row("Combo2", "Frame5", "combo", 1080, 600, 855, 300, Unchecked);
    row("Label5(0)", "Frame5", "label", 360, 960, 612, 252, "校验位");
    row("Combo3", "Frame5", "combo", 1080, 960, 855, 300, "无校验");
    row("Label5(1)", "Frame5", "label", 360, 1320, 612, 252, "数据位");
    row("Combo4", "Frame5", "combo", 1080, 1320, 855, 300, "8");
    row("Label5(3)", "Frame5", "label", 360, 1680, 612, 252, "停止位");
    row("Combo5", "Frame5", "combo", 1080, 1680, 855, 300, "1");
    row("Picture2", "Frame5", "picture", 600, 2160, 900, 255, Unchecked, true, true, Opaque);
    row("imgConnected", "Picture2", "image", 360, 0, 240, 240, Unchecked);
    row("ImgYellow", "Picture2", "image", 360, 0, 240, 240, Unchecked);
    row("imgNotConnected", "Picture2", "image", 360, 0, 225, 240, Unchecked);
    row("cmdCom", "Frame5", "button", 120, 2520, 975, 375, "打开串口");
    row("Command1", "Frame5", "button", 1320, 2520, 975, 375, "关闭串口");
    row("Label7", "Frame5", "label", 120, 3000, 1335, 255, "串口发送数据");
    row("txtCommand", "Frame5", "multi", 120, 3360, 2175, 435, "");
    row("Label1(0)", "Frame5", "label", 120, 3840, 1335, 255, "串口接收数据");
    row("txtState", "Frame5", "multi", 120, 4080, 2175, 975, "");
    row("Label1(1)", "Frame5", "label", 120, 5160, 1935, 255, "成功接收/循环 计数");
    row("lblErrCounter", "Frame5", "label", 120, 5520, 975, 255, "0", true, true, Centred);
    row("Line1(0)", "Frame5", "line", 1200, 5520, 1080, 5760, Unchecked); // from, to
    row("lblCounter", "Frame5", "label", 1320, 5520, 975, 255, "0", true, true, Centred);

    // The request fields: each centred box covers the right end of its label.
    row("Label8(0)", "Frame10", "label", 120, 360, 855, 255, "设备地址");
    row("txtStationID", "Frame10", "text", 840, 360, 495, 270, "2", true, true, Centred);
    row("Label8(3)", "Frame10", "label", 1560, 360, 855, 255, "功 能 码");
    row("txtFunID", "Frame10", "text", 2280, 360, 495, 270, "3", true, true, Centred);
    row("Label8(1)", "Frame10", "label", 2880, 360, 855, 255, "超始地址");
    row("txtStartID", "Frame10", "text", 3600, 360, 495, 270, "0", true, true, Centred);
    row("Label8(2)", "Frame10", "label", 4320, 360, 735, 255, "数据长度");
    row("txtDataLength", "Frame10", "text", 5040, 360, 495, 270, "19", true, true, Centred);

    // Bus address.
    row("Label2(7)", "Frame12", "label", 240, 390, 1815, 255, "将地址 ");
    row("txtSetID(0)", "Frame12", "text", 960, 360, 555, 270, "1");
    row("Label2(3)", "Frame12", "label", 240, 720, 1815, 255, "修改为 ");
    row("txtSetID(1)", "Frame12", "text", 960, 720, 555, 270, "1");
    row("cmdChangeID", "Frame12", "button", 120, 1200, 855, 375, "执行");
    row("cmdReadAdd", "Frame12", "button", 1320, 1200, 975, 375, "读地址");

    // The value grid.
    for (const GridRow& g : Grid) {
        row(g.label, "Frame3", "label", g.labelLeft, g.top, g.labelWidth, 300, g.caption, g.labelShown, g.labelOn,
            RowLabel);
        row(QString("txtValue(%1)").arg(g.k), "Frame3", "text", g.boxLeft, g.top, 1000, 270, "0", g.boxShown, g.boxOn,
            Centred);
        if (g.unit)
            row(g.unit, "Frame3", "label", g.unitLeft, g.top, QString(g.unitText) == "℃" ? 855 : 615, 255, g.unitText,
                true, true, Unit);
        else
            row(QString("cmdSet(%1)").arg(g.set), "Frame3", "button", g.unitLeft, g.top, 855, 275, "设置", g.setShown,
                g.setOn);
    }

    // Below the grid, the polling interval, and the range hints.
    row("Line2", "Frame3", "line", 120, 6120, 8880, 6120, Unchecked);
    row("comDoOnce", "Frame3", "button", 720, 6480, 975, 375, "单次");
    row("cmdOneM", "Frame3", "button", 2520, 6480, 975, 375, "循环");
    row("cmdStopOnce", "Frame3", "button", 4200, 6480, 855, 375, "停止");
    row("Label8(4)", "Frame3", "label", 7560, 1320, 1215, 255, "定时时长(ms)");
    row("txtTimerSet", "Frame3", "text", 8880, 1320, 615, 270, "1000");
    row("Label2(0)", "Frame3", "label", 9720, 2760, NoSize, 255, "值范围为：750-9000", false, true, RangeHint);
    row("Label2(1)", "Frame3", "label", 10200, 4200, NoSize, 255, "值范围为：-10.00到10.00", true, true, RangeHint);
    row("Label2(2)", "Frame3", "label", 9720, 2040, NoSize, 255, "值范围为：1，2，4，8", false, true, RangeHint);
    row("Label2(4)", "Frame3", "label", 10200, 3840, NoSize, 255, "值范围为：-10.00到10.00", true, true, RangeHint);
    row("Label2(6)", "Frame3", "label", 9720, 2400, NoSize, 255, "值范围为：4000-4095", false, true, RangeHint);

    // The calibration panel: hidden with all it holds.
    const char* alarms[] = {"电压最小值", "电压最大值", "低温电阻值", "高温电阻值"};
    const char* boxes[] = {"txtVoltageL", "txtVoltageH", "txtDisplayLS", "txtDisplayHS"};
    const char* designed[] = {"2352", "352", "107.79", "119.4"};
    for (int i = 0; i < 4; ++i) {
        const int top = 360 + 360 * i;
        row(QString("lblAlarm(%1)").arg(14 + i), "Frame1", "label", 120, top, 975, 255, alarms[i], false);
        row(boxes[i], "Frame1", "text", 1200, top, 855, 270, designed[i], false);
    }
    row("cmdReadVL", "Frame1", "button", 2160, 360, 615, 255, "读", false);
    row("cmdReadVH", "Frame1", "button", 2160, 720, 615, 255, "读", false);
    row("Label14(0)", "Frame1", "label", 2160, 1080, 2295, 255, "比如20度时，此值为107.79", false, true, Example);
    row("Label15(0)", "Frame1", "label", 2160, 1440, 2175, 255, "比如50度时，此值为119.4", false, true, Example);
    row("cmdCatalute", "Frame1", "button", 360, 1800, 1215, 375, "计数参数", false);
    row("cmdReset(0)", "Frame1", "button", 2160, 1800, 1215, 375, "参数复位", false);
}

void TestLayout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, kind);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(int, look);

    Window win;
    QWidget* w = find(win.w, name);
    QVERIFY2(w, "no such control");
    QVERIFY2(isKind(w, kind), qPrintable(kind));
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parent);

    const QRect g = w->geometry();
    if (kind == "line") {
        // left, top are the start and width, height the end point; the widget spans the line's box.
        auto* line = qobject_cast<LineControl*>(w);
        QCOMPARE(line->fromTwips(), QPoint(left, top));
        QCOMPARE(line->toTwips(), QPoint(width, height));
        QVERIFY2(near(g.left(), std::min(left, width)) && near(g.right(), std::max(left, width)) &&
                     near(g.top(), std::min(top, height)) && near(g.bottom(), std::max(top, height)),
                 qPrintable(QString("line box %1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
    } else {
        const QString at = QString("%1,%2 %3x%4 px").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        QVERIFY2(near(g.x(), left) && near(g.y(), top), qPrintable(at));
        QVERIFY2((width == NoSize || near(g.width(), width)) && near(g.height(), height), qPrintable(at));
    }

    if (text != Unchecked)
        QCOMPARE(shownText(w), text);
    QCOMPARE(w->isVisibleTo(&win.w), visible);
    QCOMPARE(w->isEnabled(), enabled);

    // Labels and boxes are left-aligned unless the layout centres them.
    if (kind == "label" || kind == "text")
        QCOMPARE(bool(alignmentOf(w) & Qt::AlignHCenter), look == Centred);
    switch (look) {
    case Opaque:
        QVERIFY(opaqueGrey(w));
        break;
    case RowLabel:
        QCOMPARE(textColour(w), QColor(Qt::black));
        QVERIFY(!w->autoFillBackground());
        break;
    case Unit:
        QCOMPARE(w->font().family(), QString("Arial"));
        QCOMPARE(w->font().pointSizeF(), 10.5);
        QCOMPARE(textColour(w), Red);
        QVERIFY(!w->autoFillBackground());
        break;
    case RangeHint:
        QCOMPARE(textColour(w), Red);
        QVERIFY(opaqueGrey(w));
        break;
    case Example:
        QCOMPARE(textColour(w), DarkBlue);
        break;
    default:
        break;
    }
}

void TestLayout::window()
{
    Window win;
    frmMain& w = win.w;
    QCOMPARE(w.windowTitle(), QString("KM7420T温湿度土壤CO2一体式看板工具软件"));
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.windowIcon().availableSizes().contains(QSize(32, 32)));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(w.palette().color(QPalette::Window), LightGrey);
    QVERIFY(w.autoFillBackground());

    // Client area 8925 x 7965 twips.
    QCOMPARE(w.size(), QSize(595, 531));

    // The port lists and the fixed line settings.
    QStringList ports;
    for (int i = 1; i <= 25; ++i)
        ports << QString("COM%1").arg(i);
    auto items = [&](const char* name) {
        auto* c = qobject_cast<QComboBox*>(find(w, name));
        QStringList list;
        for (int i = 0; c && i < c->count(); ++i)
            list << c->itemText(i);
        return list;
    };
    QCOMPARE(items("Combo1"), ports);
    QCOMPARE(items("Combo3"), QStringList{"无校验"});
    QCOMPARE(items("Combo4"), QStringList{"8"});
    QCOMPARE(items("Combo5"), QStringList{"1"});

    // Opens centred on the screen (within what the window frame adds).
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint off = w.frameGeometry().center() - w.screen()->availableGeometry().center();
    QVERIFY2(std::abs(off.x()) <= 4 && std::abs(off.y()) <= 16,
             qPrintable(QString("off centre by %1,%2").arg(off.x()).arg(off.y())));

    // The border is sizable but nothing is laid out again: a larger window only shows more background.
    QVERIFY(w.minimumSize() != w.maximumSize());
    QHash<QWidget*, QRect> before;
    for (QWidget* child : w.findChildren<QWidget*>())
        before.insert(child, child->geometry());
    w.resize(800, 650);
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), QSize(800, 650));
    for (QWidget* child : w.findChildren<QWidget*>())
        QVERIFY2(child->geometry() == before.value(child), qPrintable(child->objectName()));
}

void TestLayout::lampStack()
{
    Window win;
    QWidget* holder = find(win.w, "Picture2");
    QVERIFY(holder);

    // Each image is a 16 x 16 picture scaled to its frame, with the lamp's tooltip.
    struct Lamp {
        const char* name;
        LampColour colour;
    };
    const Lamp lamps[] = {{"imgConnected", LampColour::Green},
                          {"ImgYellow", LampColour::Yellow},
                          {"imgNotConnected", LampColour::Red}};
    for (const Lamp& lamp : lamps) {
        auto* image = qobject_cast<QLabel*>(find(win.w, lamp.name));
        QVERIFY(image);
        QCOMPARE(image->pixmap().size(), QSize(16, 16));
        QVERIFY(image->hasScaledContents());
        QCOMPARE(image->toolTip(), QString("数据采集通讯状态指示"));
    }

    // What the holder really paints at the lamp's centre.
    auto shown = [&] {
        const QImage picture = holder->grab().toImage();
        const QColor c = picture.pixelColor(360 / 15 + 8, 8);
        if (c.green() > 150 && c.red() < 100)
            return QString("green");
        if (c.red() > 150 && c.green() > 150 && c.blue() < 100)
            return QString("yellow");
        if (c.red() > 150 && c.green() < 100)
            return QString("red");
        return QString("unlike any lamp: %1").arg(c.name());
    };

    // Green in front, yellow behind it, red at the back.
    QStringList stack;
    for (QObject* child : holder->children())
        if (child->isWidgetType())
            stack << child->objectName();
    QCOMPARE(stack, QStringList({"imgNotConnected", "ImgYellow", "imgConnected"}));
    QCOMPARE(shown(), QString("green"));
    win.w.Show(LampColour::Yellow);
    QCOMPARE(shown(), QString("yellow"));
    win.w.Show(LampColour::Red);
    QCOMPARE(shown(), QString("red"));
    win.w.Show(LampColour::Green);
    QCOMPARE(shown(), QString("green"));
}

void TestLayout::setButtonsShareOneHandler()
{
    // A click on cmdSet(k) writes the parameter of txtValue(k + 5) to register 0x0A00 + k. The hidden and
    // disabled members are enabled for the click, to show that every index reaches the handler.
    Window win;
    win.w.Load();
    QVERIFY(win.serial.PortOpen());
    Controls& ui = win.w.controls();
    for (int k = 0; k < 14; ++k) {
        for (int j = 5; j < 19; ++j)
            ui.txtValue[j]->setText("0");
        ui.txtValue[k + 5]->setText(k == 9 ? "9600" : "1"); // row 14 takes only a baud rate
        auto* button = qobject_cast<QPushButton*>(find(win.w, QString("cmdSet(%1)").arg(k)));
        QVERIFY(button);
        button->setEnabled(true);
        const qsizetype sent = win.serial.written.size();
        button->click();
        // The click waits for the line while the previous write's echo leaves it silent.
        WaitFor([&] { return win.serial.written.size() == sent + 1; }, 5000);
        QCOMPARE(win.serial.written.size(), sent + 1);
        QVERIFY2(win.messages.isEmpty(), qPrintable(win.messages.value(0).text));
        const QByteArray frame = win.serial.written.last();
        win.serial.deliver(frame); // the board's echo ends the exchange
        QCOMPARE(frame.size(), 8);
        QCOMPARE(quint8(frame[1]), quint8(0x06));
        QCOMPARE(quint8(frame[2]), quint8(0x0A));
        QCOMPARE(int(frame[3]), k);
        // Only the row's own box holds a non-zero value.
        QVERIFY((quint8(frame[4]) | quint8(frame[5])) != 0);
    }
}

void TestLayout::beyondFrameEdge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visible");
    // Present, visible and enabled, but beyond the value frame's right edge.
    for (const char* name : {"txtValue(3)", "txtValue(4)", "lblDanWei(14)", "lblDanWei(10)", "Label8(4)",
                             "txtTimerSet", "Label2(1)", "Label2(4)"})
        QTest::newRow(name) << QString(name) << true;
    // Beyond it and hidden as well.
    for (const char* name : {"Frame1", "txtValue(7)", "txtValue(8)", "txtValue(9)", "txtValue(10)", "cmdSet(2)",
                             "cmdSet(3)", "cmdSet(4)", "cmdSet(5)", "Label2(0)", "Label2(2)", "Label2(6)"})
        QTest::newRow(name) << QString(name) << false;
}

void TestLayout::beyondFrameEdge()
{
    QFETCH(QString, name);
    QFETCH(bool, visible);

    Window win;
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));
    QWidget* frame = find(win.w, "Frame3");
    QWidget* w = find(win.w, name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), frame);
    QVERIFY2(!frame->rect().intersects(w->geometry()), qPrintable(QString("left edge at %1 px of %2")
                                                                      .arg(w->geometry().left())
                                                                      .arg(frame->width())));
    QCOMPARE(w->isVisible(), visible);
    if (visible) {
        // The frame clips it away entirely: nothing of it reaches the screen.
        QVERIFY(w->visibleRegion().isEmpty());
        QVERIFY(w->isEnabled());
    }
}

// A poll repaints only patches of the window: the fields that changed, the echo, the counters, the lamp,
// the caret. The frames beneath skip what those patches do not reach; the window on screen must still be
// exactly what painting it whole draws.
namespace {

// Notes the next paint of one widget.
class PaintSeen : public QObject
{
public:
    explicit PaintSeen(QWidget* watched) { watched->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

void TestLayout::partialRepaintsMatchWholeFrame()
{
    Window win;
    frmMain& w = win.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto onScreen = [&] { return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    auto whole = [&] { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    auto* frame = qobject_cast<QGroupBox*>(find(w, "Frame5"));
    QVERIFY(frame);
    // The next repaint of `watched` (the frame unless named) drawn and flushed: the patches of one update
    // are painted whole before the event loop goes on.
    auto repainted = [&](QWidget* watched = nullptr) {
        PaintSeen seen(watched ? watched : frame);
        return WaitFor([&] { return seen.painted; });
    };
    WaitFor([&] { return onScreen().size() == whole().size(); }, 5000);
    QCOMPARE(onScreen().size(), whole().size());

    // Readings in the middle of their frame and next to its border and caption, the echo, the counters.
    for (const char* name : {"txtValue(0)", "txtValue(7)", "txtValue(18)", "txtVoltageL", "txtSetID(0)"}) {
        auto* field = qobject_cast<QLineEdit*>(find(w, name));
        QVERIFY2(field, name);
        field->setText(field->text() + QStringLiteral("8.5"));
    }
    qobject_cast<QPlainTextEdit*>(find(w, "txtState"))->setPlainText(QStringLiteral("01 03 26 08 6A 11 6F"));
    qobject_cast<QLabel*>(find(w, "lblCounter"))->setText(QStringLiteral("12"));
    qobject_cast<QLabel*>(find(w, "lblErrCounter"))->setText(QStringLiteral("11"));
    w.Show(LampColour::Yellow);
    // The counter is one of these patches and sits in the frame, which is not painted again itself under
    // fields that fill their own background.
    QVERIFY(repainted(find(w, "lblCounter")));
    QCOMPARE(onScreen(), whole());

    // A patch across a frame's right border alone, one across its corner and caption, a new caption.
    frame->update(QRect(frame->width() - 5, 60, 10, 10));
    QVERIFY(repainted());
    QCOMPARE(onScreen(), whole());
    frame->update(QRect(0, 0, 30, 30));
    QVERIFY(repainted());
    QCOMPARE(onScreen(), whole());
    frame->setTitle(frame->title() + QStringLiteral("串口"));
    QVERIFY(repainted());
    QCOMPARE(onScreen(), whole());
    // The new caption is measured anew: the frame draws as one made with that caption does.
    FrameBox fresh(frame->title(), frame->parentWidget());
    fresh.setFont(frame->font());
    fresh.setPalette(frame->palette());
    fresh.setBackgroundRole(frame->backgroundRole());
    fresh.setGeometry(frame->geometry());
    auto alone = [](QWidget* box) {
        QImage image(box->size(), QImage::Format_RGB32);
        box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    QCOMPARE(alone(frame), alone(&fresh));
}

// The echo keeps the glyphs its layout shaped: it must draw, wrap and place its cursor exactly as a plain
// text box of the same make does, reply after reply.
void TestLayout::echoDrawsAsAPlainBox()
{
    Window win;
    frmMain& w = win.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* echo = qobject_cast<QPlainTextEdit*>(find(w, "txtState"));
    QVERIFY(echo);
    QPlainTextEdit plain(echo->parentWidget());
    plain.setGeometry(echo->geometry());
    plain.setFont(echo->font());
    plain.setHorizontalScrollBarPolicy(echo->horizontalScrollBarPolicy());
    plain.setVerticalScrollBarPolicy(echo->verticalScrollBarPolicy());
    plain.show();

    QString read = QStringLiteral("01 03 26");
    for (int k = 0; k < 38; ++k)
        read += QStringLiteral(" %1").arg((k * 37 + 11) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    QString babble;
    for (int k = 0; k < 120; ++k)
        babble += QStringLiteral("A%1 ").arg(k % 10);
    const QStringList echoes{read, QString(), QStringLiteral("01 83 02 C0 F1"), babble.trimmed(), read,
                             QStringLiteral("FA 03 00 00 00 01 90 51")};
    for (const QString& text : echoes) {
        echo->setPlainText(text);
        plain.setPlainText(text);
        QCOMPARE(echo->grab().toImage(), plain.grab().toImage());
        QCOMPARE(echo->textCursor().position(), plain.textCursor().position());
        QCOMPARE(echo->document()->lineCount(), plain.document()->lineCount());
    }
    // A technician's own typing goes on as in any box, and can be undone.
    echo->setFocus();
    echo->moveCursor(QTextCursor::End);
    QTest::keyClicks(echo, QStringLiteral(" 0D"));
    QCOMPARE(echo->toPlainText(), echoes.last() + QStringLiteral(" 0D"));
    QVERIFY(echo->document()->isUndoAvailable());
}

// The readings and the counters are drawn without text shaping. For everything they are handed (digits,
// a sign, a decimal point) that must place the same glyphs at the same points as a shaped box, pair after
// pair, and give the same picture.
void TestLayout::readingsDrawAsShaped()
{
    Window win;
    frmMain& w = win.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const auto shaped = [](QFont font) {
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
        return font;
    };
    const auto glyphs = [](const QFont& font, const QString& text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine().setLineWidth(1e6);
        layout.endLayout();
        QList<QPair<QList<quint32>, QList<QPointF>>> runs;
        for (const QGlyphRun& run : layout.glyphRuns())
            runs.append({run.glyphIndexes(), run.positions()});
        return runs;
    };
    const QString alphabet = QStringLiteral("0123456789-.");
    QString pairs;
    for (QChar a : alphabet)
        for (QChar b : alphabet)
            pairs += QString(a) + b + QLatin1Char(' ');

    QStringList names{QStringLiteral("lblCounter"), QStringLiteral("lblErrCounter")};
    for (int k = 0; k < 19; ++k)
        names << QStringLiteral("txtValue(%1)").arg(k);
    const QStringList texts{QStringLiteral("0"), QStringLiteral("23.5"), QStringLiteral("-12.35"),
                            QStringLiteral("65535"), QStringLiteral("-0.07"), QStringLiteral("1047.0")};
    for (const QString& name : names) {
        QWidget* control = find(w, name);
        QVERIFY2(control, qPrintable(name));
        QVERIFY2(control->font().styleStrategy() & QFont::PreferNoShaping, qPrintable(name));
        QCOMPARE(glyphs(control->font(), pairs), glyphs(shaped(control->font()), pairs));
        if (!control->isVisible())
            continue;
        std::unique_ptr<QWidget> twin;
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            auto* plain = new QLineEdit(box->parentWidget());
            plain->setStyle(box->style());
            plain->setAlignment(box->alignment());
            twin.reset(plain);
        } else {
            auto* label = qobject_cast<QLabel*>(control);
            QVERIFY2(label, qPrintable(name));
            auto* plain = new QLabel(label->parentWidget());
            plain->setAlignment(label->alignment());
            plain->setAutoFillBackground(label->autoFillBackground());
            twin.reset(plain);
        }
        twin->setPalette(control->palette());
        twin->setFont(shaped(control->font()));
        twin->setEnabled(control->isEnabled());
        twin->setGeometry(control->geometry());
        twin->show();
        for (const QString& text : texts) {
            control->setProperty("text", text);
            twin->setProperty("text", text);
            QCOMPARE(control->grab().toImage(), twin->grab().toImage());
        }
    }
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
