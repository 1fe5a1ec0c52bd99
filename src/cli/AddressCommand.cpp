/*
 * Reads or changes a board's bus address. The arguments are parsed and checked before a link is
 * opened, and an empty options.change afterwards means a plain query. The query sends one request
 * and prints the address found in the reply. A change sends its request, then a read at the new
 * address over the same link, and reports success only when both are answered.
 */
#include "cli/AddressCommand.h"

#include "board/BoardMap.h"
#include "cli/BoardLink.h"
#include "cli/BoardRequests.h"
#include "cli/CommandParser.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"

namespace {

QString Refusal(board::AddressError error, const QString& text)
{
    switch (error) {
    case board::AddressError::OldNotNumeric:
    case board::AddressError::NotAByte:
    case board::AddressError::NewNotNumeric:
        return QStringLiteral("--set takes a bus address from 1 to %1, not \"%2\"")
            .arg(board::kHighestAddress)
            .arg(text);
    case board::AddressError::Zero:
        return QStringLiteral(
                   "0 is the broadcast address: every board on the line would take it; give 1 to %1")
            .arg(board::kHighestAddress);
    case board::AddressError::NewAbove250:
        return QStringLiteral("the board takes bus addresses 1 to %1, not %2")
            .arg(board::kHighestAddress)
            .arg(text);
    case board::AddressError::None:
        break;
    }
    return QString();
}

} // namespace

// A returned exit code ends the run, usage errors included; nothing returned means the options are
// filled and run may go on to the line.
std::optional<int> AddressCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("address"), QString(),
        QStringLiteral("Asks the board on the line for its bus address (a read sent to station "
                       "250, which the board answers under its own address) and prints it. "
                       "With --set N, gives the board at --station the address N and "
                       "confirms it with a read at N."));
    command.addOption(
        {QStringLiteral("set"), QStringLiteral("New bus address, 1-%1.").arg(board::kHighestAddress),
         QStringLiteral("N")});
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(
            QStringLiteral("address takes no arguments (the new address goes after --set)"));
    options.line = command.line();
    options.change.reset();
    if (!command.parser().isSet(QStringLiteral("set")))
        return std::nullopt;
    const QString newText = command.parser().value(QStringLiteral("set"));
    // The check takes both addresses as text, so the parsed station number is turned back into
    // text; its result holds both as bytes, ready for the request.
    const board::AddressChange change =
        board::CheckAddressChange(QString::number(options.line.station), newText);
    // Refusing here, before any link exists, is what makes the message's closing words true.
    if (change.error != board::AddressError::None)
        return command.usageError(Refusal(change.error, newText) + QStringLiteral("; nothing was sent"));
    options.change = change;
    return std::nullopt;
}

int AddressCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const LineOptions& line = options.line;

    if (!options.change) {
        BoardLink link(line);
        if (!BoardRequests::open(link, line.baud()))
            return kExitNoAnswer;
        const BoardAnswer answer = link.ask(km::AddressReadHeader());
        if (!answer.ok()) {
            Console::error(BoardRequests::failure(
                QStringLiteral("address query (station 250) at %1 baud").arg(line.baud()), answer));
            return kExitNoAnswer;
        }
        // The reply's first byte is the station that answered, so it is the board's own address
        // although the request went to 250. It is read only after ok() has accepted the reply.
        Console::out(QStringLiteral("%1\n").arg(answer.byteAt(0)));
        return kExitOk;
    }

    const board::AddressChange change = *options.change;
    BoardLink link(line);
    if (!BoardRequests::open(link, line.baud()))
        return kExitNoAnswer;
    const BoardAnswer answer = link.ask(km::AddressChangeHeader(change.oldAddress, change.newAddress));
    // The confirming read is sent only after an accepted reply. A timeout here leaves open whether
    // the board took the new address, so the message names both.
    if (!answer.ok()) {
        Console::error(BoardRequests::failure(QStringLiteral("address change of station %1 to %2 at %3 baud")
                                                  .arg(change.oldAddress)
                                                  .arg(change.newAddress)
                                                  .arg(line.baud()),
                                              answer));
        return kExitNoAnswer;
    }
    const BoardAnswer confirm = link.ask(km::MeasurementReadHeader(change.newAddress, 0x03, 0, 1));
    // A failure at this point does not undo the change: the message says the board took it, while
    // the exit code still reports no answer.
    if (!confirm.ok()) {
        Console::error(BoardRequests::failure(
            QStringLiteral("the board took the change to %1, but a read at %1").arg(change.newAddress),
            confirm));
        return kExitNoAnswer;
    }
    // Only the bare number goes through Console::out, in the same form as the query's result; the
    // explaining sentence goes to Console::note.
    Console::out(QStringLiteral("%1\n").arg(change.newAddress));
    Console::note(QStringLiteral("station %1 is now station %2 (it answers there)")
                      .arg(change.oldAddress)
                      .arg(change.newAddress));
    return kExitOk;
}
