/*
 * Reads the board's registers once and prints them in the chosen format. parse checks the command
 * line and fills the options, or gives an exit code that run returns at once; run then opens the
 * port, asks, and hands the answer to Reading for decoding and layout. A bad command line is
 * therefore refused before the port is opened.
 */
#include "cli/ReadCommand.h"

#include "cli/BoardLink.h"
#include "cli/BoardRequests.h"
#include "cli/CommandParser.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/Reading.h"

// An empty result means go on with `options` filled; a value is the exit code of a command that is
// already finished.
std::optional<int> ReadCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(QStringLiteral("read"), QString(),
                          QStringLiteral("Reads the board's 19 registers once and prints them decoded as the "
                                         "window shows them: key, name, value, unit."));
    command.addOption({QStringLiteral("format"), QStringLiteral("table (default), csv or json."),
                       QStringLiteral("format"), QStringLiteral("table")});
    if (const auto done = command.parse(arguments))
        return *done;
    const QString format = command.parser().value(QStringLiteral("format"));
    // run relies on this check: it tests for csv and json and prints a table for anything else.
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return command.usageError(
            QStringLiteral("--format takes table, csv or json, not \"%1\"").arg(format));
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("read takes no arguments"));
    options.line = command.line();
    options.format = format;
    return std::nullopt;
}

int ReadCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const QString& format = options.format;
    const LineOptions& line = options.line;
    BoardLink link(line);
    if (!BoardRequests::open(link, line.baud()))
        return kExitNoAnswer;
    const BoardAnswer answer = link.ask(BoardRequests::measurementRead(line.station));
    // Reading is built only from a good answer; a failed one ends in a message and kExitNoAnswer,
    // with no partial table.
    if (!answer.ok()) {
        Console::error(BoardRequests::failure(link, line.station, QStringLiteral("read"), answer));
        return kExitNoAnswer;
    }
    const Reading reading(answer);
    Console::out(format == QLatin1String("csv")    ? reading.csv()
                 : format == QLatin1String("json") ? reading.json()
                                                   : reading.table());
    return kExitOk;
}
