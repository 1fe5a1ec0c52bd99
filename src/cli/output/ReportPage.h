#pragma once

#include <QString>

// A board's report as PDF pages: the report's own HTML laid out by Qt's text document on A4 and written
// by Qt Gui's PDF writer. Built into the picture module only (PictureModule.h).
namespace ReportPage
{

// Writes the whole file or nothing (a file of that name stays as it was); false with the reason.
bool savePdf(const QString& html, const QString& title, const QString& path, QString& error);

} // namespace ReportPage
