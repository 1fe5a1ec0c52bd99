#include "cli/system/PortSurvey.h"

#include "line/ComName.h"
#include "line/LineTarget.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace PortSurvey {

QList<int> ComNameNumbers()
{
    static const QRegularExpression comName(QStringLiteral("^COM(\\d{1,3})$"));
    QList<int> numbers;
    const QDir folder(ComNameFolder());
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = comName.match(entry);
        const int n = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (n >= 1 && n <= 255)
            numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

ComName ComNameFile(int n)
{
    ComName com;
    com.number = n;
    com.kind = ComName::Kind::NoConverter; // a folder, say: it names nothing that can be opened
    QString line;
    if (!ComFileLine(n, line))
        return com;
    LineTarget target;
    QString why;
    const bool converter = ParseLineTarget(line, target, why) && target.isNetwork();
    com.kind = converter ? ComName::Kind::Converter : ComName::Kind::NoConverter;
    com.names = converter ? target.text() : line;
    return com;
}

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
    if (!failure.isEmpty())
        return QStringLiteral("cannot be opened (") + failure + QLatin1Char(')');
    QStringList findings;
    if (held())
        findings << HeldText(lockHolder, openIn);
    if (!permitted)
        findings << PermissionText(group);
    return findings.isEmpty() ? QStringLiteral("free") : findings.join(QStringLiteral("; "));
}

} // namespace PortSurvey
