#include "line/ComName.h"

#include <QFileInfo>

QString ComDevice(int n)
{
    if (!ComEntryExists(n))
        return ComFallbackDevice(n);
    // The lock file is named after the path that is opened; resolving the link makes two names of one
    // adapter share one lock. A dangling link (adapter unplugged) stays as it is, so the open fails
    // instead of falling back to a different port.
    const QFileInfo link(ComNameFolder() + QStringLiteral("/COM%1").arg(n));
    const QString device = link.canonicalFilePath();
    return device.isEmpty() ? link.absoluteFilePath() : device;
}

QString ComFallbackDevice(int n)
{
    if (n < 1)
        return QString();
    const QString folder = qEnvironmentVariable("KM7420T_DEV_DIR");
    return (folder.isEmpty() ? QStringLiteral("/dev") : folder) + QStringLiteral("/ttyS%1").arg(n - 1);
}
