#include "cli/commands/CommissionCommand.h"

#include "cli/lineuse/CommandParser.h"
#include "cli/procedures/Calibration.h"
#include "cli/procedures/Commissioning.h"

#include <optional>

namespace
{

using Options = Commissioning::Batch;

std::optional<int> Parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("commission"), QStringLiteral("PLAN.csv"),
        QStringLiteral(
            "Sets up the boards of a plan, one a row, in order: finds each at its station, writes "
            "its parameters with read-back, calibrates it when the plan gives references, gives it "
            "its new address last (confirmed by a read there) and reads it whole. Writes "
            "DIR/<label>.html and DIR/<label>.pdf for every board and DIR/summary.csv. A board "
            "whose report says done is skipped. The plan's columns: label, station (default 1), "
            "new-station, a column for each key of set --list, reference-temperature, "
            "reference-humidity. A plan with a value the board cannot hold is refused before "
            "anything is sent (exit 2). Exits 1 when a board failed."),
        LineOptions::Bauds::One, QStringLiteral("each board's station is the plan's station column"));
    command.addOption({QStringLiteral("report"), QStringLiteral("Folder of the reports (made when missing)."),
                       QStringLiteral("DIR")});
    command.addOption(
        {QStringLiteral("yes"), QStringLiteral("Go on to each board without asking to connect it.")});
    command.addOption(
        {QStringLiteral("keep-going"),
         QStringLiteral("Go on with the next board after one fails (the batch stops otherwise).")});
    Calibration::addSamplesOption(command);
    if (const auto done = command.parse(arguments))
        return *done;
    const QStringList positional = command.positional();
    if (positional.size() != 1)
        return command.usageError(QStringLiteral("commission takes one plan (a CSV file)"));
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
