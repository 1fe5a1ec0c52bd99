#include "line/LineComm.h"
#include "window/ui/frmMain.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[])
{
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
