#pragma once

#include <QString>

#include <utility>

// Whether another program holds a serial device, and our own hold while we have it open, as Linux serial
// programs tell each other: a lock file LCK..<device> in the system's lock folder holding the owner's PID
// (minicom, ModemManager, Qt SerialPort; ours in the standard form, ten characters and a newline), an
// exclusive flock() on the device (picocom and others), or the tty's exclusive mode (TIOCEXCL), which
// keeps out every later open but root's. A lock whose process is alive is respected; only a lock whose
// process has gone (or that holds no PID at all) is removed. This is the one rule for a held port: the
// open applies it, and so do the listing of ports and the reasons for a failed open. Linux keeps them
// (posix/); on Windows the port's exclusive open is the lock, and this one takes and refuses nothing
// (windows/).
class SerialLock
{
public:
    // How another program holds the device.
    enum class Hold {
        None,
        LockFile,  // a live lock file: holder() is its PID
        Flock,     // an exclusive flock() on the device: holder() is its PID when the system names it
        Exclusive, // the tty's exclusive mode; the system names no holder
    };
    // How far mayOpen() looks.
    enum class Probe {
        Look, // the lock folder and the system's table of locks only: opens nothing, since an open raises
              // a closed port's modem lines, which resets some boards and keys some RS-485 transmitters
        Ask,  // also opens the device for a moment to ask for its exclusive mode: for a device that is
              // open already, or about to be
        Take, // as Ask, and keeps that descriptor with our own exclusive flock on it until release(): the
              // open's own check, which no other program can then pass
    };

    // /run/lock, where /var/lock leads on current systems.
    static QString standardFolder();
    // "LCK..ttyUSB0" for /dev/ttyUSB0; below /dev/ a slash becomes "_" ("LCK..pts_3"), as Qt SerialPort
    // names its own lock, so both name one device alike.
    static QString fileName(const QString& device);

    explicit SerialLock(QString folder = standardFolder()) : m_folder(std::move(folder)) {}
    ~SerialLock() { release(); }
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;

    // Before the open: false when another program holds the device (hold() and holder() tell how and
    // who); a dead lock file is removed.
    bool mayOpen(const QString& device, Probe probe = Probe::Take);
    // After the open: writes our lock file unless the device has one already (Qt SerialPort's, in the
    // same folder, which holds our PID too).
    void take(const QString& device);
    // Removes the lock file this object wrote, if it still holds our PID, and lets our flock go.
    void release();

    // The folder the lock files are kept in (a test's own instead of the system's).
    void setFolder(const QString& folder) { m_folder = folder; }

    Hold hold() const { return m_hold; }
    qint64 holder() const { return m_holder; }
    QString path(const QString& device) const;

private:
    void removeWritten();

    QString m_folder;
    QString m_written;
    Hold m_hold = Hold::None;
    qint64 m_holder = 0;
    int m_flocked = -1; // the descriptor our flock is on (Probe::Take)
};
