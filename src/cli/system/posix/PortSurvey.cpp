#include "cli/system/PortSurvey.h"

#include "line/ComName.h"
#include "line/SerialLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Holders = QHash<QString, QStringList>; // device -> PIDs of the programs that have it open

// What a link says, as written (relative links stay relative); empty for no link.
QString LinkText(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

// Every device some other program has open, from /proc: one pass for the whole survey. Programs of
// other users are seen only by root; their lock files still tell.
Holders OpenDevices()
{
    Holders holders;
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.at(0).isDigit())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = LinkText(fds.filePath(fd));
            if (target.startsWith(QLatin1String("/dev/")) && !holders.value(target).contains(pid))
                holders[target] << pid;
        }
    }
    return holders;
}

QString Canonical(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// A character device is a terminal unless the kernel files it under another class (/dev/null is "mem").
// Pseudo-terminals have no entry there and count as terminals.
bool TerminalClass(const struct stat& st)
{
    const QString subsystem =
        QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    const QString target = QFileInfo(subsystem).symLinkTarget();
    return target.isEmpty() || QFileInfo(target).fileName() == QLatin1String("tty");
}

PortSurvey::Access InspectWith(const QString& device, const Holders& holders, PortSurvey::Look look)
{
    PortSurvey::Access access;
    const QByteArray path = QFile::encodeName(device);
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0)
        return access;
    access.exists = true;
    if (S_ISDIR(st.st_mode))
        access.kind = QStringLiteral("a folder");
    else if (S_ISREG(st.st_mode))
        access.kind = QStringLiteral("a regular file");
    else if (!S_ISCHR(st.st_mode))
        access.kind = QStringLiteral("no character device");
    else if (!TerminalClass(st))
        access.kind = QStringLiteral("a character device without line settings, such as /dev/null");
    access.serial = access.kind.isEmpty();
    access.permitted = ::access(path.constData(), R_OK | W_OK) == 0;
    if (!access.permitted) {
        const struct group* owner = ::getgrgid(st.st_gid);
        access.group = owner ? QString::fromLocal8Bit(owner->gr_name) : QStringLiteral("dialout");
    }
    if (!access.serial)
        return access;
    const QString real = Canonical(device);
    access.openIn = holders.value(real);
    // The line's own rule for a held port, as an open applies it (a lock of a program that has ended
    // goes). A device that another program has open already is opened for a moment to ask for its
    // exclusive mode: its modem lines are up, and stay as they are.
    SerialLock lock;
    const bool ask = look == PortSurvey::Look::Opening || !access.openIn.isEmpty();
    if (!lock.mayOpen(real, ask ? SerialLock::Probe::Ask : SerialLock::Probe::Look)) {
        access.hold = lock.hold();
        access.holder = lock.holder();
    }
    return access;
}

// ttyS0 to ttyS31 exist whether or not a UART stands behind them; the kernel says "type 0" for none.
bool NoUart(const QString& device)
{
    const QString real = Canonical(device);
    if (!real.startsWith(QLatin1String("/dev/ttyS")))
        return false;
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(real).fileName()));
    return type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0";
}

// The stable links, by the device each leads to.
QHash<QString, QStringList> StableLinks()
{
    QHash<QString, QStringList> links;
    const QDir folder(PortSurvey::StableNameFolder());
    for (const QFileInfo& link :
         folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && !link.canonicalFilePath().isEmpty())
            links[link.canonicalFilePath()] << link.absoluteFilePath();
    return links;
}

const QRegularExpression& SerialName()
{
    static const QRegularExpression name(QStringLiteral("^tty(S|USB|ACM)(\\d+)$"));
    return name;
}

// The serial devices of the device folder, built-in ports first, each family by number.
struct Found {
    int family; // ttyS, ttyUSB, ttyACM
    int number;
    QString path;
};

std::vector<Found> FoundDevices()
{
    std::vector<Found> found;
    const QDir folder(PortSurvey::DeviceFolder());
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = SerialName().match(name);
        if (!match.hasMatch())
            continue;
        const QString path = folder.filePath(name);
        if (match.captured(1) == QLatin1String("S") && NoUart(path))
            continue;
        const int family = match.captured(1) == QLatin1String("S")     ? 0
                           : match.captured(1) == QLatin1String("USB") ? 1
                                                                       : 2;
        found.push_back({family, match.captured(2).toInt(), path});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    return found;
}

} // namespace

