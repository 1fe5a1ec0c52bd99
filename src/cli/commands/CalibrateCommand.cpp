/*
 * Runs a calibration from the command line: it turns the options into a list of references with
 * their tolerances and a number of samples, opens the line and leaves the measuring and writing to
 * Calibration. All option errors are found before the port is opened, so a mistyped value sends
 * nothing to the board.
 */
#include "cli/commands/CalibrateCommand.h"

#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/procedures/Calibration.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

int CalibrateCommand::run(const QStringList& arguments)
{
    CommandParser command(
        QStringLiteral("calibrate"), QString(),
        QStringLiteral("Calibrates the air readings against a reference instrument held beside the board: "
                       "takes the mean of N polls, writes the offset that moves it to the reference (with "
                       "read-back, as set does), polls N times again and prints before, after and the "
                       "residual. When the reading is further from the reference than --tolerance allows, "
                       "writes the old offset back and exits 1. A reference beyond what the reading can be "
                       "is refused before anything is sent, and an offset the board cannot hold is not "
                       "written (exit 2)."));
    command.addOption(
        {QStringLiteral("reference"),
         QStringLiteral("What the reference shows: temperature=23.10,humidity=45.0 (either or both)."),
         QStringLiteral("READING=VALUE,...")});
    command.addOption(
        {QStringLiteral("tolerance"),
         QStringLiteral("How far each reading may stay from its reference afterwards and still count as "
                        "calibrated: temperature=0.2,humidity=1 (default temperature 0.10, humidity 0.50)."),
         QStringLiteral("READING=RESIDUAL,...")});
    // Has to come before parse(), which knows only the options added by then.
    Calibration::addSamplesOption(command);
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(
            QStringLiteral("calibrate takes no arguments (the values go after --reference)"));
    if (!command.parser().isSet(QStringLiteral("reference")))
        return command.usageError(
            QStringLiteral("--reference is needed, for example --reference temperature=23.10,humidity=45.0"));
    // Filled by parseReferences() and then handed to parseTolerances(), so the order matters: a
    // tolerance belongs to a reference that must be in the list already.
    std::vector<Calibration::Reference> references;
    if (const auto error = Calibration::parseReferences(command.parser().value(QStringLiteral("reference")), references))
        return command.usageError(*error);
    // Without --tolerance the references keep the limits they have, by default 0.10 for
    // temperature and 0.50 for humidity.
    if (command.parser().isSet(QStringLiteral("tolerance")))
        if (const auto error =
                Calibration::parseTolerances(command.parser().value(QStringLiteral("tolerance")), references))
            return command.usageError(*error);
    // Starts at the default, which stands unless readSamples() puts another number in its place.
    int samples = Calibration::kDefaultSamples;
    if (const auto error = Calibration::readSamples(command, samples))
        return command.usageError(*error);
    const LineOptions& line = command.line();
    BoardLink link(line);
    if (!FailureText::OpenOrSay(link, line.baud()))
        return kExitNoAnswer;
    const Calibration::Outcome outcome = Calibration::calibrate(link, line.station(), references, samples);
    // Results and failure are tested separately, because a run can have both: what was measured is
    // still shown when the calibration fails afterwards.
    if (!outcome.results.isEmpty())
        Console::out(outcome.results.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (!outcome.failure.isEmpty())
        Console::error(outcome.failure);
    // The status comes from the procedure, so a script can tell a residual beyond the tolerance
    // (1) from an offset the board cannot hold (2).
    return outcome.exitCode;
}
