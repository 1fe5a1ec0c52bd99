/*
 * Finds out or changes a board's bus address. parse() settles everything that can be refused from
 * the command line alone and leaves either an empty change, meaning the query, or a checked pair
 * of old and new address. run() then opens the line and either asks station 250 and prints the
 * answer, or hands the pair to AddressChange and prints the new address once that has succeeded.
 */
#include "cli/commands/AddressCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/lineuse/StationList.h"
#include "cli/lineuse/TextScan.h"
#include "cli/procedures/AddressChange.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

namespace {

// One to three digits, blanks around them.
bool WholeAddressText(const QString& text)
{
    TextScan scan(text);
    scan.skipBlanks();
    const int digits = scan.digits(3);
    scan.skipBlanks();
    // Needs at least one digit and nothing left over: \" 12 \" passes, while an empty text, 12.7
    // and 1e2 do not.
    return digits > 0 && scan.atEnd();
}

// The highest address --set gives: the board takes 250 too, but 250 is the address query's station.
constexpr int kHighestNewAddress = board::kHighestAddress - 1;

QString Refusal(board::AddressError error, const QString& text)
{
    // There is no default case, so a compiler that checks enum switches can point out an error
    // added later without a text. None gives an empty string; parse() asks for a text only when
    // there is an error.
    switch (error) {
    case board::AddressError::OldNotNumeric:
    case board::AddressError::NotAByte:
    case board::AddressError::NewNotNumeric:
        return QStringLiteral("--set takes a whole bus address from 1 to ") +
               QString::number(kHighestNewAddress) + QStringLiteral(", not \"") + text + QLatin1Char('"');
    case board::AddressError::Zero:
        return QStringLiteral(
                   "0 is the broadcast address: every board on the line would take it; give 1 to %1")
            .arg(kHighestNewAddress);
    case board::AddressError::NewAbove250:
        return QStringLiteral("the board takes bus addresses 1 to ") + QString::number(board::kHighestAddress) +
               QStringLiteral(", not ") + text;
    case board::AddressError::None:
        break;
    }
    return QString();
}

} // namespace

std::optional<int> AddressCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("address"), QString(),
        QStringLiteral("Asks the board on the line for its bus address (a read sent to station "
                       "250, which the board answers under its own address) and prints it. "
                       "With --set N, gives the board at --station the address N and "
                       "confirms it with a read at N."));
    command.addOption({QStringLiteral("set"),
                       QStringLiteral("New bus address, 1-%1.").arg(kHighestNewAddress),
                       QStringLiteral("N")});
    command.addOption({QStringLiteral("force"),
                       QStringLiteral("Change the address even when a board answers at N already.")});
    // --force skips the check that the new address is free, which only a change makes.
    command.needs(QStringLiteral("force"), QStringLiteral("set"));
    // The query does not use the station given, so --station without --set is refused instead of
    // being ignored.
    command.needs(QStringLiteral("station"), QStringLiteral("set"),
                  QStringLiteral("the address query goes to station 250, which every board answers"));
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(
            QStringLiteral("address takes no arguments (the new address goes after --set)"));
    options.line = command.line();
    // Clears a change left from an earlier use of the same Options; run() takes an empty change as
    // the order to query.
    options.change.reset();
    if (!command.parser().isSet(QStringLiteral("set")))
        return std::nullopt;
    const QString newText = command.parser().value(QStringLiteral("set"));
    // A bus address is a whole number as typed: 12.7 or 1e2 is a slip, not an address.
    if (!WholeAddressText(newText))
        return command.usageError(Refusal(board::AddressError::NewNotNumeric, newText) +
                                  QStringLiteral("; nothing was sent"));
    // The old address is the one from --station, passed as text because the check takes both
    // addresses in that form.
    const board::AddressChange change =
        board::CheckAddressChange(QString::number(options.line.station()), newText);
    if (change.error != board::AddressError::None)
        return command.usageError(Refusal(change.error, newText) + QStringLiteral("; nothing was sent"));
    // A second check by the rule for stations: after the change, the board has to be reachable
    // under this number as a station.
    if (const QString refusal = StationRefusal(change.newAddress); !refusal.isEmpty())
        return command.usageError(QStringLiteral("--set ") + refusal + QStringLiteral("; nothing was sent"));
    // With --station 5 --set 5 there is nothing to change, so the command ends here instead of
    // writing to the board.
    if (change.newAddress == change.oldAddress)
        return command.usageError(QStringLiteral("station ") + QString::number(change.oldAddress) +
                                  QStringLiteral(" has that address already; nothing was sent"));
    // Set only after every check has passed, so a change found in `options` is one that may be
    // sent.
    options.change = change;
    options.force = command.parser().isSet(QStringLiteral("force"));
    return std::nullopt;
}

int AddressCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const LineOptions& line = options.line;

    // Both ways through this block return, so the code after it can rely on a change being there.
    if (!options.change) {
        BoardLink link(line);
        if (!FailureText::OpenOrSay(link, line.baud()))
            return kExitNoAnswer;
        const BoardAnswer answer = link.ask(km::AddressReadHeader());
        // Comes before the test of answer.ok(), because on such a link even a good answer must not
        // be printed as the address. Each case here ends with kExitNoAnswer.
        if (link.hidesBoardAddress()) {
            // Whatever came back carries unit 250, the station asked: printing it would pass for an address.
            const bool answered = answer.ok() || answer.verdict.status == km::ReplyStatus::Exception;
            // An exception reply counts as answered too: it refuses the request, but it shows that
            // something is there. Silence or a damaged reply gets the usual failure text instead.
            Console::error((answered ? QStringLiteral("address query on ") + link.portName() +
                                           QStringLiteral(": a board answered, but the answer does not tell "
                                                          "its address")
                                     : FailureText::Failure(link, 250, QStringLiteral("address query"), answer)) +
                           QStringLiteral("\n  ") + FailureText::GatewayHidesAddress(link));
            return kExitNoAnswer;
        }
        if (!answer.ok()) {
            Console::error(FailureText::Failure(link, 250, QStringLiteral("address query"), answer));
            return kExitNoAnswer;
        }
        // The address is the first data byte of the reply, printed alone on its line so that a
        // script can read it.
        Console::out(QStringLiteral("%1\n").arg(answer.byteAt(0)));
        return kExitOk;
    }

    BoardLink link(line);
    if (!FailureText::OpenOrSay(link, line.baud()))
        return kExitNoAnswer;
    const AddressChange::Result result = AddressChange::Change(link, *options.change, options.force);
    // The procedure brings its own message and exit status, and both are passed on unchanged.
    if (result.exitCode != kExitOk) {
        Console::error(result.failure);
        return result.exitCode;
    }
    // Printed after the change has succeeded, so the number shown is not merely the one asked for.
    // It has the same bare form as the query's output, with the explanation in a separate note.
    Console::out(QStringLiteral("%1\n").arg(options.change->newAddress));
    Console::note(QStringLiteral("station %1 is now station %2 (it answers there)")
                      .arg(options.change->oldAddress)
                      .arg(options.change->newAddress));
    return kExitOk;
}
