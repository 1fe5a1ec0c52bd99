#include "cli/commands/AddressCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/BoardRequests.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

#include "cli/lineuse/TextScan.h"

namespace {

// One to three digits, blanks around them.
bool WholeAddressText(const QString& text)
{
    TextScan scan(text);
    scan.skipBlanks();
    const int digits = scan.digits(3);
    scan.skipBlanks();
    return digits > 0 && scan.atEnd();
}

QString Refusal(board::AddressError error, const QString& text)
{
    switch (error) {
    case board::AddressError::OldNotNumeric:
    case board::AddressError::NotAByte:
    case board::AddressError::NewNotNumeric:
        return QStringLiteral("--set takes a whole bus address from 1 to ") +
               QString::number(board::kHighestAddress) + QStringLiteral(", not \"") + text + QLatin1Char('"');
    case board::AddressError::Zero:
        return QStringLiteral(
                   "0 is the broadcast address: every board on the line would take it; give 1 to %1")
            .arg(board::kHighestAddress);
    case board::AddressError::NewAbove250:
        return QStringLiteral("the board takes bus addresses 1 to ") + QString::number(board::kHighestAddress) +
               QStringLiteral(", not ") + text;
    case board::AddressError::None:
        break;
    }
    return QString();
}

// Two boards on one address answer together and cannot be told apart afterwards: whatever answers at
// the new address first (a reply, a refusal, even a garbled frame) keeps the change from going out.
QString AddressInUse(BoardLink& link, const BoardAnswer& probe, std::uint8_t address)
{
    if (probe.bytes.isEmpty())
        return QString();
    return QStringLiteral("station ") + QString::number(address) + QStringLiteral(" already answers on ") +
           link.lineText() + QStringLiteral(" (") + probe.status() +
           QStringLiteral("): two boards on one address cannot be told apart afterwards; nothing was "
                          "changed. Choose a free address (km7420t-cli scan --stations 1-250 lists "
                          "those in use), or give --force");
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
    command.addOption(
        {QStringLiteral("set"), QStringLiteral("New bus address, 1-%1.").arg(board::kHighestAddress),
         QStringLiteral("N")});
    command.addOption({QStringLiteral("force"),
                       QStringLiteral("Change the address even when a board answers at N already.")});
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
    // A bus address is a whole number as typed: 12.7 or 1e2 is a slip, not an address.
    if (!WholeAddressText(newText))
        return command.usageError(Refusal(board::AddressError::NewNotNumeric, newText) +
                                  QStringLiteral("; nothing was sent"));
    const board::AddressChange change =
        board::CheckAddressChange(QString::number(options.line.station()), newText);
    if (change.error != board::AddressError::None)
        return command.usageError(Refusal(change.error, newText) + QStringLiteral("; nothing was sent"));
    if (change.newAddress == change.oldAddress)
        return command.usageError(QStringLiteral("station ") + QString::number(change.oldAddress) +
                                  QStringLiteral(" has that address already; nothing was sent"));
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

    if (!options.change) {
        BoardLink link(line);
        if (!BoardRequests::open(link, line.baud()))
            return kExitNoAnswer;
        const BoardAnswer answer = link.ask(km::AddressReadHeader());
        if (link.hidesBoardAddress()) {
            // Whatever came back carries unit 250, the station asked: printing it would pass for an address.
            const bool answered = answer.ok() || answer.verdict.status == km::ReplyStatus::Exception;
            Console::error((answered ? QStringLiteral("address query on ") + link.portName() +
                                           QStringLiteral(": a board answered, but the answer does not tell "
                                                          "its address")
                                     : BoardRequests::failure(link, 250, QStringLiteral("address query"), answer)) +
                           QStringLiteral("\n  ") + BoardRequests::gatewayHidesAddress(link));
            return kExitNoAnswer;
        }
        if (!answer.ok()) {
            Console::error(BoardRequests::failure(link, 250, QStringLiteral("address query"), answer));
            return kExitNoAnswer;
        }
        Console::out(QStringLiteral("%1\n").arg(answer.byteAt(0)));
        return kExitOk;
    }

    BoardLink link(line);
    if (!BoardRequests::open(link, line.baud()))
        return kExitNoAnswer;
    const ChangeResult result = change(link, *options.change, options.force);
    if (result.exitCode != kExitOk) {
        Console::error(result.failure);
        return result.exitCode;
    }
    Console::out(QStringLiteral("%1\n").arg(options.change->newAddress));
    Console::note(QStringLiteral("station %1 is now station %2 (it answers there)")
                      .arg(options.change->oldAddress)
                      .arg(options.change->newAddress));
    return kExitOk;
}

AddressCommand::ChangeResult AddressCommand::change(BoardLink& link, const board::AddressChange& change,
                                                    bool force)
{
    ChangeResult result;
    if (!force) {
        const km::RequestHeader probe = km::MeasurementReadHeader(change.newAddress, 0x03, 0, 1);
        result.probeSent = BoardRequests::frame(probe);
        const BoardAnswer answer = link.ask(probe);
        result.probeReply = answer.bytes;
        result.failure = AddressInUse(link, answer, change.newAddress);
        if (!result.failure.isEmpty()) {
            result.exitCode = kExitUsage;
            return result;
        }
    }
    const km::RequestHeader request = km::AddressChangeHeader(change.oldAddress, change.newAddress);
    result.changeSent = BoardRequests::frame(request);
    const BoardAnswer answer = link.ask(request);
    result.changeReply = answer.bytes;
    if (!answer.ok()) {
        result.failure = BoardRequests::failure(
            link, change.oldAddress,
            QStringLiteral("address change to ") + QString::number(change.newAddress), answer);
        result.exitCode = kExitNoAnswer;
        return result;
    }
    const km::RequestHeader read = km::MeasurementReadHeader(change.newAddress, 0x03, 0, 1);
    result.confirmSent = BoardRequests::frame(read);
    const BoardAnswer confirm = link.ask(read);
    result.confirmReply = confirm.bytes;
    if (!confirm.ok()) {
        result.failure = BoardRequests::failure(link, change.newAddress,
                                                QStringLiteral("the board took the change to ") +
                                                    QString::number(change.newAddress) +
                                                    QStringLiteral(", but a read there"),
                                                confirm);
        result.exitCode = kExitNoAnswer;
        return result;
    }
    result.exitCode = kExitOk;
    return result;
}
