/*
 * Finds out why a serial device cannot be opened and says it in one phrase. The checks run from
 * the file's existence through its type and permissions to the port survey, and last to an open of
 * its own. The first that fails gives the answer; an empty string means that none did.
 */
#include "cli/system/PortTrouble.h"

#include "cli/system/PortSurvey.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

} // namespace

QString PortTrouble::why(const QString& device)
{
    if (device.isEmpty())
        return QStringLiteral("no device stands for this COM name");
    const QByteArray path = QFile::encodeName(device);
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0) {
        // Saved first, since the lstat() below may overwrite errno.
        const int error = errno;
        struct stat link {
        };
        // stat() follows links and lstat() does not, so a link seen here after stat() failed is
        // reported as one whose target is gone.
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
    // Only EACCES is answered here; another error falls through to the open below, which reports
    // its own.
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        const struct group* owner = ::getgrgid(st.st_gid);
        // A group ID without an entry in the group database gives a null pointer, hence the fixed
        // name.
        return PortSurvey::PermissionText(owner ? QString::fromLocal8Bit(owner->gr_name) : QStringLiteral("dialout"));
    }
    // The line's own rule for a held port, in the words the listing of ports uses for it: the open was
    // tried already, so one more for a moment changes nothing.
    const PortSurvey::Access access = PortSurvey::Inspect(device, PortSurvey::Look::Opening);
    if (access.held())
        return access.heldText();
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A tty in exclusive mode refuses a further open with EBUSY, which can still happen after
        // the survey found no hold.
        if (error == EBUSY)
            return PortSurvey::HeldText(SerialLock::Hold::Exclusive, 0, access.openIn);
        if (error == EACCES || error == EPERM)
            return QStringLiteral("permission denied");
        return Errno(error);
    }
    // Asked before the close, as isatty() needs the open descriptor.
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal)
        return QStringLiteral("not a serial device (a character device without line settings, such as "
                              "/dev/null)");
    return QString();
}
