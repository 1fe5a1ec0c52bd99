#pragma once

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

// The reply echo is set anew at every poll, and a plain-text box lays out, then shapes its text twice more:
// once to place the cursor at the start and once to paint. Shaping a reply's hex in the CJK form font is
// most of what a reply costs the window. This layout keeps each block's shaped glyphs from its layout
// until the block is laid out again, so the cursor and the paint use the glyphs the layout made: the same
// drawing, shaped once.
class KeptGlyphsLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    void documentChanged(int from, int charsRemoved, int charsAdded) override;

    // Gives `box` a document laid out by this layout. Done before the box holds text: a layout cannot be
    // swapped under a box already showing its document.
    static void Install(QPlainTextEdit* box);
};
