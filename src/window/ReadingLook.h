#pragma once

#include <QColor>

class QLineEdit;

// How a value box of the grid tells its reading: current (black on white, as the board just sent it) or
// stale (the last read could not renew it). A stale reading has a look of its own, dark amber text on a
// pale amber ground, readable (contrast about 7:1) and plainly unlike the grey text of a disabled box,
// which means "not editable", not "no longer current".
enum class ReadingLook { Current, Stale };

// Gives the box that look in its enabled groups; a disabled box keeps the greyed look of its kind. A box
// that already has the look is left untouched.
void SetReadingLook(QLineEdit* box, ReadingLook look);
ReadingLook ReadingLookOf(const QLineEdit* box);

// The text and ground colours of each look.
QColor ReadingText(ReadingLook look);
QColor ReadingGround(ReadingLook look);
