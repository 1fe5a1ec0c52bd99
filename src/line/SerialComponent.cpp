/*
 * Checks a settings text field by field and extracts its baud rate.
 */
#include "line/SerialComponent.h"

#include <QStringList>

bool ParseSettings(const QString& settings, qint32& baud)
{
    const QStringList parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    // The parity letter may be in either case, so "9600,n,8,1" passes too.
    if (parts[1].compare(QLatin1String("N"), Qt::CaseInsensitive) != 0 || parts[2] != QLatin1String("8") ||
        parts[3] != QLatin1String("1"))
        return false;
    bool ok = false;
    const qint32 value = parts[0].toInt(&ok);
    if (!ok || value <= 0)
        return false;
    // Stored only after every check, so a refused text leaves the caller's value unchanged.
    baud = value;
    return true;
}
