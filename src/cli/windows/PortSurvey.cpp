#include "cli/PortSurvey.h"

#include <windows.h>

// Windows names its serial ports itself: the COM ports the system knows are listed, each as free and
// openable, since nothing is opened to find out. Holders, stable names and the COM-name folder are
// Linux's; a fuller survey (the registry's SERIALCOMM key, the device manager's names) can follow.
namespace PortSurvey {

QString DeviceFolder()
{
    return QStringLiteral("\\\\.\\");
}
QString StableNameFolder()
{
    return QString();
}

Access Inspect(const QString& device)
{
    Access access;
    wchar_t target[512];
    const QString name = device.startsWith(DeviceFolder()) ? device.mid(DeviceFolder().size()) : device;
    access.exists = QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target, 512) != 0;
    access.serial = access.exists;
    access.permitted = access.exists;
    return access;
}

QList<SerialDevice> SerialDevices()
{
    QList<SerialDevice> devices;
    for (int n = 1; n <= 255; ++n) {
        SerialDevice device;
        device.path = DeviceFolder() + QStringLiteral("COM%1").arg(n);
        device.access = Inspect(device.path);
        if (device.access.exists)
            devices << device;
    }
    return devices;
}

QList<ComName> ComNames()
{
    return {};
}

QString StableName(const QString&)
{
    return QString();
}

} // namespace PortSurvey
