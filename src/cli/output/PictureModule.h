#pragma once

#include "trend/TrendSample.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

// The watch's picture is drawn by a module of its own (km7420t-cli-plot.so, the trend drawing and QtGui),
// loaded only for --plot: every other run of the command line would pay for loading QtGui (fonts,
// painting, PNG) and its libraries without using them.
namespace PictureModule {

// The application object of the run: the module's QGuiApplication when the run draws a picture (fonts
// and painting need it), else a QCoreApplication. Null when the module cannot be loaded; the reason is
// in `error`.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool drawsPicture, QString& error);

// Why `path` cannot take the picture (a folder of that name, an existing file unless `mayReplace`, a
// file or folder that cannot be written), without creating anything; empty when it can. Plain Qt Core:
// the watch checks its target before it polls, without the module.
QString CheckTarget(const QString& path, bool mayReplace);

// Draws the picture and writes it as PNG; false when the module is not loaded or the file not written.
bool Save(const std::vector<TrendSample>& samples, QSize size, const QString& title, const QString& caption,
          const QString& path);

// Lays the report's HTML out on A4 pages and writes them as a PDF; false with the reason in `error` when
// the module is not loaded or the file not written.
bool SaveReportPdf(const QString& html, const QString& title, const QString& path, QString& error);

} // namespace PictureModule

// The module's two entry points, looked up by these names.
extern "C" {
using KmPictureApplication = QCoreApplication* (*)(int* argc, char** argv);
using KmPictureSave = bool (*)(const std::vector<TrendSample>* samples, const QSize* size, const QString* title,
                               const QString* caption, const QString* path);
}
inline constexpr const char* kPictureApplicationSymbol = "km_picture_application";
inline constexpr const char* kPictureSaveSymbol = "km_picture_save";
extern "C" {
using KmReportPdf = bool (*)(const QString* html, const QString* title, const QString* path, QString* error);
}
inline constexpr const char* kReportPdfSymbol = "km_report_pdf";
