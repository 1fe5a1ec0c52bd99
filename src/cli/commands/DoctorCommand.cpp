/*
 * Prepares a diagnosis: it reads the line options and the stations to sweep, works out the order
 * in which baud rates are tried, and hands all of it to Diagnosis together with a link that can be
 * interrupted. Parsing is separate from running and opens no port, so a usage error is reported
 * before the line is touched. The result of the diagnosis is the exit status.
 */
#include "cli/commands/DoctorCommand.h"

#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/SweepOptions.h"
#include "cli/procedures/Diagnosis.h"
#include "cli/system/ExitCode.h"
#include "cli/system/StopSignal.h"

#include <algorithm>

std::optional<int> DoctorCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("doctor"), QString(),
        QStringLiteral("Finds out why a board does not answer, in order: the port (there, a serial device, "
                       "yours to open, not held by another program), the address query at each baud rate "
                       "(one rate through a converter), an adapter that echoes, a garbled answer (several "
                       "boards, or a wrong rate), a sweep of the stations when the query fails, and what a "
                       "gateway means for the address. Each finding is one line; the last is the command "
                       "line that reads the board. Exit 0 when a board was found that gives its readings."),
        LineOptions::Bauds::One,
        QStringLiteral("it finds the board's station itself (--stations names the stations it sweeps)"));
    // The same option as in scan, but given a default range here, so the sweep has stations to ask
    // even when --stations is left out.
    SweepOptions::addTo(command, QStringLiteral("Stations swept when the address query fails (default 1-247)."),
                        QStringLiteral("1-247"));
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("doctor takes no arguments"));
    SweepOptions sweep;
    QString error;
    if (!sweep.read(command.parser(), error))
        return command.usageError(error);
    options.line = command.line();
    // The rate given first, then the others from the factory's 9600 outwards.
    std::vector<int> rates{options.line.baud()};
    // The search skips the rate already in front, so no rate is tried twice: 19200 gives 19200,
    // 9600, 4800, 38400, 2400. A rate outside this list would make six.
    for (const int baud : {9600, 19200, 4800, 38400, 2400})
        if (std::find(rates.begin(), rates.end(), baud) == rates.end())
            rates.push_back(baud);
    options.line.bauds = rates;
    options.stations = sweep.stations;
    options.sweepTimeout = sweep.timeout;
    return std::nullopt;
}

int DoctorCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    // Declared before the link, which is given its address: locals are destroyed in reverse order,
    // so the signal outlives the link that points to it.
    StopSignal stop;
    BoardLink link(options.line);
    link.setStop(&stop);
    const Diagnosis::Plan plan{options.line, options.stations, options.sweepTimeout};
    return Diagnosis(plan, link).run();
}
