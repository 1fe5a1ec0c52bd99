/*
 * Holds the main window's controls as one table, a row per control with its parent, kind, place,
 * text, flags, style and list entries, and turns the table's twips into pixels. Positions count
 * from the parent's corner, so a control's place in the window is the sum along its chain of
 * parents. Each parent other than frmMain has its row before its children, which lets a reader of
 * the table build it in one pass. Row order also carries the stacking: a later row among siblings
 * lies in front. The table is handed out read-only and in twips; converting is left to the caller
 * through the TwipsToPixels overloads.
 */
#include "window/ui/Layout.h"

#include <cmath>

namespace {

using K = ControlKind;
// Words for the two bool columns of a row, visible first and enabled second. Both columns have the
// same type, so the compiler accepts them swapped; the words are what makes a swap show. The two
// are independent: cmdSet(9) is Hidden but On, cmdSet(6) is Shown but Off. Shown is the control's
// own flag and does not promise that it can be seen. The controls inside Frame1 are Shown while
// Frame1 itself is Hidden, and txtValue(3) is Shown at left 7200 in Frame3, which is only 6255
// wide.
constexpr bool Shown = true, Hidden = false;
constexpr bool On = true, Off = false;
constexpr const char* NoItems = nullptr;

// Entries of a Combo row are one string joined by "|", so an entry cannot contain that character.
// The two literals are glued together by the compiler: the bar that ends the first line is needed,
// or COM13 and COM14 would become the single entry "COM13COM14". No bar follows the last entry,
// which would otherwise leave an empty one after a plain split. A combo row's text column repeats
// one of its entries, here COM4 for Combo1; keep the two in step when the list changes.
const char* const PortEntries = "COM1|COM2|COM3|COM4|COM5|COM6|COM7|COM8|COM9|COM10|COM11|COM12|COM13|"
                                "COM14|COM15|COM16|COM17|COM18|COM19|COM20|COM21|COM22|COM23|COM24|COM25";

// clang-format off
const std::vector<LayoutRow> Rows = {
    // name              parent     kind          left   top  width height text                          visible enabled style            items
    {"Frame5",           "frmMain", K::Frame,      120,   120, 2415, 5895, "串口设置",                  Shown,  On,  Opaque,           NoItems},
    {"Frame10",          "frmMain", K::Frame,     2640,   120, 6255,  735, "MODBUS设置",                Shown,  On,  Opaque,           NoItems},
    {"Frame3",           "frmMain", K::Frame,     2640,   840, 6255, 7095, "",                          Shown,  On,  Opaque,           NoItems},
    {"Frame12",          "frmMain", K::Frame,      120,  6120, 2415, 1815, "设备地址修改操作",          Shown,  On,  Opaque,           NoItems},

    // Port settings, lamp, echo boxes and the two counters.
    {"Label3",           "Frame5",  K::Label,      360,   240, 1092,  252, "串口号",                    Shown,  On,  Opaque,           NoItems},
    {"Combo1",           "Frame5",  K::Combo,     1080,   240,  855,  300, "COM4",                      Shown,  On,  Plain,            PortEntries},
    {"Label5(2)",        "Frame5",  K::Label,      360,   600,  612,  252, "波特率",                    Shown,  On,  Opaque,           NoItems},
    {"Combo2",           "Frame5",  K::Combo,     1080,   600,  855,  300, "9600",                      Shown,  On,  Plain,            "9600|19200"},
    {"Label5(0)",        "Frame5",  K::Label,      360,   960,  612,  252, "校验位",                    Shown,  On,  Opaque,           NoItems},
    {"Combo3",           "Frame5",  K::Combo,     1080,   960,  855,  300, "无校验",                    Shown,  On,  Plain,            "无校验"},
    {"Label5(1)",        "Frame5",  K::Label,      360,  1320,  612,  252, "数据位",                    Shown,  On,  Opaque,           NoItems},
    {"Combo4",           "Frame5",  K::Combo,     1080,  1320,  855,  300, "8",                         Shown,  On,  Plain,            "8"},
    {"Label5(3)",        "Frame5",  K::Label,      360,  1680,  612,  252, "停止位",                    Shown,  On,  Opaque,           NoItems},
    {"Combo5",           "Frame5",  K::Combo,     1080,  1680,  855,  300, "1",                         Shown,  On,  Plain,            "1"},
    {"Picture2",         "Frame5",  K::Picture,    600,  2160,  900,  255, "",                          Shown,  On,  Opaque,           NoItems},
    // Back to front: the green lamp is the one in front when the window opens.
    {"imgNotConnected",  "Picture2", K::Image,     360,     0,  225,  240, ":/icons/lamp-red.png",      Shown,  On,  Plain,            NoItems},
    {"ImgYellow",        "Picture2", K::Image,     360,     0,  240,  240, ":/icons/lamp-yellow.png",   Shown,  On,  Plain,            NoItems},
    {"imgConnected",     "Picture2", K::Image,     360,     0,  240,  240, ":/icons/lamp-green.png",    Shown,  On,  Plain,            NoItems},
    {"cmdCom",           "Frame5",  K::Button,     120,  2520,  975,  375, "打开串口",                  Shown,  On,  Plain,            NoItems},
    {"Command1",         "Frame5",  K::Button,    1320,  2520,  975,  375, "关闭串口",                  Shown,  On,  Plain,            NoItems},
    {"Label7",           "Frame5",  K::Label,      120,  3000, 1335,  255, "串口发送数据",              Shown,  On,  Opaque,           NoItems},
    {"txtCommand",       "Frame5",  K::MultiText,  120,  3360, 2175,  435, "",                          Shown,  On,  Plain,            NoItems},
    {"Label1(0)",        "Frame5",  K::Label,      120,  3840, 1335,  255, "串口接收数据",              Shown,  On,  Opaque,           NoItems},
    {"txtState",         "Frame5",  K::MultiText,  120,  4080, 2175,  975, "",                          Shown,  On,  Plain,            NoItems},
    {"Label1(1)",        "Frame5",  K::Label,      120,  5160, 1935,  255, "成功接收/循环 计数",        Shown,  On,  Opaque,           NoItems},
    {"lblErrCounter",    "Frame5",  K::Label,      120,  5520,  975,  255, "0",                         Shown,  On,  Opaque | Centred | Digits, NoItems},
    {"Line1(0)",         "Frame5",  K::Line,      1200,  5520, 1080, 5760, "",                          Shown,  On,  Plain,            NoItems},
    {"lblCounter",       "Frame5",  K::Label,     1320,  5520,  975,  255, "0",                         Shown,  On,  Opaque | Centred | Digits, NoItems},

    // The request fields; each box covers the right end of its label.
    {"Label8(0)",        "Frame10", K::Label,      120,   360,  855,  255, "设备地址",                  Shown,  On,  Opaque,           NoItems},
    {"txtStationID",     "Frame10", K::TextBox,    840,   360,  495,  270, "2",                         Shown,  On,  Centred,          NoItems},
    {"Label8(3)",        "Frame10", K::Label,     1560,   360,  855,  255, "功 能 码",                  Shown,  On,  Opaque,           NoItems},
    {"txtFunID",         "Frame10", K::TextBox,   2280,   360,  495,  270, "3",                         Shown,  On,  Centred,          NoItems},
    {"Label8(1)",        "Frame10", K::Label,     2880,   360,  855,  255, "超始地址",                  Shown,  On,  Opaque,           NoItems},
    {"txtStartID",       "Frame10", K::TextBox,   3600,   360,  495,  270, "0",                         Shown,  On,  Centred,          NoItems},
    {"Label8(2)",        "Frame10", K::Label,     4320,   360,  735,  255, "数据长度",                  Shown,  On,  Opaque,           NoItems},
    {"txtDataLength",    "Frame10", K::TextBox,   5040,   360,  495,  270, "19",                        Shown,  On,  Centred,          NoItems},

    // Bus address change.
    {"Label2(7)",        "Frame12", K::Label,      240,   390, 1815,  255, "将地址 ",                   Shown,  On,  Opaque,           NoItems},
    {"txtSetID(0)",      "Frame12", K::TextBox,    960,   360,  555,  270, "1",                         Shown,  On,  Plain,            NoItems},
    {"Label2(3)",        "Frame12", K::Label,      240,   720, 1815,  255, "修改为 ",                   Shown,  On,  Opaque,           NoItems},
    {"txtSetID(1)",      "Frame12", K::TextBox,    960,   720,  555,  270, "1",                         Shown,  On,  Plain,            NoItems},
    {"cmdChangeID",      "Frame12", K::Button,     120,  1200,  855,  375, "执行",                      Shown,  On,  Plain,            NoItems},
    {"cmdReadAdd",       "Frame12", K::Button,    1320,  1200,  975,  375, "读地址",                    Shown,  On,  Plain,            NoItems},

    // Value grid: row labels (transparent), value boxes, units and set buttons. Rows 3, 4 and 7 to 10
    // (soil temperature and illuminance) sit beyond the frame's right edge, so they are never seen.
    {"lblDanWei(2)",     "Frame3",  K::Label,     1080,   360, 1395,  300, "温度值",                    Shown,  On,  Plain,            NoItems},
    {"txtValue(0)",      "Frame3",  K::TextBox,   3000,   360, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"lblDanWei(0)",     "Frame3",  K::Label,     4080,   360,  855,  255, "℃",                         Shown,  On,  UnitText,         NoItems},
    {"lblDanWei(1)",     "Frame3",  K::Label,     1080,   720, 1395,  300, "湿度值",                    Shown,  On,  Plain,            NoItems},
    {"txtValue(1)",      "Frame3",  K::TextBox,   3000,   720, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"lblDanWei(3)",     "Frame3",  K::Label,     4080,   720,  615,  255, "%Rh",                       Shown,  On,  UnitText,         NoItems},
    {"lblDanWei(9)",     "Frame3",  K::Label,     1080,  1080,  915,  300, "二氧化碳",                  Shown,  On,  Plain,            NoItems},
    {"txtValue(2)",      "Frame3",  K::TextBox,   3000,  1080, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"lblDanWei(13)",    "Frame3",  K::Label,     4080,  1080,  615,  255, "ppm",                       Shown,  On,  UnitText,         NoItems},
    {"lblDanWei(12)",    "Frame3",  K::Label,     5280,  2400, 1395,  300, "土壤温度",                  Hidden, On,  Plain,            NoItems},
    {"txtValue(3)",      "Frame3",  K::TextBox,   7200,  2400, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"lblDanWei(14)",    "Frame3",  K::Label,     8280,  2400,  855,  255, "℃",                         Shown,  On,  UnitText,         NoItems},
    {"lblDanWei(8)",     "Frame3",  K::Label,     5400,  2880, 1395,  300, "光照度",                    Hidden, On,  Plain,            NoItems},
    {"txtValue(4)",      "Frame3",  K::TextBox,   7320,  2880, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"lblDanWei(10)",    "Frame3",  K::Label,     8400,  2880,  615,  255, "Lux",                       Shown,  On,  UnitText,         NoItems},
    {"lblDanWei(6)",     "Frame3",  K::Label,     1080,  2160, 1395,  300, "环境温度校准",              Shown,  On,  Plain,            NoItems},
    {"txtValue(5)",      "Frame3",  K::TextBox,   3000,  2160, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(0)",        "Frame3",  K::Button,    4080,  2160,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(5)",     "Frame3",  K::Label,     1080,  2520, 1395,  300, "环境湿度校准",              Shown,  On,  Plain,            NoItems},
    {"txtValue(6)",      "Frame3",  K::TextBox,   3000,  2520, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(1)",        "Frame3",  K::Button,    4080,  2520,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(4)",     "Frame3",  K::Label,     5520,  5760, 1875,  300, "土壤温度系数",              Hidden, Off, Plain,            NoItems},
    {"txtValue(7)",      "Frame3",  K::TextBox,   7440,  5760, 1000,  270, "0",                         Hidden, Off, Centred | Digits, NoItems},
    {"cmdSet(2)",        "Frame3",  K::Button,    8520,  5760,  855,  275, "设置",                      Hidden, Off, Plain,            NoItems},
    {"lblDanWei(7)",     "Frame3",  K::Label,     5520,  6120, 1875,  300, "土壤温度偏移",              Hidden, Off, Plain,            NoItems},
    {"txtValue(8)",      "Frame3",  K::TextBox,   7440,  6120, 1000,  270, "0",                         Hidden, Off, Centred | Digits, NoItems},
    {"cmdSet(3)",        "Frame3",  K::Button,    8520,  6120,  855,  275, "设置",                      Hidden, Off, Plain,            NoItems},
    {"lblDanWei(11)",    "Frame3",  K::Label,     5520,  6480, 1875,  300, "土壤温度电压实时值",        Hidden, Off, Plain,            NoItems},
    {"txtValue(9)",      "Frame3",  K::TextBox,   7440,  6480, 1000,  270, "0",                         Hidden, Off, Centred | Digits, NoItems},
    {"cmdSet(4)",        "Frame3",  K::Button,    8520,  6480,  855,  275, "设置",                      Hidden, Off, Plain,            NoItems},
    {"lblDanWei(15)",    "Frame3",  K::Label,     5520,  6840, 1875,  300, "土壤温度电压最大值",        Hidden, Off, Plain,            NoItems},
    {"txtValue(10)",     "Frame3",  K::TextBox,   7440,  6840, 1000,  270, "0",                         Hidden, Off, Centred | Digits, NoItems},
    {"cmdSet(5)",        "Frame3",  K::Button,    8520,  6840,  855,  275, "设置",                      Hidden, Off, Plain,            NoItems},
    {"lblDanWei(16)",    "Frame3",  K::Label,     1080,  3000, 1875,  300, "波特率",                    Shown,  Off, Plain,            NoItems},
    {"txtValue(11)",     "Frame3",  K::TextBox,   3000,  3000, 1000,  270, "0",                         Shown,  Off, Centred | Digits, NoItems},
    {"cmdSet(6)",        "Frame3",  K::Button,    4080,  3000,  855,  275, "设置",                      Shown,  Off, Plain,            NoItems},
    {"lblDanWei(17)",    "Frame3",  K::Label,     1080,  3360, 1875,  300, "CO2水分系数",               Shown,  On,  Plain,            NoItems},
    {"txtValue(12)",     "Frame3",  K::TextBox,   3000,  3360, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(7)",        "Frame3",  K::Button,    4080,  3360,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(18)",    "Frame3",  K::Label,     1080,  3720, 1875,  300, "CO2水分偏移值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(13)",     "Frame3",  K::TextBox,   3000,  3720, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(8)",        "Frame3",  K::Button,    4080,  3720,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(19)",    "Frame3",  K::Label,     1080,  4080, 1875,  300, "CO2电压实时值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(14)",     "Frame3",  K::TextBox,   3000,  4080, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(9)",        "Frame3",  K::Button,    4080,  4080,  855,  275, "设置",                      Hidden, On,  Plain,            NoItems},
    {"lblDanWei(20)",    "Frame3",  K::Label,     1080,  4440, 1875,  300, "CO2电压最小值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(15)",     "Frame3",  K::TextBox,   3000,  4440, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(10)",       "Frame3",  K::Button,    4080,  4440,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(21)",    "Frame3",  K::Label,     1080,  4800, 1875,  300, "CO2电压最大值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(16)",     "Frame3",  K::TextBox,   3000,  4800, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(11)",       "Frame3",  K::Button,    4080,  4800,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(22)",    "Frame3",  K::Label,     1080,  5160, 1875,  300, "CO2显示最小值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(17)",     "Frame3",  K::TextBox,   3000,  5160, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(12)",       "Frame3",  K::Button,    4080,  5160,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},
    {"lblDanWei(23)",    "Frame3",  K::Label,     1080,  5520, 1875,  300, "CO2显示最大值",             Shown,  On,  Plain,            NoItems},
    {"txtValue(18)",     "Frame3",  K::TextBox,   3000,  5520, 1000,  270, "0",                         Shown,  On,  Centred | Digits, NoItems},
    {"cmdSet(13)",       "Frame3",  K::Button,    4080,  5520,  855,  275, "设置",                      Shown,  On,  Plain,            NoItems},

    // Polling buttons below the separator; the interval field lies beyond the frame's edge.
    {"Line2",            "Frame3",  K::Line,       120,  6120, 8880, 6120, "",                          Shown,  On,  Plain,            NoItems},
    {"comDoOnce",        "Frame3",  K::Button,     720,  6480,  975,  375, "单次",                      Shown,  On,  Plain,            NoItems},
    {"cmdOneM",          "Frame3",  K::Button,    2520,  6480,  975,  375, "循环",                      Shown,  On,  Plain,            NoItems},
    {"cmdStopOnce",      "Frame3",  K::Button,    4200,  6480,  855,  375, "停止",                      Shown,  On,  Plain,            NoItems},
    {"Label8(4)",        "Frame3",  K::Label,     7560,  1320, 1215,  255, "定时时长(ms)",              Shown,  On,  Opaque,           NoItems},
    {"txtTimerSet",      "Frame3",  K::TextBox,   8880,  1320,  615,  270, "1000",                      Shown,  On,  Plain,            NoItems},

    // Range hints, all beyond the frame's edge.
    {"Label2(0)",        "Frame3",  K::Label,     9720,  2760, 2415,  255, "值范围为：750-9000",        Hidden, On,  Opaque | RedText, NoItems},
    {"Label2(1)",        "Frame3",  K::Label,    10200,  4200, 2415,  255, "值范围为：-10.00到10.00",   Shown,  On,  Opaque | RedText, NoItems},
    {"Label2(2)",        "Frame3",  K::Label,     9720,  2040, 2415,  255, "值范围为：1，2，4，8",      Hidden, On,  Opaque | RedText, NoItems},
    {"Label2(4)",        "Frame3",  K::Label,    10200,  3840, 2415,  255, "值范围为：-10.00到10.00",   Shown,  On,  Opaque | RedText, NoItems},
    {"Label2(6)",        "Frame3",  K::Label,     9720,  2400, 2415,  255, "值范围为：4000-4095",       Hidden, On,  Opaque | RedText, NoItems},

    // Soil-temperature calibration panel (hidden).
    {"Frame1",           "Frame3",  K::Frame,     6960,  3720, 4695, 2535, "土壤温度校准",              Hidden, On,  Opaque,           NoItems},
    {"lblAlarm(14)",     "Frame1",  K::Label,      120,   360,  975,  255, "电压最小值",                Shown,  On,  Opaque,           NoItems},
    {"txtVoltageL",      "Frame1",  K::TextBox,   1200,   360,  855,  270, "2352",                      Shown,  On,  Plain,            NoItems},
    {"cmdReadVL",        "Frame1",  K::Button,    2160,   360,  615,  255, "读",                        Shown,  On,  Plain,            NoItems},
    {"lblAlarm(15)",     "Frame1",  K::Label,      120,   720,  975,  255, "电压最大值",                Shown,  On,  Opaque,           NoItems},
    {"txtVoltageH",      "Frame1",  K::TextBox,   1200,   720,  855,  270, "352",                       Shown,  On,  Plain,            NoItems},
    {"cmdReadVH",        "Frame1",  K::Button,    2160,   720,  615,  255, "读",                        Shown,  On,  Plain,            NoItems},
    {"lblAlarm(16)",     "Frame1",  K::Label,      120,  1080,  975,  255, "低温电阻值",                Shown,  On,  Opaque,           NoItems},
    {"txtDisplayLS",     "Frame1",  K::TextBox,   1200,  1080,  855,  270, "107.79",                    Shown,  On,  Plain,            NoItems},
    {"Label14(0)",       "Frame1",  K::Label,     2160,  1080, 2295,  255, "比如20度时，此值为107.79",  Shown,  On,  Opaque | DarkBlueText, NoItems},
    {"lblAlarm(17)",     "Frame1",  K::Label,      120,  1440,  975,  255, "高温电阻值",                Shown,  On,  Opaque,           NoItems},
    {"txtDisplayHS",     "Frame1",  K::TextBox,   1200,  1440,  855,  270, "119.4",                     Shown,  On,  Plain,            NoItems},
    {"Label15(0)",       "Frame1",  K::Label,     2160,  1440, 2175,  255, "比如50度时，此值为119.4",   Shown,  On,  Opaque | DarkBlueText, NoItems},
    {"cmdCatalute",      "Frame1",  K::Button,     360,  1800, 1215,  375, "计数参数",                  Shown,  On,  Plain,            NoItems},
    {"cmdReset(0)",      "Frame1",  K::Button,    2160,  1800, 1215,  375, "参数复位",                  Shown,  On,  Plain,            NoItems},
};
// clang-format on

} // namespace

// Returns a reference to the one table, not a copy, so rows may be pointed at for the rest of the
// run. The vector is filled while the program's static objects are initialised: call this from
// main onwards, not from the constructor of a static object in another source file, which may run
// first. Look controls up by their full name, number included, since the numbers are part of plain
// strings. They do not run alike across a line of the grid: cmdSet(0) stands beside txtValue(5)
// and cmdSet(13) beside txtValue(18), five apart throughout, while the lblDanWei numbers follow no
// such rule.
const std::vector<LayoutRow>& MainWindowLayout() { return Rows; }

// Rounds to the nearest pixel, with halves going away from zero. The cast to double comes before
// the division so that the fraction survives until lround; an integer division would cut it off
// and make controls up to a pixel short. With 15 twips to the pixel, the usual figure at 96 dpi, a
// label height of 252 gives 16.8 and so 17, where cutting off would give 16. Negative input is
// mirrored (-8 gives -1, as 8 gives 1), and a length under half a pixel becomes 0, so a very thin
// control can vanish.
int TwipsToPixels(int twips) { return int(std::lround(double(twips) / TwipsPerPixel)); }

// Converts each coordinate by itself with the int overload, so the origin stays the origin and no
// offset of a parent is added. This is the form that suits the two ends of a Line row, whose last
// two numbers read as the far end and not as a size: Line1(0) runs from 1200, 5520 to 1080, 5760,
// leftwards and down, which as a size would make no sense. At 15 twips to the pixel its ends are
// 80, 368 and 72, 384.
QPoint TwipsToPixels(QPoint twips) { return {TwipsToPixels(twips.x()), TwipsToPixels(twips.y())}; }

// Takes the four numbers in the order a row has them, for the kinds whose last two are a size.
// Position and size are rounded separately, so controls of equal size in twips are equally large
// in pixels wherever they stand. The price is that the far edge may lie a pixel away from where
// the rounded sum would put it: at 15 twips to the pixel, left 10 and width 10 give 1 + 1 = 2,
// while 20 twips alone round to 1. Left and top stay relative to the parent, so rounding is done
// once for each level of nesting.
QRect TwipsToPixels(int left, int top, int width, int height)
{
    // The four-number constructor of QRect takes a width and a height, not a second corner. Frame5
    // with 120, 120, 2415, 5895 becomes 8, 8, 161, 393 at 15 twips to the pixel, and its right()
    // is then 168, since QRect counts the last pixel inside. Nothing is clamped or swapped here: a
    // size that rounds to 0 gives an empty rectangle, and a negative one stays negative.
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}
