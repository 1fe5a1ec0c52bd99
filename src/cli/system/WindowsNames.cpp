#include "cli/system/WindowsNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace WindowsNames {

QString EndRefusal(const QString& name)
{
    if (!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')))
        return QString();
    return QStringLiteral("\"") + name +
           QStringLiteral("\" ends in a dot or a blank, which Windows drops from a file name");
}

QString DeviceRefusal(const QString& name)
{
    // The device is the part before the first dot, blanks before that dot left out; COM and LPT take the
    // superscript digits too, which Windows counts as digits there.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|(COM|LPT)[1-9\u00B9\u00B2\u00B3]) *(\\.|$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = device.match(name);
    if (!match.hasMatch())
        return QString();
    return QStringLiteral("\"") + name + QStringLiteral("\" is the Windows device ") + match.captured(1).toUpper() +
           QStringLiteral(", not a file (CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are devices with "
                          "any extension)");
}

QString Refusal(const QString& name)
{
    const QString end = EndRefusal(name);
    return end.isEmpty() ? DeviceRefusal(name) : end;
}

QString PathRefusal(const QString& path)
{
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        // A drive ("C:") leads the path; "\\?\" and "\\.\" lead the long and the device forms.
        if (i == 0 && part.size() == 2 && part[1] == QLatin1Char(':'))
            continue;
        if (i == 2 && parts[0].isEmpty() && parts[1].isEmpty() && part == QLatin1String("?"))
            continue;
        if (const QString refusal = Refusal(part); !refusal.isEmpty())
            return refusal;
    }
    return QString();
}

} // namespace WindowsNames
