#pragma once

#include <QByteArray>
#include <QString>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// A pseudo-terminal pair made in the test process. The component under test opens the slave by its path
// as if it were a serial adapter; the test (or a Modbus peer) plays the board on the master fd. The
// test keeps a slave fd of its own open so that the line stays up between opens of the component.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; } // /dev/pts/N

    // The board's side of the line.
    bool writeMaster(const QByteArray& bytes);
    // Reads until `count` bytes are in or `timeoutMs` passed; returns what arrived.
    QByteArray readMaster(int count, int timeoutMs = 5000);
    // Everything that arrives until the line has been quiet for `quietMs` (or `timeoutMs` passed).
    QByteArray drainMaster(int quietMs = 100, int timeoutMs = 5000);

    // Bytes the board sent that wait in the kernel, not yet read by whoever holds the slave.
    int pendingForSlave() const;
    // Line speed in bits per second as the slave side's termios has it (0 if not a standard rate).
    int lineBaud() const;

    // Hangs the line up, as an unplugged adapter does: the slave side then reads only errors.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// A temporary config home with km7420t-tool/ports/COMn links, made the XDG_CONFIG_HOME of the process
// for its lifetime (the previous value is put back afterwards), so ComDevice finds the links.
class PortLinkFolder
{
public:
    PortLinkFolder();
    ~PortLinkFolder();
    PortLinkFolder(const PortLinkFolder&) = delete;
    PortLinkFolder& operator=(const PortLinkFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString configHome() const { return m_dir.path(); }
    QString portsFolder() const; // <configHome>/km7420t-tool/ports
    // Creates (or replaces) the link COMn -> target; the target need not exist.
    bool link(int n, const QString& target);
    // Makes COMn a plain file with `text` in it: a COM name that names a converter by its URL.
    bool writeFile(int n, const QString& text);
    bool unlink(int n);

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// A lock in the system's own lock folder, as another serial program leaves it while it holds the tty: the
// lock names a live process (a sleep started for it). Removed, and the process ended, when it goes.
class LiveLock
{
public:
    explicit LiveLock(const QString& device); // /dev/pts/N
    ~LiveLock();
    LiveLock(const LiveLock&) = delete;
    LiveLock& operator=(const LiveLock&) = delete;

    bool isValid() const { return m_written; } // false when the lock folder takes no file from us
    qint64 holder() const { return m_holder.processId(); }
    QString path() const { return m_path; }
    QByteArray content() const { return m_content; }

private:
    QProcess m_holder;
    QString m_path;
    QByteArray m_content;
    bool m_written = false;
};

// A TCP socket listening on 127.0.0.1 at a port the system picks, with `backlog`: its descriptor, or -1;
// `port` is set on success.
int ListenOnLoopback(int backlog, int& port);
