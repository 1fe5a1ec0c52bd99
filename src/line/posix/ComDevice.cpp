#include "line/ComName.h"

#include <QFileInfo>

QString ComDevice(int n)
{
    if (n < 1)
        return QString();
    const QFileInfo link(ComNameFolder() + QStringLiteral("/COM%1").arg(n));
    if (link.isSymLink() || link.exists()) {
        // The lock file is named after the path that is opened; resolving the link makes two names of
        // one adapter share one lock. A dangling link (adapter unplugged) stays as it is, so the open
        // fails instead of falling back to a different port.
        const QString device = link.canonicalFilePath();
        return device.isEmpty() ? link.absoluteFilePath() : device;
    }
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}
