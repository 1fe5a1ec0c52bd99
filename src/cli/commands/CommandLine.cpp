/*
 * Turns the first word of the command line into a call of one command, with a single table behind
 * the dispatch, the help text and the forecast of whether a run will draw. The run method answers
 * the help and version words itself, then hands the whole argument list to the matching row's
 * function and returns its exit status. The drawing forecast looks up the same rows but works on
 * the raw argv, so it needs neither a Qt application object nor a parsed command line.
 */
#include "cli/commands/CommandLine.h"

#include "cli/commands/AddressCommand.h"
#include "cli/commands/CalibrateCommand.h"
#include "cli/commands/CommissionCommand.h"
#include "cli/commands/DoctorCommand.h"
#include "cli/commands/PortsCommand.h"
#include "cli/commands/ReadCommand.h"
#include "cli/commands/ScanCommand.h"
#include "cli/commands/SetCommand.h"
#include "cli/commands/WatchCommand.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

#include <cstring>

namespace {

// When a command draws a picture, which needs the picture module's Qt Gui (offscreen).
enum class Draws {
    Never,
    Always,     // every run (a commissioning writes every board's report as a PDF page too)
    WithOption, // when its drawing option is given
};

// The commands, in the overview's order: the overview, the dispatch, the manual page (which reads the
// overview's list, packaging/ManPage.cmake) and the picture module's check all read this table.
struct Command {
    const char* name;
    const char* summary; // its line in the overview
    Draws draws;
    // Must not be null in a row with Draws::WithOption, because drawsPicture measures it with
    // strlen; the other rows carry null and return before that point.
    const char* drawingOption; // with Draws::WithOption: "--plot"
    // Gets the list as it came, program name at index 0 and command at index 1, so a command's own
    // arguments start at index 2. The value returned becomes the exit status.
    int (*run)(const QStringList& arguments);
};

const Command Commands[] = {
    {"read", "read the 19 registers once: a table, or --format csv|json", Draws::Never, nullptr, &ReadCommand::run},
    {"watch", "poll at an interval; live line or --format jsonl, CSV log (--csv), summary, picture (--plot)",
     Draws::WithOption, "--plot", &WatchCommand::run},
    {"set", "write one parameter and read it back (set --list shows the keys)", Draws::Never, nullptr,
     &SetCommand::run},
    {"address", "ask the board its bus address (station 250), or change it with --set N", Draws::Never, nullptr,
     &AddressCommand::run},
    {"scan", "find boards: the address query at each baud rate, and a sweep of stations (--stations)",
     Draws::Never, nullptr, &ScanCommand::run},
    {"calibrate", "work out the air offsets against a reference (--reference temperature=23.10), write, check",
     Draws::Never, nullptr, &CalibrateCommand::run},
    {"commission", "set up a batch of boards from PLAN.csv, with a report for every board (--report DIR)",
     Draws::Always, nullptr, &CommissionCommand::run},
    {"ports", "list the serial devices and COM names: what each names, who holds it, whether you may open it",
     Draws::Never, nullptr, &PortsCommand::run},
    {"doctor", "find out why a board does not answer, and the command line that reads it", Draws::Never, nullptr,
     &DoctorCommand::run},
};

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid for the whole run; null means an unknown name.
const Command* Find(const char* name)
{
    for (const Command& command : Commands)
        if (std::strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

QString Overview()
{
    QString commands;
    // Names are padded to nine columns plus one space: "read" is followed by six spaces in all. A
    // longer name is kept whole, since leftJustified does not cut by default.
    for (const Command& command : Commands)
        commands += QStringLiteral("  ") + QString::fromUtf8(command.name).leftJustified(9) + QLatin1Char(' ') +
                    QString::fromUtf8(command.summary) + QLatin1Char('\n');
    return QStringLiteral("Usage: km7420t-cli <command> [options]\n"
                          "\n"
                          "The KM7420T display board from a terminal, over Modbus RTU on a serial line.\n"
                          "\n"
                          "Commands:\n") +
           commands +
           QStringLiteral(
               "\n"
               "Common options: --port COMn|PATH, --baud RATE, --station N, --timeout DURATION, --retries N.\n"
               "\"km7420t-cli <command> --help\" tells each command's options.\n"
               "\n"
               "Exit status: 0 done; 1 the board did not answer, answered wrongly or refused (or the port would not\n"
               "open, or a watch's log could not be written); 2 usage error, including a value the board could not\n"
               "hold or an address already in use (then nothing is sent).\n"
               "Numbers on the command line and in the output use \".\" as the decimal separator.\n");
}

} // namespace

int CommandLine::run(const QStringList& arguments)
{
    // With no arguments value(1) gives an empty string instead of reading past the end; it matches
    // no row and ends in the usage error below.
    const QString command = arguments.value(1);
    // These words count only in first place: "read --help" passes this test by and reaches
    // ReadCommand, which explains its own options.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("--help-all") || command == QLatin1String("-?") ||
        command == QLatin1String("help")) {
        Console::out(Overview());
        return kExitOk;
    }
    if (command == QLatin1String("--version")) {
        Console::out(QStringLiteral("km7420t-cli %1\n").arg(QStringLiteral(KM_VERSION)));
        return kExitOk;
    }
    for (const Command& entry : Commands)
        if (command == QLatin1String(entry.name))
            return entry.run(arguments);
    // A leading dash means the options came before the command, as in "--port COM3 read", so the
    // message asks for the command first instead of calling "--port" unknown.
    Console::error(
        command.isEmpty() || command.startsWith(QLatin1Char('-'))
            ? QStringLiteral("no command given: the command comes first (km7420t-cli read --port COM3)")
            : QStringLiteral("unknown command \"%1\"").arg(command));
    Console::note(Overview().chopped(1)); // the overview ends in its own new line
    return kExitUsage;
}

bool CommandLine::drawsPicture(int argc, char** argv)
{
    const Command* command = argc >= 2 ? Find(argv[1]) : nullptr;
    if (!command || command->draws == Draws::Never)
        return false;
    // Options are not looked at here, so "commission --help" counts as drawing too.
    if (command->draws == Draws::Always)
        return true;
    const std::size_t length = std::strlen(command->drawingOption);
    // Accepts "--plot" alone and "--plot=FILE", but not "--plotter", whose character after the
    // prefix is "t". Once the prefix has matched, index length is at most the terminating zero, so
    // the read stays inside the argument.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], command->drawingOption) == 0 ||
            (std::strncmp(argv[i], command->drawingOption, length) == 0 && argv[i][length] == '='))
            return true;
    return false;
}
