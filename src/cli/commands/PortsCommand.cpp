/*
 * Lists the machine's serial devices and the COM names that lead to them, as plain text.
 * PortSurvey gathers the facts and supplies the wording that fits the platform, while the
 * functions here only lay them out: one block for the devices, one for the names, joined into a
 * single output. Since no line options apply, the arguments are checked by hand without a
 * CommandParser object.
 */
#include "cli/commands/PortsCommand.h"

#include "cli/lineuse/CommandParser.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/PortSurvey.h"
#include "line/ComName.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

// Fills up with spaces on the right; a text longer than width is returned whole, not cut.
QString Padded(const QString& text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

QString DevicesText(const QList<PortSurvey::SerialDevice>& devices, const PortSurvey::Wording& wording)
{
    QString out = wording.devicesHeading + QLatin1Char('\n');
    if (devices.isEmpty())
        return out + QStringLiteral("  none\n");
    // The widest path has to be known before the first row is written, hence two passes. With
    // "/dev/ttyS0" (10) and "/dev/ttyUSB0" (12) the width is 12, and the first path gets two
    // spaces more.
    int width = 0;
    for (const PortSurvey::SerialDevice& device : devices)
        width = std::max(width, int(device.path.size()));
    for (const PortSurvey::SerialDevice& device : devices) {
        out += QStringLiteral("  ") + Padded(device.path, width) + QStringLiteral("  ") +
               (device.friendlyName.isEmpty() ? QString() : device.friendlyName + QStringLiteral(": ")) +
               device.access.text() + QLatin1Char('\n');
        // Other names of the same device go on rows of their own, with an empty path of full width
        // so that they line up under the access text.
        for (const QString& stable : device.stableNames)
            out += QStringLiteral("  ") + Padded(QString(), width) + QStringLiteral("  also ") + stable +
                   QLatin1Char('\n');
    }
    return out;
}

// What the COM name is (a link, a converter's file, the device it stands for without an entry) and how
// that is to open.
QString ComNameText(const PortSurvey::ComName& com)
{
    using Kind = PortSurvey::ComName::Kind;
    // There is no default branch, so a compiler that warns about unhandled enum values points here
    // when a Kind is added. The empty string at the end serves a value outside the enum.
    switch (com.kind) {
    case Kind::Device:
        // The arrow appears only when the link's target and the final device differ, which keeps a
        // direct link from showing the same path twice.
        return QStringLiteral("link ") + com.names +
               (com.device != com.names ? QStringLiteral(" -> ") + com.device : QString()) + QStringLiteral(": ") +
               com.access.text();
    case Kind::Dangling:
        return QStringLiteral("link ") + com.names +
               QStringLiteral(": a link to nothing (unplugged, or the program that made it has ended)");
    case Kind::Converter:
        return QStringLiteral("converter ") + com.names +
               (com.names.startsWith(QLatin1String("tcp:")) ? QStringLiteral(" (a Modbus TCP gateway)")
                                                            : QStringLiteral(" (RTU frames over TCP)"));
    case Kind::NoConverter:
        // The entry's content may be anything, so at most 80 characters of it are quoted in the
        // row.
        return QStringLiteral("names nothing that opens (\"") + com.names.left(80) +
               QStringLiteral("\"; a file here holds a converter's URL: tcp://HOST[:PORT] or "
                              "rtu-tcp://HOST:PORT; a link names a device)");
    case Kind::Fallback:
        return QStringLiteral("no entry, so ") + com.device + QStringLiteral(": ") + com.access.text();
    }
    return QString();
}

QString ComNamesText(const QList<PortSurvey::ComName>& names, const PortSurvey::Wording& wording)
{
    // The wording decides whether an empty list is worth a heading and "none", or is left out
    // altogether along with its note.
    if (names.isEmpty() && !wording.comNamesWhenNone)
        return QString();
    QString out = QStringLiteral("COM names in ") + Console::path(ComNameFolder()) + QStringLiteral(":\n");
    if (names.isEmpty())
        out += QStringLiteral("  none\n");
    for (const PortSurvey::ComName& com : names)
        out += QStringLiteral("  ") + Padded(QStringLiteral("COM%1").arg(com.number), 6) + ComNameText(com) +
               QLatin1Char('\n');
    return out + (wording.unnamedComNote.isEmpty() ? QString() : wording.unnamedComNote + QLatin1Char('\n'));
}

} // namespace

int PortsCommand::run(const QStringList& arguments)
{
    const QString command = QStringLiteral("ports");
    const PortSurvey::Wording wording = PortSurvey::ListingWording();
    // No line options: the command opens no port.
    for (const QString& a : arguments.mid(2))
        if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("-?") ||
            a == QLatin1String("--help-all")) {
            Console::out(QStringLiteral("Usage: km7420t-cli ports\n\n") + QString::fromUtf8(wording.description) +
                         QLatin1Char('\n'));
            return kExitOk;
        }
    // Index 0 is the program and index 1 is "ports". The help words were looked for first, so
    // "ports x --help" prints the help and does not end here.
    if (arguments.size() > 2)
        return CommandParser::usageError(command, QStringLiteral("ports takes no arguments or options"));
    Console::out(DevicesText(PortSurvey::SerialDevices(), wording) + ComNamesText(PortSurvey::ComNames(), wording));
    return kExitOk;
}
