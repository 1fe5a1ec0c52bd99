#include "cli/system/PortSurvey.h"

#include "cli/system/windows/PortOpen.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include <windows.h>
// After windows.h: the device setup API and the class of the Device Manager's "Ports (COM & LPT)".
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

// Windows names its serial ports itself: the COM ports the system knows are the values of the registry's
// SERIALCOMM key, which every serial driver fills while its port is there; the Device Manager's names
// for them come from the device setup API. A COM port has no stable name, holder PID or lock file.
namespace {

QString FromWide(const wchar_t* text, DWORD bytes)
{
    int n = int(bytes / sizeof(wchar_t));
    while (n > 0 && text[n - 1] == L'\0')
        --n;
    return QString::fromWCharArray(text, n);
}

// Each serial port the system knows, by its name (COM5).
QStringList KnownPorts()
{
    QStringList ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = DWORD(std::size(name));
        wchar_t data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                          &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const QString port = FromWide(data, dataSize).trimmed();
        if (!port.isEmpty() && !ports.contains(port, Qt::CaseInsensitive))
            ports << port;
    }
    RegCloseKey(key);
    return ports;
}

// The Device Manager's names of the ports present, by port name: "USB-SERIAL CH340 (COM5)".
QMap<QString, QString> FriendlyNames()
{
    QMap<QString, QString> names;
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t port[256];
        DWORD size = sizeof port;
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                                            &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        RegCloseKey(key);
        if (!named)
            continue;
        wchar_t friendly[512];
        DWORD friendlySize = 0;
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly), sizeof friendly, &friendlySize))
            names.insert(FromWide(port, size).trimmed().toUpper(), FromWide(friendly, friendlySize).trimmed());
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}

// COM2 before COM10; names of another form after them.
int PortNumber(const QString& port)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(port);
    return match.hasMatch() ? match.captured(1).toInt() : 1 << 30;
}

} // namespace

namespace PortSurvey {

QString DeviceFolder()
{
    return QStringLiteral("\\\\.\\");
}
QString StableNameFolder()
{
    return QString();
}

// A port is looked at by opening it for a moment however far the look goes: Windows tells a held port
// no other way.
Access Inspect(const QString& device, Look)
{
    Access access;
    const PortOpen open = PortOpen::Try(device.startsWith(DeviceFolder()) ? device : DeviceFolder() + device);
    access.exists = open.outcome != PortOpen::Outcome::Missing;
    access.serial = open.outcome != PortOpen::Outcome::NotSerial;
    access.kind = access.serial ? QString() : QStringLiteral("no serial port");
    access.permitted = true; // a COM port is anyone's who has it first
    access.heldElsewhere = open.outcome == PortOpen::Outcome::Held;
    access.failure = open.reason;
    return access;
}

// Windows gives a port to one program at a time: no other has it open beside its holder.
QStringList OpenElsewhere(const QString&) { return {}; }

// Nothing names a port's holder here.
QString ProgramName(qint64) { return QString(); }

QList<SerialDevice> SerialDevices()
{
    QStringList ports = KnownPorts();
    std::stable_sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        return PortNumber(a) != PortNumber(b) ? PortNumber(a) < PortNumber(b) : a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QMap<QString, QString> friendly = FriendlyNames();
    QList<SerialDevice> devices;
    for (const QString& port : ports) {
        SerialDevice device;
        device.path = port;
        device.friendlyName = friendly.value(port.toUpper());
        device.access = Inspect(port);
        devices << device;
    }
    return devices;
}

// Windows opens COMn itself; the folder matters only where a file COMn there names a converter.
QList<ComName> ComNames()
{
    QList<ComName> names;
    for (const int n : ComNameNumbers())
        names << ComNameFile(n);
    return names;
}

Wording ListingWording()
{
    return {"Lists the COM ports Windows knows, with the Device Manager's names, and whether each is\n"
            "free, held by another program or cannot be opened: each is opened for a moment to find out,\n"
            "since Windows gives a port to one program at a time. COM names of the folder, files naming\n"
            "a converter, are listed when there are any. Nothing is sent.",
            QStringLiteral("COM ports:"), QString(), false};
}

QString StableName(const QString&)
{
    return QString();
}

} // namespace PortSurvey
