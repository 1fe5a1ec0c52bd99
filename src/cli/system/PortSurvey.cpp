/*
 * Finds the COM-name entries, reads what a COM file names, and words the state of a device for
 * messages. Access::text() puts a device's sentence together from HeldText(), PermissionText() and
 * SharedText(), and the programs in it are named through ProgramText(). The facts in an Access are
 * taken as they stand; nothing here opens or inspects the device again.
 */
#include "cli/system/PortSurvey.h"

#include "line/ComName.h"
#include "line/LineTarget.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace PortSurvey {

QList<int> ComNameNumbers()
{
    // At most three digits, so toInt() cannot overflow; the range check below then drops COM0 and
    // COM256.
    static const QRegularExpression comName(QStringLiteral("^COM(\\d{1,3})$"));
    QList<int> numbers;
    const QDir folder(ComNameFolder());
    // Without QDir::System, Qt leaves out device files and links whose target is gone, and such
    // COM names would be missing.
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = comName.match(entry);
        const int n = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (n >= 1 && n <= 255)
            numbers << n;
    }
    // entryList() sorts by name, which puts COM10 before COM2.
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
    // The target is asked only after a successful parse. A line that parses but names no network
    // target counts as NoConverter too, and is then shown as written instead of in the parsed
    // target's form.
    const bool converter = ParseLineTarget(line, target, why) && target.isNetwork();
    com.kind = converter ? ComName::Kind::Converter : ComName::Kind::NoConverter;
    com.names = converter ? target.text() : line;
    return com;
}

namespace {

QString Programs(const QStringList& pids)
{
    QStringList named;
    for (const QString& pid : pids)
        named << ProgramText(pid.toLongLong());
    return named.join(QStringLiteral("; "));
}

} // namespace

QString ProgramText(qint64 pid)
{
    const QString name = ProgramName(pid);
    return (name.isEmpty() ? QString() : name + QStringLiteral(", ")) + QStringLiteral("PID ") +
           QString::number(pid);
}

QString HeldText(SerialLock::Hold hold, qint64 holder, const QStringList& openIn)
{
    const QString held = QStringLiteral("held by another program");
    switch (hold) {
    case SerialLock::Hold::LockFile:
        return held + QStringLiteral(" (") + ProgramText(holder) + QStringLiteral(", which locked it)");
    case SerialLock::Hold::Flock:
        // A holder of 0 means no PID is known, so the program is left out and only the flock is
        // told.
        return held + QStringLiteral(" (") + (holder > 0 ? ProgramText(holder) + QStringLiteral(", ") : QString()) +
               QStringLiteral("which has an exclusive flock on it)");
    case SerialLock::Hold::Exclusive:
        // The tty's exclusive mode names nobody; the programs that have it open are who can have set it.
        return held + QStringLiteral(" (") + (openIn.isEmpty() ? QString() : Programs(openIn) + QStringLiteral(", ")) +
               QStringLiteral("in exclusive mode)");
    case SerialLock::Hold::None:
        break;
    }
    // Reached with Hold::None, as when Access::held() is true through heldElsewhere alone: the
    // text then names no program.
    return held;
}

QString SharedText(const QStringList& openIn)
{
    if (openIn.isEmpty())
        return QString();
    return QStringLiteral("also open in ") +
           (openIn.size() == 1 ? QStringLiteral("another program (") : QStringLiteral("other programs (")) +
           Programs(openIn) + QStringLiteral("), which ") +
           (openIn.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold")) + QStringLiteral(" no lock on it");
}

QString PermissionText(const QString& group)
{
    return QStringLiteral("permission denied (join the group ") + group +
           QStringLiteral(": sudo usermod -aG ") + group + QStringLiteral(" $USER, then log in again)");
}

QString Access::heldText() const { return HeldText(hold, holder, openIn); }

QString Access::text() const
{
    // The first three checks each return alone, since a missing device, for one, has no holder or
    // permission worth telling. Holder and permission are independent, so both can appear, joined
    // by "; ".
    if (!exists)
        return QStringLiteral("no such device");
    if (!serial)
        return QStringLiteral("not a serial device (") + kind + QLatin1Char(')');
    if (!failure.isEmpty())
        return QStringLiteral("cannot be opened (") + failure + QLatin1Char(')');
    QStringList findings;
    if (held())
        findings << heldText();
    if (!permitted)
        findings << PermissionText(group);
    // SharedText() is added only here, because heldText() already covers a held device.
    if (findings.isEmpty())
        findings << QStringLiteral("free") << SharedText(openIn);
    // SharedText() is empty when no other program has the device open; left in, it would turn
    // "free" into "free; ".
    findings.removeAll(QString());
    return findings.join(QStringLiteral("; "));
}

} // namespace PortSurvey
