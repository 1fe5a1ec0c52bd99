/*
 * Tells why a port cannot be opened by trying to open it and turning the outcome into a short
 * clause. An empty string means the open succeeded.
 */
#include "cli/system/PortTrouble.h"

#include "cli/system/PortSurvey.h"
#include "cli/system/windows/PortOpen.h"

QString PortTrouble::why(const QString& device)
{
    if (device.isEmpty())
        return QStringLiteral("no device stands for this COM name");
    // The port's own open, exclusive as the line's: what it answers is the reason.
    const PortOpen open = PortOpen::Try(device);
    switch (open.outcome) {
    case PortOpen::Outcome::Opened:
        return QString();
    case PortOpen::Outcome::Missing:
        return QStringLiteral("no such port (unplugged, or a wrong name? The Device Manager lists the COM "
                              "ports under \"Ports (COM & LPT)\")");
    case PortOpen::Outcome::Held:
        return PortSurvey::HeldText(SerialLock::Hold::None, 0, {});
    case PortOpen::Outcome::NotSerial:
        return QStringLiteral("not a serial port");
    case PortOpen::Outcome::Failed:
        break;
    }
    // Only Failed gets here, as the other cases return; its reason comes from the open itself.
    return open.reason;
}
