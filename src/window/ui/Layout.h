#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

// The window's designed layout as data. Positions and sizes are in twips, relative to the parent's
// top-left corner; nothing is laid out again at run time.

enum class ControlKind {
    Frame,     // captioned border that clips its children
    Picture,   // borderless light grey holder (the lamp's)
    Image,     // 16 x 16 picture scaled to its rectangle; text = resource path
    Label,     //
    TextBox,   // single line
    MultiText, // multi-line, no scroll bars
    Combo,     // drop-down list with editable text
    Button,    //
    Line,      // from (left, top) to (right, bottom): the last two columns are the end point, not a size
};

// Extra style bits of a row.
enum ControlStyle : unsigned {
    Plain = 0,
    Centred = 1u << 0,     // text centred
    Opaque = 1u << 1,      // light grey background
    UnitText = 1u << 2,    // Arial 10.5 pt, red
    RedText = 1u << 3,     // range hints
    DarkBlueText = 1u << 4, // calibration examples
    Digits = 1u << 5        // readings and counters: only digits, a sign and a decimal point
};

struct LayoutRow {
    const char* name;   // objectName; array members carry their index: "txtValue(3)"
    const char* parent; // "frmMain" for the frames on the window itself
    ControlKind kind;
    int left;
    int top;
    int width;  // Line: x of the end point
    int height; // Line: y of the end point
    const char* text; // caption, designed text, or image resource
    bool visible;
    bool enabled;
    unsigned style;
    const char* items; // Combo: entries separated by '|'
};

// In creation order: parents before children, and later rows in front of earlier siblings.
const std::vector<LayoutRow>& MainWindowLayout();

// 15 twips are one device-independent pixel (96 dpi).
constexpr int TwipsPerPixel = 15;
int TwipsToPixels(int twips);
QPoint TwipsToPixels(QPoint twips);
QRect TwipsToPixels(int left, int top, int width, int height);

// The window's client area and background.
constexpr int ClientWidthTwips = 8925;
constexpr int ClientHeightTwips = 7965;
