// The picture module's entry points: the application object fonts and painting need, and the picture.
#include "cli/output/PictureModule.h"
#include "cli/output/ReportPage.h"
#include "trend/TrendPicture.h"

#include <QGuiApplication>

extern "C" {

// QGuiApplication keeps a reference to argc, so the variable behind the pointer must live as long
// as the application object. That object comes from new and belongs to the caller.
__attribute__((visibility("default"))) QCoreApplication* km_picture_application(int* argc, char** argv)
{
    return new QGuiApplication(*argc, argv);
}

// All arguments are dereferenced unchecked, so none may be null. A failed save comes back as
// false, without a reason.
__attribute__((visibility("default"))) bool km_picture_save(const std::vector<TrendSample>* samples,
                                                            const QSize* size, const QString* title,
                                                            const QString* caption, const QString* path)
{
    return TrendPicture::draw(*samples, *size, *title, *caption).save(*path, "PNG");
}

__attribute__((visibility("default"))) bool km_report_pdf(const QString* html, const QString* title,
                                                          const QString* path, QString* error)
{
    return ReportPage::savePdf(*html, *title, *path, *error);
}
}
