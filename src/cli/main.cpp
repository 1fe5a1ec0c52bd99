// km7420t-cli: the board from a terminal. It links the board map and the serial line the window uses,
// never the window's widgets.
#include "board/Numbers.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/PictureModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>

#include <csignal>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails with its reason instead of the signal killing the command
    // in the middle of a row.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool drawsPicture = CommandLine::drawsPicture(argc, argv);
    if (drawsPicture) {
        // The picture is drawn into an image: fonts and painting need the GUI side, never a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Outside a desktop session (cron, ssh) Qt would warn about the missing runtime folder on every run.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QByteArray runtime =
                QDir::tempPath().toLocal8Bit() + "/km7420t-cli-runtime-" + QByteArray::number(getuid());
            if (QDir().mkpath(QString::fromLocal8Bit(runtime)) &&
                QFile::setPermissions(QString::fromLocal8Bit(runtime),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                qputenv("XDG_RUNTIME_DIR", runtime);
        }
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
