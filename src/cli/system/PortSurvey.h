#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The ports of this machine as a technician needs to see them before a board can answer: the serial
// devices and their stable names, what each COM name names, whether another program holds a device
// (with its PID) and whether this user may open it. Linux looks at /dev, /dev/serial/by-id, the lock
// folder and /proc, and opens nothing: opening a serial port raises its modem lines, which resets some
// boards and keys some RS-485 transmitters (posix/). Windows lists the COM ports it knows with the Device
// Manager's names, and can tell a port another program holds only by opening it, exclusively, for a
// moment (windows/).
namespace PortSurvey {

// Whether this user could have the device now.
struct Access {
    bool exists = false;
    bool serial = false;    // a terminal device, as far as can be told without opening it
    QString kind;           // what it is instead, when it is no serial device ("a regular file")
    bool permitted = false; // this user may read and write it
    QString group;          // when not: the group that may (usually dialout)
    qint64 lockHolder = 0;  // the PID of a live lock file
    QStringList openIn;     // PIDs of other programs that have it open
    bool heldElsewhere = false; // another program has it, which the system does not name (Windows)
    QString failure;        // why it would not open otherwise, in the system's words (Windows)

    bool held() const { return lockHolder > 0 || !openIn.isEmpty() || heldElsewhere; }
    bool free() const { return exists && serial && permitted && !held(); }
    // "free", "held by another program (PID 1234, which locked it)", "permission denied (join ...)", ...
    QString text() const;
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
    };
    int number = 0;
    Kind kind = Kind::Device;
    QString names;  // the link's target as written, or the file's first line
    QString device; // Device: where the links lead
    Access access;  // Device only
};

// The device folder and the stable-name folder: /dev and /dev/serial/by-id. Tests build a tree of
// links to pseudo-terminals and name it with KM7420T_DEV_DIR and KM7420T_BY_ID_DIR (the latter is
// <device folder>/serial/by-id unless set).
QString DeviceFolder();
QString StableNameFolder();

QList<SerialDevice> SerialDevices();
QList<ComName> ComNames();
Access Inspect(const QString& device);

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
// reasons an open failed.
QString HeldText(qint64 lockHolder, const QStringList& openIn);
QString PermissionText(const QString& group);

// The stable link (/dev/serial/by-id/usb-...) that names the USB adapter `device` (/dev/ttyUSBn,
// /dev/ttyACMn, or a link whose own target is one) when there is one. Such an adapter plugged in again
// often comes back under the next number; its stable name follows it. Empty for any other device.
QString StableName(const QString& device);

} // namespace PortSurvey
