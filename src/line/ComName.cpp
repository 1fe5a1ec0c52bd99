#include "line/ComName.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString ComNameFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/km7420t-tool/ports");
}

QString ComDevice(int n)
{
    if (n < 1)
        return QString();
    const QString comName = QStringLiteral("COM%1").arg(n);
#ifdef Q_OS_WIN
    return comName; // QSerialPort takes COM10 and above without the \\.\ prefix
#else
    const QFileInfo link(ComNameFolder() + QLatin1Char('/') + comName);
    if (link.isSymLink() || link.exists()) {
        // The lock file QSerialPort takes is named after the path it opens; resolving the link makes
        // two names of one adapter share one lock. A dangling link (adapter unplugged) stays as it is,
        // so the open fails instead of falling back to a different port.
        const QString device = link.canonicalFilePath();
        return device.isEmpty() ? link.absoluteFilePath() : device;
    }
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

bool ComFileLine(int n, QString& line)
{
    line.clear();
    if (n < 1)
        return false;
    const QFileInfo entry(ComNameFolder() + QStringLiteral("/COM%1").arg(n));
    if (entry.isSymLink() || !entry.isFile())
        return false;
    QFile file(entry.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return true; // a file that cannot be read names nothing that can be opened
    // A URL is short; a long first line is no URL and is not read to its end.
    line = QString::fromUtf8(file.readLine(1024)).trimmed();
    return true;
}
