#include "line/LineComm.h"
#include "window/ui/frmMain.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstring>

namespace {

const char* const Usage = R"(Usage: km7420t-tool [--help | --version] [Qt options]

The maintenance window of the KM7420T display board (air temperature, humidity and CO2) on a Modbus RTU
serial line: reads the measurement registers once or on a timer, writes one calibration or CO2 parameter
at a time, finds and changes the board's bus address, and shows every request and reply as hex.

At start-up it opens COM1 at 9600 baud when that port exists. On Linux COMn is the symbolic link COMn in
$XDG_CONFIG_HOME/km7420t-tool/ports (default ~/.config/km7420t-tool/ports), else /dev/ttyS<n-1>:
    ln -sfn /dev/ttyUSB0 ~/.config/km7420t-tool/ports/COM3

Options:
  --help, -h     show this text and exit
  --version      show the version and exit
Qt's own options (for example -platform offscreen) are taken too.
)";

} // namespace

int main(int argc, char* argv[])
{
    // Answered before the application exists: asking for help needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("km7420t-tool %s\n", KM_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("km7420t-tool"));

    // Message boxes are windows of their own and take the application font, so it needs the CJK fallback too.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun")});
    QApplication::setFont(font);

    // COMn is a serial device, or the converter that the COM-name file COMn names.
    LineComm MSComm1;
    frmMain window(MSComm1);
    window.Load();
    window.show();
    return app.exec();
}
