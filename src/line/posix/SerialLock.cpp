#include "line/SerialLock.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

bool SerialLock::mayOpen(const QString& device)
{
    m_holder = 0;
    const QString lock = path(device);
    if (!QFile::exists(lock))
        return true;
    const qint64 pid = LockPid(lock);
    if (pid > 0 && Alive(pid)) {
        m_holder = pid;
        return false;
    }
    QFile::remove(lock); // its process has gone
    return true;
}

void SerialLock::take(const QString& device)
{
    release();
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
    if (m_written.isEmpty())
        return;
    if (LockPid(m_written) == qint64(::getpid()))
        QFile::remove(m_written);
    m_written.clear();
}
