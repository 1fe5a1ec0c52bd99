/*
 * Gives tests the ends of a line they can steer: a raw pseudo-terminal pair, a temporary folder of
 * COM links, a lock naming a live process and a listening loopback socket. Reads and writes on the
 * master do not block; they loop over short polls until done or until a deadline passes. The
 * destructors undo what the objects set up, while the listening socket belongs to the caller.
 */
#include "Pty.h"

#include "line/SerialLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    // Pseudo-terminal numbers are handed out lowest first, so one just given back goes straight to the
    // next test, while the program that had it may still hold its lock for a moment: it closes the
    // device before it removes the lock, and the tool rightly refuses a line a live program has locked.
    // Such a number is held aside until another one is found.
    char name[128] = {};
    int master = -1;
    int slave = -1;
    // Pairs set aside stay open until the constructor returns; closed earlier, their numbers would
    // be handed out again within the loop.
    std::vector<int> aside;
    const auto releaseAside = qScopeGuard([&] {
        for (int fd : aside)
            ::close(fd);
    });
    for (int tries = 0;; ++tries) {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // At most sixteen pairs are set aside: the seventeenth is taken even if its lock exists,
        // so the loop ends.
        if (tries == 16 || !QFile::exists(SerialLock().path(QString::fromLocal8Bit(name))))
            break;
        aside.insert(aside.end(), {master, slave});
    }
    termios tio {};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio); // bytes pass unchanged both ways: no echo, no CR/LF translation
        tcsetattr(slave, TCSANOW, &tio);
    }
    // The read and write loops need a master that does not block, or their deadlines would not
    // hold.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // A child that inherited the master would keep the line up after closeMaster(), and the
    // hang-up would not come.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    // Holding the slave open keeps the line up between programs: on Linux, a master whose slave is
    // closed everywhere reads EIO.
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::writeMaster(const QByteArray& bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    QDeadlineTimer deadline(5000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN means the line's queue is full until the other side reads, so it is worth waiting
        // for. A false result may leave part of the bytes sent.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd pfd {m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 50);
    }
    return true;
}

QByteArray PtyPair::readMaster(int count, int timeoutMs)
{
    QByteArray got;
    if (m_master < 0)
        return got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count) {
        char chunk[512];
        // Asks for no more than is still missing: with 10 bytes waiting and a count of 8, two stay
        // queued for the next read.
        const ssize_t n = ::read(m_master, chunk, std::min<size_t>(sizeof chunk, size_t(count - got.size())));
        if (n > 0) {
            got.append(chunk, n);
            continue;
        }
        if (deadline.hasExpired())
            break;
        // Waits for the time left, held between 1 and 50 ms: 200 ms left gives 50, 20 gives 20.
        pollfd pfd {m_master, POLLIN, 0};
        ::poll(&pfd, 1, int(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()))));
    }
    return got;
}

QByteArray PtyPair::drainMaster(int quietMs, int timeoutMs)
{
    QByteArray got;
    if (m_master < 0)
        return got;
    QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer quiet(quietMs);
    while (!quiet.hasExpired() && !deadline.hasExpired()) {
        char chunk[512];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, n);
            // Each arrival restarts the quiet time: with quietMs 50 and bytes at 0, 40 and 80 ms,
            // the drain ends at about 130 ms, unless timeoutMs passes first.
            quiet.setRemainingTime(quietMs);
            continue;
        }
        pollfd pfd {m_master, POLLIN, 0};
        ::poll(&pfd, 1, 10);
    }
    return got;
}

int PtyPair::pendingForSlave() const
{
    int queued = 0;
    // Counts bytes written to the master that no program has read yet; -1 tells a failed query
    // from an empty queue.
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &queued) != 0)
        return -1;
    return queued;
}

int PtyPair::lineBaud() const
{
    // The settings belong to the terminal, not to a descriptor, so the slave held here shows the
    // rate a program set through its own.
    termios tio {};
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0)
        return 0;
    switch (cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

PortLinkFolder::PortLinkFolder()
{
    // qgetenv gives an empty array both for an unset variable and for an empty one; the flag tells
    // the destructor whether to restore or to unset.
    m_hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_previous = qgetenv("XDG_CONFIG_HOME");
    if (!m_dir.isValid())
        return;
    QDir().mkpath(portsFolder());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

PortLinkFolder::~PortLinkFolder()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString PortLinkFolder::portsFolder() const { return m_dir.path() + QStringLiteral("/km7420t-tool/ports"); }

bool PortLinkFolder::link(int n, const QString& target)
{
    // symlink() fails on a name already taken, so an old link goes first; finding none is no
    // error.
    unlink(n);
    const QByteArray path = QFile::encodeName(portsFolder() + QStringLiteral("/COM%1").arg(n));
    return ::symlink(QFile::encodeName(target).constData(), path.constData()) == 0;
}

bool PortLinkFolder::writeFile(int n, const QString& text)
{
    unlink(n);
    QFile file(portsFolder() + QStringLiteral("/COM%1").arg(n));
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

bool PortLinkFolder::unlink(int n)
{
    const QByteArray path = QFile::encodeName(portsFolder() + QStringLiteral("/COM%1").arg(n));
    return ::unlink(path.constData()) == 0;
}

LiveLock::LiveLock(const QString& device)
{
    // The lock needs the id of a running process, and this one lives 60 seconds at most, so a test
    // must finish with it sooner.
    m_holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    if (!m_holder.waitForStarted())
        return;
    // Expects a path under /dev/: "/dev/pts/3" loses its first five characters and gives
    // "LCK..pts_3".
    m_path = QStringLiteral("/run/lock/LCK..") + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    m_content = QByteArray::number(m_holder.processId()).rightJustified(10, ' ') + '\n';
    QFile file(m_path);
    // NewOnly refuses an existing file, so another program's lock is neither overwritten nor
    // removed by the destructor.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    file.write(m_content);
    m_written = true;
}

LiveLock::~LiveLock()
{
    if (m_written)
        QFile::remove(m_path);
    m_holder.kill();
    m_holder.waitForFinished();
}

int ListenOnLoopback(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one, and getsockname() reads it back. `port`
    // is written only on success.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}
