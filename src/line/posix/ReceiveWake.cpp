#include "line/posix/ReceiveWake.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool ReceiveWake::SetWakeCount(int fd, int bytes)
{
    termios tio {};
    if (fd < 0 || tcgetattr(fd, &tio) != 0)
        return false;
    const cc_t count = cc_t(std::clamp(bytes, 1, 255));
    if (tio.c_cc[VMIN] == count && tio.c_cc[VTIME] == 0)
        return true;
    tio.c_cc[VMIN] = count;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int ReceiveWake::Queued(int fd)
{
    int queued = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &queued) == 0 ? queued : 0;
}

QByteArray ReceiveWake::TakeQueued(int fd)
{
    // Only what is queued now: the read never waits, whatever the descriptor's mode.
    QByteArray taken(Queued(fd), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < taken.size()) {
        const ssize_t n = ::read(fd, taken.data() + filled, std::size_t(taken.size() - filled));
        if (n > 0)
            filled += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // the line is gone: the port's own read reports that
    }
    taken.truncate(filled);
    return taken;
}
