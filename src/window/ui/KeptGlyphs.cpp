#include "window/ui/KeptGlyphs.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

void KeptGlyphsLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // Blocks made or changed by this edit; their glyphs are dropped anyway at their next layout.
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= from + charsAdded;
         block = block.next())
        block.layout()->setCacheEnabled(true);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

void KeptGlyphsLayout::Install(QPlainTextEdit* box)
{
    auto* document = new QTextDocument(box);
    document->setDocumentLayout(new KeptGlyphsLayout(document));
    // The box sets its wrapping and follows its own font changes from here on; the font it has now is
    // the one thing a new document does not take from it.
    document->setDefaultFont(box->document()->defaultFont());
    box->setDocument(document);
}
