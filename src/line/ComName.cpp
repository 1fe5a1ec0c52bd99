#include "line/ComName.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString ComNameFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/km7420t-tool/ports");
}

bool ComEntryExists(int n)
{
    if (n < 1)
        return false;
    const QFileInfo entry(ComNameFolder() + QStringLiteral("/COM%1").arg(n));
    return entry.isSymLink() || entry.exists();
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