namespace PortSurvey {

QString DeviceFolder()
{
    const QString folder = qEnvironmentVariable("KM7420T_DEV_DIR");
    return folder.isEmpty() ? QStringLiteral("/dev") : folder;
}

QString StableNameFolder()
{
    const QString folder = qEnvironmentVariable("KM7420T_BY_ID_DIR");
    return folder.isEmpty() ? DeviceFolder() + QStringLiteral("/serial/by-id") : folder;
}

Access Inspect(const QString& device, Look look)
{
    return InspectWith(device, OpenDevices(), look);
}

QStringList OpenElsewhere(const QString& device)
{
    return OpenDevices().value(Canonical(device));
}

QString ProgramName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

QList<SerialDevice> SerialDevices()
{
    const Holders holders = OpenDevices();
    const QHash<QString, QStringList> stable = StableLinks();
    QList<SerialDevice> devices;
    for (const Found& f : FoundDevices()) {
        SerialDevice device;
        device.path = f.path;
        device.stableNames = stable.value(Canonical(f.path));
        device.access = InspectWith(f.path, holders, Look::Passive);
        devices << device;
    }
    return devices;
}

QList<ComName> ComNames()
{
    const QDir folder(ComNameFolder());
    const Holders holders = OpenDevices();
    QList<ComName> names;
    for (const int n : ComNameNumbers()) {
        const QFileInfo info(folder.filePath(QStringLiteral("COM%1").arg(n)));
        if (info.isSymLink()) {
            ComName com;
            com.number = n;
            com.names = LinkText(info.filePath());
            com.device = info.canonicalFilePath();
            com.kind = com.device.isEmpty() ? ComName::Kind::Dangling : ComName::Kind::Device;
            if (!com.device.isEmpty())
                com.access = InspectWith(com.device, holders, Look::Passive);
            names << com;
        } else {
            names << ComNameFile(n);
        }
    }
    // A COM name without an entry stands for /dev/ttyS<n-1>: told for the ones whose device is there.
    for (const Found& f : FoundDevices()) {
        const int n = f.number + 1;
        if (f.family != 0 || n > 255 || ComEntryExists(n) || f.path != ComFallbackDevice(n))
            continue;
        ComName com;
        com.number = n;
        com.kind = ComName::Kind::Fallback;
        com.device = f.path;
        com.access = InspectWith(f.path, holders, Look::Passive);
        names << com;
    }
    std::sort(names.begin(), names.end(), [](const ComName& a, const ComName& b) { return a.number < b.number; });
    return names;
}

Wording ListingWording()
{
    return {"Lists the serial devices (ttyS, ttyUSB, ttyACM, with their stable /dev/serial/by-id names),\n"
            "the COM names and what each is (a link to a device or to nothing, a converter's URL, or with\n"
            "no entry the device /dev/ttyS<n-1>), whether another program holds each device (naming it: a\n"
            "lock file, an exclusive flock, the tty's exclusive mode) and whether you may open it.\n"
            "Nothing is sent, and no port is opened that no other program has open.",
            QStringLiteral("serial devices in ") + DeviceFolder() + QLatin1Char(':'),
            QStringLiteral("a COMn not named here is /dev/ttyS<n-1>, except in a command that found it named here"),
            true};
}

QString StableName(const QString& device)
{
    // Follow the links one at a time: a COM name or a test's tree may lead to the adapter's tty name
    // before it reaches the device itself.
    static const QRegularExpression adapter(QStringLiteral("^tty(USB|ACM)\\d+$"));
    QString step = device;
    bool isAdapter = false;
    for (int hops = 0; hops < 16 && !step.isEmpty(); ++hops) {
        isAdapter = isAdapter || adapter.match(QFileInfo(step).fileName()).hasMatch();
        const QFileInfo info(step);
        if (!info.isSymLink())
            break;
        step = info.symLinkTarget();
    }
    if (!isAdapter)
        return QString();
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        return QString();
    return StableLinks().value(real).value(0);
}

} // namespace PortSurvey
