/*
 * Lays HTML out as a text document and prints it to an A4 PDF. The output goes through a
 * QSaveFile, which writes to a temporary file, so an early return leaves the target as it was and
 * only a successful commit() replaces it.
 */
#include "cli/output/ReportPage.h"

#include "cli/system/Console.h"

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

bool ReportPage::savePdf(const QString& html, const QString& title, const QString& path, QString& error)
{
    QTextDocument document;
    // Small enough that a frame of a 19-register read fits its column; the frames wrap between bytes.
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(7.5);
    document.setDefaultFont(font);
    document.setHtml(html);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = Console::reason(file.errorString());
        return false;
    }
    {
        // The inner block destroys the writer before commit(), so nothing can still write to the
        // file when it is moved into place.
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("km7420t-cli"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!file.commit()) {
        error = Console::reason(file.errorString());
        return false;
    }
    return true;
}
