#include "line/SerialLock.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The PID a lock file holds: ASCII digits, leading blanks allowed, up to the first newline; 0 when the
// file holds none.
qint64 LockPid(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray first = file.read(64).split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// A program that has ended but whose parent has not collected it yet (a zombie) still answers kill(). It
// holds no device any more, and its pseudo-terminal's number may already be another line's.
bool Ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false; // no /proc to ask: kill() has the last word
    const QByteArray line = stat.read(512);
    const int name = line.lastIndexOf(')'); // the command name may hold blanks and parentheses
    const char state = name >= 0 && name + 2 < line.size() ? line.at(name + 2) : '?';
    return state == 'Z' || state == 'X';
}

bool Alive(qint64 pid)
{
    // EPERM: the process exists but belongs to another user.
    return (::kill(pid_t(pid), 0) == 0 || errno == EPERM) && !Ended(pid);
}

// The process with an exclusive flock() on the file `st` describes, from the system's table of locks
// (which every user may read, whoever took the lock): its PID, 0 when the table names none (another PID
// namespace), -1 when there is no such lock.
qint64 FlockHolder(const struct stat& st)
{
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // A lock's file is "major:minor:inode" of its file system, the numbers of the device in hex.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:1e:3 0 EOF"; a waiter's line has "->" after the number.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(3) == "WRITE" && fields.at(5) == file)
            return std::max<qint64>(fields.at(4).toLongLong(), 0);
    }
    return -1;
}

} // namespace

QString SerialLock::standardFolder() { return QStringLiteral("/run/lock"); }

QString SerialLock::fileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString SerialLock::path(const QString& device) const { return m_folder + QLatin1Char('/') + fileName(device); }

bool SerialLock::mayOpen(const QString& device, Probe probe)
{
    release();
    m_hold = Hold::None;
    m_holder = 0;
    const QString lock = path(device);
    if (QFile::exists(lock)) {
        const qint64 pid = LockPid(lock);
        if (pid > 0 && Alive(pid)) {
            m_hold = Hold::LockFile;
            m_holder = pid;
            return false;
        }
        QFile::remove(lock); // its process has gone
    }

    const QByteArray name = QFile::encodeName(device);
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return true; // nothing there to hold: the open fails and says so
    // Reading the system's table of locks can make the kernel wait for its lock table to settle: up to
    // some tens of milliseconds. Where the device is opened anyway, our own flock asks instead, and the
    // table is read only to name the holder of a device that is held.
    const auto heldBy = [&](Hold otherwise) {
        const qint64 pid = FlockHolder(st);
        m_hold = pid >= 0 ? Hold::Flock : otherwise;
        m_holder = std::max<qint64>(pid, 0);
    };
    if (probe == Probe::Look) {
        const qint64 pid = FlockHolder(st);
        if (pid < 0)
            return true;
        m_hold = Hold::Flock;
        m_holder = pid;
        return false;
    }

    // Exclusive mode keeps every later open out with EBUSY, but root's; root asks for it instead.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EBUSY)
            return true; // not ours to open for another reason, which the open proper tells
        heldBy(Hold::Exclusive);
        return false;
    }
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(fd);
        heldBy(Hold::Exclusive);
        return false;
    }
    // Our own flock, taken in the same step as the check, so that no other program that keeps to flock
    // gets in between; it lasts while this descriptor is open (for Ask, only for the question).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        if (!taken)
            return true; // a device that keeps no flocks: nothing to respect
        heldBy(Hold::Flock);
        return false;
    }
    if (probe == Probe::Ask) {
        ::close(fd);
        return true;
    }
    m_flocked = fd;
    return true;
}

void SerialLock::take(const QString& device)
{
    removeWritten();
    const QString lock = path(device);
    const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // held already (by Qt SerialPort for us), or no lock folder to write in
    const QByteArray text = QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (written)
        m_written = lock;
    else
        QFile::remove(lock);
}

void SerialLock::release()
{
    if (m_flocked >= 0)
        ::close(m_flocked);
    m_flocked = -1;
    removeWritten();
}

void SerialLock::removeWritten()
{
    if (!m_written.isEmpty() && LockPid(m_written) == qint64(::getpid()))
        QFile::remove(m_written);
    m_written.clear();
}
