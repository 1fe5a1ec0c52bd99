/*
 * Chooses the application object of a run and passes picture and PDF requests on to a library
 * loaded at run time. MakeApplication has to run first with drawsPicture set: it looks up the
 * module's entries and keeps two of them in file-wide pointers, which Save and SaveReportPdf then
 * call. Until that has happened both return false. CheckTarget uses neither pointer, so it needs
 * no module.
 */
#include "cli/output/PictureModule.h"

#include "cli/system/Console.h"
#include "cli/system/Platform.h"

#include <QFileInfo>

#ifndef KM_PICTURE_MODULE
#define KM_PICTURE_MODULE "km7420t-cli-plot.so"
#endif
#ifndef KM_PICTURE_MODULE_DIR
#define KM_PICTURE_MODULE_DIR "../lib/km7420t-tool/modules"
#endif

namespace {

KmPictureSave g_save = nullptr;
KmReportPdf g_reportPdf = nullptr;

// Beside the program in the build tree, under the library folder once installed.
QStringList Candidates()
{
    const QString dir = CliPlatform::ProgramFolder();
    // The order matters: the first file that exists and loads is taken, so a module beside the
    // program wins over an installed one.
    return {dir + QStringLiteral("/" KM_PICTURE_MODULE),
            dir + QStringLiteral("/" KM_PICTURE_MODULE_DIR "/" KM_PICTURE_MODULE)};
}

} // namespace

std::unique_ptr<QCoreApplication> PictureModule::MakeApplication(int& argc, char** argv, bool drawsPicture,
                                                                 QString& error)
{
    if (!drawsPicture)
        return std::make_unique<QCoreApplication>(argc, argv);
    void* module = nullptr;
    QString reason;
    // A candidate that exists but does not load does not end the search; the next path is still
    // tried. An absent file is skipped without calling LoadModule, so when none exists the message
    // below names just the paths.
    for (const QString& path : Candidates())
        if (QFileInfo::exists(path) && (module = CliPlatform::LoadModule(path, reason)))
            break;
    if (module == nullptr) {
        error = QStringLiteral("cannot load the picture module %1%2")
                    .arg(Candidates().join(QStringLiteral(" or ")),
                         reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return nullptr;
    }
    const auto application =
        reinterpret_cast<KmPictureApplication>(CliPlatform::ModuleEntry(module, kPictureApplicationSymbol));
    g_save = reinterpret_cast<KmPictureSave>(CliPlatform::ModuleEntry(module, kPictureSaveSymbol));
    g_reportPdf = reinterpret_cast<KmReportPdf>(CliPlatform::ModuleEntry(module, kReportPdfSymbol));
    // A run needs all three entries, even if it will draw only a picture or only a PDF, so an
    // incomplete module is refused here and not halfway through the work.
    if (application == nullptr || g_save == nullptr || g_reportPdf == nullptr) {
        error = QStringLiteral("the picture module has no entry %1").arg(QString::fromLatin1(kPictureSaveSymbol));
        return nullptr;
    }
    // The module stays loaded for the rest of the run: the application object lives in it.
    return std::unique_ptr<QCoreApplication>(application(&argc, argv));
}

QString PictureModule::CheckTarget(const QString& path, bool mayReplace)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    // A picture of an earlier night is kept as its log is.
    if (info.exists() && !mayReplace)
        return QStringLiteral("it exists already: give --overwrite to replace it (or --append, with the log it "
                              "was drawn from, to draw it again from the whole log)");
    // An existing file is tested itself. For a new one the folder is tested, because that is where
    // the file would be created; a bare name such as "night.png" leads to the current folder.
    const QString probe = info.exists() ? path : info.absolutePath();
    if (!info.exists() && !QFileInfo(probe).isDir())
        return QStringLiteral("there is no folder ") + Console::path(probe);
    const QString refusal = info.exists() ? CliPlatform::FileWriteRefusal(probe) : CliPlatform::FolderWriteRefusal(probe);
    if (!refusal.isEmpty())
        return (info.exists() ? QString() : QStringLiteral("its folder: ")) + refusal;
    return QString();
}

bool PictureModule::Save(const std::vector<TrendSample>& samples, QSize size, const QString& title,
                         const QString& caption, const QString& path)
{
    return g_save != nullptr && g_save(&samples, &size, &title, &caption, &path);
}

bool PictureModule::SaveReportPdf(const QString& html, const QString& title, const QString& path,
                                  QString& error)
{
    if (g_reportPdf == nullptr) {
        error = QStringLiteral("the picture module is not loaded");
        return false;
    }
    return g_reportPdf(&html, &title, &path, &error);
}
