/*
 * Translates the arguments of a batch set-up into the one structure that the commissioning
 * procedure takes, then starts that procedure. Parsing either fills the structure completely or
 * yields an exit status that ends the command at once, so the procedure starts only with one plan,
 * a report folder and an accepted sample count. Talking to the boards and writing the reports are
 * left to Commissioning::Run, whose result is the exit status.
 */
#include "cli/commands/CommissionCommand.h"

#include "cli/lineuse/CommandParser.h"
#include "cli/procedures/Calibration.h"
#include "cli/procedures/Commissioning.h"

#include <optional>

namespace
{

using Options = Commissioning::Batch;

// An empty result means go on; a value is the exit status of a command that is over already. The
// fields other than samples are assigned only after every check has passed.
std::optional<int> Parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("commission"), QStringLiteral("PLAN.csv"),
        QStringLiteral(
            "Sets up the boards of a plan, one a row, in order: finds each at its station, writes "
            "its parameters with read-back, calibrates it when the plan gives references, gives it "
            "its new address last (confirmed by a read there) and reads it whole. Writes "
            "DIR/<label>.html and DIR/<label>.pdf for every board, DIR/summary.csv, and "
            "DIR/journal.csv, each write, read-back and address change as it happens. A board whose "
            "report says done is skipped, unless its plan row differs from what was done (said, and "
            "done again with --redo); a board stopped goes on from the journal. The plan's columns: "
            "label, station (default 1), new-station, a column for each key of set --list, "
            "reference-temperature, reference-humidity. A plan with a value the board cannot hold is "
            "refused before anything is sent (exit 2). Ctrl-C, SIGTERM and SIGHUP finish the step in "
            "progress, write the board's report as stopped and exit 130, 143 or 129. Exits 1 when a "
            "board failed, was not reached or its plan row changed."),
        LineOptions::Bauds::One, QStringLiteral("each board's station is the plan's station column"));
    command.addOption({QStringLiteral("report"), QStringLiteral("Folder of the reports (made when missing)."),
                       QStringLiteral("DIR")});
    // Without a value name, Qt treats an option as a plain switch, so this one and --keep-going
    // take no value and are read with isSet.
    command.addOption(
        {QStringLiteral("yes"), QStringLiteral("Go on to each board without asking to connect it.")});
    command.addOption(
        {QStringLiteral("keep-going"),
         QStringLiteral("Go on with the next board after one fails (the batch stops otherwise).")});
    command.addOption({QStringLiteral("redo"),
                       QStringLiteral("Do the board of LABEL again, though its report says done (once for "
                                      "each board)."),
                       QStringLiteral("LABEL")});
    // Has to come before parse, like the options above, because the parser rejects options it has
    // not been told of. readSamples below is its counterpart.
    Calibration::addSamplesOption(command);
    if (const auto done = command.parse(arguments))
        return *done;
    const QStringList positional = command.positional();
    // Exactly one plan: neither none nor two are accepted, so a file name with an unquoted space
    // in it, which arrives as two arguments, is refused here.
    if (positional.size() != 1)
        return command.usageError(QStringLiteral("commission takes one plan (a CSV file)"));
    // Qt's parser has no notion of a required option, so the absence of --report has to be tested
    // by hand.
    if (!command.parser().isSet(QStringLiteral("report")))
        return command.usageError(
            QStringLiteral("--report DIR is needed: the folder of the boards' reports"));
    if (const auto error = Calibration::readSamples(command, options.samples))
        return command.usageError(*error);
    options.line = command.line();
    options.planPath = positional.front();
    options.reportDir = command.parser().value(QStringLiteral("report"));
    options.yes = command.parser().isSet(QStringLiteral("yes"));
    options.keepGoing = command.parser().isSet(QStringLiteral("keep-going"));
    // Uses values, not value, because --redo may be repeated: value would keep just the last LABEL
    // given.
    options.redo = command.parser().values(QStringLiteral("redo"));
    return std::nullopt;
}

} // namespace

int CommissionCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = Parse(arguments, options))
        return *done;
    return Commissioning::Run(options);
}
