#pragma once

#include "line/SerialLock.h"

#include <QList>
#include <QString>
#include <QStringList>

// The ports of this machine as a technician needs to see them before a board can answer: the serial
// devices and their stable names, what each COM name names, whether another program holds a device
// (naming it) and whether this user may open it. Linux looks at /dev, /dev/serial/by-id, the lock
// folder and /proc, and opens only a device another program has open already (to ask for its exclusive
// mode): opening a closed serial port raises its modem lines, which resets some boards and keys some
// RS-485 transmitters (posix/). Windows lists the COM ports it knows with the Device Manager's names,
// and can tell a port another program holds only by opening it, exclusively, for a moment (windows/).
// Whether a device is held is the line's own rule (SerialLock), the one its open applies, so the listing,
// doctor and a refused open say the same of the same port.
namespace PortSurvey {

// Whether this user could have the device now.
struct Access {
    bool exists = false;
    bool serial = false;    // a terminal device, as far as can be told without opening it
    QString kind;           // what it is instead, when it is no serial device ("a regular file")
    bool permitted = false; // this user may read and write it
    QString group;          // when not: the group that may (usually dialout)
    SerialLock::Hold hold = SerialLock::Hold::None; // how another program holds it
    qint64 holder = 0;      // the PID the hold names (a lock file's, a flock's); 0 for none
    QStringList openIn;     // PIDs of other programs that have it open, held or not
    bool heldElsewhere = false; // another program has it, which the system does not name (Windows)
    QString failure;        // why it would not open otherwise, in the system's words (Windows)

    bool held() const { return hold != SerialLock::Hold::None || heldElsewhere; }
    bool free() const { return exists && serial && permitted && !held(); }
    // "free", "held by another program (minicom, PID 1234, which locked it)", "permission denied (join
    // ...)", "free; also open in another program (...), which holds no lock on it", ...
    QString text() const;
    // The part that tells who holds it, as a refused open says it too.
    QString heldText() const;
};

struct SerialDevice {
    QString path;            // /dev/ttyUSB0; COM5
    QStringList stableNames; // the /dev/serial/by-id links that name it
    QString friendlyName;    // the Device Manager's "USB-SERIAL CH340 (COM5)" (Windows)
    Access access;
};

struct ComName {
    enum class Kind {
        Device,      // a link to a device (through any further links)
        Dangling,    // a link to nothing: the adapter unplugged, or a simulator ended
        Converter,   // a file whose first line is a converter's URL
        NoConverter, // a file that names no converter
        Fallback,    // no entry: the device COMn stands for without one (/dev/ttyS<n-1>), which is there
    };
    int number = 0;
    Kind kind = Kind::Device;
    QString names;  // the link's target as written, or the file's first line
    QString device; // Device: where the links lead; Fallback: the device
    Access access;  // Device and Fallback only
};

// The device folder and the stable-name folder: /dev and /dev/serial/by-id. Tests build a tree of
// links to pseudo-terminals and name it with KM7420T_DEV_DIR and KM7420T_BY_ID_DIR (the latter is
// <device folder>/serial/by-id unless set).
QString DeviceFolder();
QString StableNameFolder();

// How far a look at one device goes.
enum class Look {
    Passive, // what the system shows; a device is opened only when another program has it open already
    Opening, // also an open of a moment: after an open failed, when one more changes nothing
};

QList<SerialDevice> SerialDevices();
// The entries of the COM-name folder, and (Linux) the COM names that stand for a serial device there is
// because they have none.
QList<ComName> ComNames();
Access Inspect(const QString& device, Look look = Look::Passive);
// The PIDs of the other programs that have the device open (Linux; none on Windows, where only one can).
QStringList OpenElsewhere(const QString& device);

// How the listing speaks of this system's ports: Linux's devices and COM-name folder, or Windows' own
// COM ports, with the folder only where it names a converter.
struct Wording {
    const char* description;  // what the command's --help says it does
    QString devicesHeading;   // the line over the devices
    QString unnamedComNote;   // the last line under the COM names; empty for none
    bool comNamesWhenNone;    // whether the COM names are shown when the folder names none
};
Wording ListingWording();

// The entries COMn (n from 1 to 255) of the COM-name folder, by n; and what the entry COMn names when
// it is no link: a converter, when it is a file whose first line is one's URL, or nothing that opens.
QList<int> ComNameNumbers();
ComName ComNameFile(int n);

// The words for a device another program holds and for one this user may not open, shared with the
// reasons an open failed and with doctor: `holder` is the PID the hold names, `openIn` the PIDs of the
// programs that have the device open (which name an exclusive mode's holder).
QString HeldText(SerialLock::Hold hold, qint64 holder, const QStringList& openIn);
QString PermissionText(const QString& group);
// "also open in another program (km7420t-sim, PID 4242), which holds no lock on it": a device that opens,
// whose line another program may use too. Empty for none.
QString SharedText(const QStringList& openIn);
// "picocom, PID 4242", or "PID 4242" when the system does not say which program it is.
QString ProgramText(qint64 pid);
// The name the system gives the program of process `pid` ("picocom"); empty when it gives none.
QString ProgramName(qint64 pid);

// The stable link (/dev/serial/by-id/usb-...) that names the USB adapter `device` (/dev/ttyUSBn,
// /dev/ttyACMn, or a link whose own target is one) when there is one. Such an adapter plugged in again
// often comes back under the next number; its stable name follows it. Empty for any other device.
QString StableName(const QString& device);

} // namespace PortSurvey
