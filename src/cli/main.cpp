// km7420t-cli: the board from a terminal. It links the board map and the serial line the window uses,
// never the window's widgets.
#include "board/Numbers.h"
#include "cli/commands/CommandLine.h"
#include "cli/output/PictureModule.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/Platform.h"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

namespace {

// What Qt itself has to say goes to standard error like the program's own messages, with their prefix.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    Console::note(text);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(&QtMessage);
    CliPlatform::PrepareProcess();
    const bool drawsPicture = CommandLine::drawsPicture(argc, argv);
    if (drawsPicture) {
        // The picture is drawn into an image: fonts and painting need the GUI side, never a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Outside a desktop session (cron, ssh) Qt would warn about the missing runtime folder on every run.
        CliPlatform::PreparePictureRuntime();
    }
    QString moduleError;
    const std::unique_ptr<QCoreApplication> app = PictureModule::MakeApplication(argc, argv, drawsPicture, moduleError);
    if (!app) {
        QCoreApplication plain(argc, argv);
        Console::error(moduleError);
        return kExitNoAnswer;
    }
    QCoreApplication::setApplicationName(QStringLiteral("km7420t-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM_VERSION));

    // Arguments and output are for scripts as much as for people: "." as the decimal separator, no
    // grouping, whatever the user's locale.
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    Numbers::Locale() = numbers;

    return CommandLine::run(QCoreApplication::arguments());
}
