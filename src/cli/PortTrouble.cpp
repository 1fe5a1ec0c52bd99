/*
 * Finds the reason a serial device does not open by testing one cause after another and returning
 * at the first that fits. The path is examined first (existence, kind of file, permission), then
 * the lock files, and only then is the device itself opened for a moment. The helpers read the
 * lock files and /proc to put a PID to a port that is in use.
 */
#include "cli/PortTrouble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Errno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3, "LCK.._tmp_line" for /tmp/line: the
// name serial programs lock a port under (the path without /dev/, its slashes as underscores).
QString LockName(const QString& path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does,
// under another user. Zero and negative numbers must be kept out, since kill takes them as process
// groups.
bool Alive(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The programs other than this one that have the device open, from /proc (only those this user may see).
QStringList Holders(const QString& device)
{
    QStringList holders;
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.at(0).isDigit())
            continue;
        // The links in /proc/PID/fd hold resolved paths, so `device` must be canonical: the name
        // of a link to the port would match nothing. QDir::System is what lets links to device
        // files into the list.
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == device) {
                holders << pid;
                // One match is enough, so a program with the port open twice is named once.
                break;
            }
    }
    return holders;
}

QString Held(long pid, const QStringList& others = {})
{
    if (pid > 0)
        return QStringLiteral("held by another program (PID ") + QString::number(pid) +
               QStringLiteral(", which locked it)");
    if (!others.isEmpty())
        return QStringLiteral("held by another program (PID ") + others.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    return QStringLiteral("held by another program");
}

} // namespace

long PortTrouble::lockHolder(const QString& device)
{
    QStringList names{LockName(device)};
    const QString real = QFileInfo(device).canonicalFilePath();
    // A port reached by a link may be locked under either name: for a /dev/modem that points to
    // /dev/ttyUSB0, both LCK..modem and LCK..ttyUSB0 are looked up.
    if (!real.isEmpty() && real != device)
        names << LockName(real);
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")})
        for (const QString& name : names) {
            QFile lock(folder + QLatin1Char('/') + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            // The PID on the first line, as text (or, in the oldest convention, as a binary int).
            const QByteArray first = lock.readLine().trimmed();
            bool ok = false;
            const long pid = first.toLong(&ok);
            // A lock left by a program that has ended is passed over, and so is this process's
            // own.
            if (ok && pid != ::getpid() && Alive(pid))
                return pid;
        }
    return 0;
}

QString PortTrouble::why(const QString& device)
{
    if (device.isEmpty())
        return QStringLiteral("no device stands for this COM name");
    const QByteArray path = QFile::encodeName(device);
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0) {
        // Saved at once, because the lstat below can overwrite errno.
        const int error = errno;
        struct stat link {
        };
        // stat follows a link and lstat does not, so a link that only lstat can see is one whose
        // target cannot be reached.
        if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("no such device (the link points to ") + QFileInfo(device).symLinkTarget() +
                   QStringLiteral(", which is not there: unplugged, or the program that made it has ended)");
        if (error == ENOENT || error == ENOTDIR)
            return QStringLiteral("no such device (unplugged, or a wrong name?)");
        return Errno(error);
    }
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("not a serial device (a folder)");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("not a serial device (a regular file)");
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("not a serial device");
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        const struct group* owner = ::getgrgid(st.st_gid);
        const QString group = owner ? QString::fromLocal8Bit(owner->gr_name) : QStringLiteral("dialout");
        return QStringLiteral("permission denied (join the group ") + group +
               QStringLiteral(": sudo usermod -aG ") + group + QStringLiteral(" $USER, then log in again)");
    }
    // Lock files are only a convention: the open below can succeed on a port that another program
    // has locked.
    if (const long pid = lockHolder(device))
        return Held(pid);
    // O_NOCTTY keeps the port from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier signal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY)
            return Held(0, Holders(QFileInfo(device).canonicalFilePath()));
        if (error == EACCES || error == EPERM)
            return QStringLiteral("permission denied");
        return Errno(error);
    }
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal)
        return QStringLiteral("not a serial device (a character device without line settings, such as "
                              "/dev/null)");
    // Empty means that no cause was found: the device opened and is a terminal.
    return QString();
}
