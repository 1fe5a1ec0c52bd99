/*
 * Picks the subcommand from the first argument and hands it the whole argument list; what it
 * returns is the exit status. Help and version are answered here, before the dispatch, and an
 * unknown or absent command ends as a usage error with the help text on standard error. A separate
 * check works on the raw argv, so whether the run draws can be asked before any Qt application
 * object exists.
 */
#include "cli/CommandLine.h"

#include "cli/AddressCommand.h"
#include "cli/CalibrateCommand.h"
#include "cli/CommissionCommand.h"
#include "cli/Console.h"
#include "cli/DoctorCommand.h"
#include "cli/ExitCode.h"
#include "cli/PortsCommand.h"
#include "cli/ReadCommand.h"
#include "cli/ScanCommand.h"
#include "cli/SetCommand.h"
#include "cli/WatchCommand.h"

#include <cstring>

namespace {

// Printed as it stands, its last line break included, because Console::out adds none. A new
// command needs a line here as well as a branch in run().
const char* const Overview = R"(Usage: km7420t-cli <command> [options]

The KM7420T display board from a terminal, over Modbus RTU on a serial line.

Commands:
  read      read the 19 registers once: a table, or --format csv|json
  watch     poll at an interval; live line or --format jsonl, CSV log (--csv), summary, picture (--plot)
  set       write one parameter and read it back (set --list shows the keys)
  address   ask the board its bus address (station 250), or change it with --set N
  scan      find boards: the address query at each baud rate, and a sweep of stations (--stations)
  calibrate work out the air offsets against a reference (--reference temperature=23.10), write, check
  commission set up a batch of boards from PLAN.csv, with a report for every board (--report DIR)
  ports     list the serial devices and COM names: what each names, who holds it, whether you may open it
  doctor    find out why a board does not answer, and the command line that reads it

Common options: --port COMn|PATH, --baud RATE, --station N, --timeout DURATION, --retries N.
"km7420t-cli <command> --help" tells each command's options.

Exit status: 0 done; 1 the board did not answer, answered wrongly or refused (or the port would not
open, or a watch's log could not be written); 2 usage error, including a value the board could not
hold or an address already in use (then nothing is sent).
Numbers on the command line and in the output use "." as the decimal separator.
)";

} // namespace

int CommandLine::run(const QStringList& arguments)
{
    // value(1) gives an empty string when there is no argument, which falls through every
    // comparison to the "no command given" message.
    const QString command = arguments.value(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("--help-all") || command == QLatin1String("-?") ||
        command == QLatin1String("help")) {
        // Help that was asked for goes to standard output with status 0; the same text after a
        // mistake goes to standard error with status 2.
        Console::out(QString::fromUtf8(Overview));
        return kExitOk;
    }
    if (command == QLatin1String("--version")) {
        Console::out(QStringLiteral("km7420t-cli %1\n").arg(QStringLiteral(KM_VERSION)));
        return kExitOk;
    }
    // Names are compared exactly, case included. The list still holds the command's name at index
    // 1, which CommandParser declares as the first positional argument.
    if (command == QLatin1String("read"))
        return ReadCommand::run(arguments);
    if (command == QLatin1String("watch"))
        return WatchCommand::run(arguments);
    if (command == QLatin1String("set"))
        return SetCommand::run(arguments);
    if (command == QLatin1String("address"))
        return AddressCommand::run(arguments);
    if (command == QLatin1String("scan"))
        return ScanCommand::run(arguments);
    if (command == QLatin1String("calibrate"))
        return CalibrateCommand::run(arguments);
    if (command == QLatin1String("commission"))
        return CommissionCommand::run(arguments);
    if (command == QLatin1String("ports"))
        return PortsCommand::run(arguments);
    if (command == QLatin1String("doctor"))
        return DoctorCommand::run(arguments);
    // An option in first place counts as a missing command: "--port COM3 read" gets the first
    // message, "raed" the second.
    Console::error(
        command.isEmpty() || command.startsWith(QLatin1Char('-'))
            ? QStringLiteral("no command given: the command comes first (km7420t-cli read --port COM3)")
            : QStringLiteral("unknown command \"%1\"").arg(command));
    // Console prefixes every line it splits off, so a final line break would add a line with the
    // prefix alone.
    Console::note(QString::fromUtf8(Overview).chopped(1)); // the overview ends in its own new line
    return kExitUsage;
}

bool CommandLine::drawsPicture(int argc, char** argv)
{
    // A commissioning run writes every board's report as a PDF page as well.
    if (argc >= 2 && std::strcmp(argv[1], "commission") == 0)
        return true;
    if (argc < 2 || std::strcmp(argv[1], "watch") != 0)
        return false;
    // Both "--plot FILE" and "--plot=FILE" count; comparing 7 characters takes in the equals sign,
    // so a longer option name starting with "--plot" does not match.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--plot") == 0 || std::strncmp(argv[i], "--plot=", 7) == 0)
            return true;
    return false;
}
