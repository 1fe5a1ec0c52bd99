/*
 * Paints a reading's look into a box's palette and reads it back from there; no separate flag is
 * kept, so the two text colours must stay different.
 */
#include "window/ReadingLook.h"

#include <QLineEdit>
#include <QPalette>

QColor ReadingText(ReadingLook look) { return look == ReadingLook::Stale ? QColor(0x7A, 0x43, 0x00) : QColor(0, 0, 0); }

QColor ReadingGround(ReadingLook look)
{
    return look == ReadingLook::Stale ? QColor(0xFF, 0xF1, 0xD0) : QColor(255, 255, 255);
}

void SetReadingLook(QLineEdit* box, ReadingLook look)
{
    const QColor text = ReadingText(look);
    const QColor ground = ReadingGround(look);
    QPalette palette = box->palette();
    // Only the Active group is compared, since the loop below writes both groups alike.
    if (palette.color(QPalette::Active, QPalette::Text) == text &&
        palette.color(QPalette::Active, QPalette::Base) == ground)
        return;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Base, ground);
    }
    box->setPalette(palette);
}

ReadingLook ReadingLookOf(const QLineEdit* box)
{
    // Text colour alone decides: a box with any other text colour counts as Current.
    return box->palette().color(QPalette::Active, QPalette::Text) == ReadingText(ReadingLook::Stale)
               ? ReadingLook::Stale
               : ReadingLook::Current;
}
