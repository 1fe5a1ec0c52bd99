/*
 * Turns what is known about one port into the words shown for it. Access::text goes through the
 * findings and takes the sentences about a holder and a missing permission from the two helpers.
 */
#include "cli/PortSurvey.h"

namespace PortSurvey {

QString HeldText(qint64 lockHolder, const QStringList& openIn)
{
    if (lockHolder > 0)
        return QStringLiteral("held by another program (PID ") + QString::number(lockHolder) +
               QStringLiteral(", which locked it)");
    if (!openIn.isEmpty())
        return QStringLiteral("held by another program (PID ") + openIn.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    return QStringLiteral("held by another program");
}

QString PermissionText(const QString& group)
{
    return QStringLiteral("permission denied (join the group ") + group +
           QStringLiteral(": sudo usermod -aG ") + group + QStringLiteral(" $USER, then log in again)");
}

QString Access::text() const
{
    if (!exists)
        return QStringLiteral("no such device");
    if (!serial)
        return QStringLiteral("not a serial device (") + kind + QLatin1Char(')');
    // Being held and being closed to this user are independent, so both can appear, joined by a
    // semicolon; only with neither is the port "free".
    QStringList findings;
    if (held())
        findings << HeldText(lockHolder, openIn);
    if (!permitted)
        findings << PermissionText(group);
    return findings.isEmpty() ? QStringLiteral("free") : findings.join(QStringLiteral("; "));
}

} // namespace PortSurvey
