#pragma once

#include <QString>

#include <utility>

// The lock of a serial device as Linux serial programs keep them (minicom, picocom, ModemManager,
// Qt SerialPort): a file LCK..<device> in the system's lock folder holding the owner's PID, in the
// standard form as ten characters and a newline. A lock whose process is alive is respected; only a
// lock whose process has gone (or that holds no PID at all) is removed. Linux keeps them (posix/); on
// Windows the port's exclusive open is the lock, and this one takes and refuses nothing (windows/).
class SerialLock
{
public:
    // /run/lock, where /var/lock leads on current systems.
    static QString standardFolder();
    // "LCK..ttyUSB0" for /dev/ttyUSB0; below /dev/ a slash becomes "_" ("LCK..pts_3"), as Qt SerialPort
    // names its own lock, so both name one device alike.
    static QString fileName(const QString& device);

    explicit SerialLock(QString folder = standardFolder()) : m_folder(std::move(folder)) {}
    ~SerialLock() { release(); }
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;

    // Before the open: false when a live process holds the device's lock (holder() tells which); a dead
    // lock is removed.
    bool mayOpen(const QString& device);
    // After the open: writes our lock unless the device has one already (Qt SerialPort's, in the same
    // folder, which holds our PID too).
    void take(const QString& device);
    // Removes the lock this object wrote, if it still holds our PID.
    void release();

    // The folder the locks are kept in (a test's own instead of the system's).
    void setFolder(const QString& folder) { m_folder = folder; }

    qint64 holder() const { return m_holder; }
    QString path(const QString& device) const;

private:
    QString m_folder;
    QString m_written;
    qint64 m_holder = 0;
};
