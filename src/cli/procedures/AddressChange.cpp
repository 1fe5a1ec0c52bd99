#include "cli/procedures/AddressChange.h"

#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/system/ExitCode.h"

namespace {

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

AddressChange::Result AddressChange::Change(BoardLink& link, const board::AddressChange& change, bool force,
                                            const std::function<bool()>& beforeChange)
{
    Result result;
    // After a silent check the line is not held for a late answer from the new address: the next request
    // goes to the old one, and such an answer would carry its own station, as after a sweep's probe.
    // The request after the check goes so; from then on the line keeps its holds.
    struct Sweep {
        BoardLink& link;
        bool on = false;
        void begin()
        {
            link.setSweeping(true);
            on = true;
        }
        void end()
        {
            if (on)
                link.setSweeping(false);
            on = false;
        }
        ~Sweep() { end(); }
    } sweep{link};
    const auto askNext = [&](const km::RequestHeader& request) {
        const BoardAnswer answer = link.ask(request);
        sweep.end();
        return answer;
    };
    if (!force) {
        const km::RequestHeader probe = RequestFrames::OneRegisterRead(change.newAddress);
        result.probeSent = RequestFrames::Frame(probe);
        sweep.begin();
        const BoardAnswer answer = link.ask(probe);
        result.probeReply = answer.bytes;
        result.failure = AddressInUse(link, answer, change.newAddress);
        if (!result.failure.isEmpty()) {
            result.exitCode = kExitUsage;
            return result;
        }
    }
    // The board answers the change with a copy of it, which an adapter that hears itself sends too: a
    // read first tells whether the line echoes (the check above is one, unless it was forced past).
    if (link.echo() == km::LineModel::Echo::Unknown) {
        const km::RequestHeader read = RequestFrames::OneRegisterRead(change.oldAddress);
        result.echoProbeSent = RequestFrames::Frame(read);
        result.echoProbeReply = askNext(read).bytes;
    }
    if (beforeChange && !beforeChange()) {
        result.failure = QStringLiteral("the change to ") + QString::number(change.newAddress) +
                         QStringLiteral(" was not sent");
        result.exitCode = kExitNoAnswer;
        return result;
    }
    const km::RequestHeader request = km::AddressChangeHeader(change.oldAddress, change.newAddress);
    result.changeSent = RequestFrames::Frame(request);
    const BoardAnswer answer = askNext(request);
    result.changeReply = answer.bytes;
    // One copy alone may be the board's answer or the adapter's echo: the read at the new address decides.
    if (!answer.ok() && !answer.onlyCopy) {
        result.failure = FailureText::Failure(
            link, change.oldAddress,
            QStringLiteral("address change to ") + QString::number(change.newAddress), answer);
        result.exitCode = kExitNoAnswer;
        return result;
    }
    const km::RequestHeader read = RequestFrames::OneRegisterRead(change.newAddress);
    result.confirmSent = RequestFrames::Frame(read);
    const BoardAnswer confirm = link.ask(read);
    result.confirmReply = confirm.bytes;
    if (!confirm.ok()) {
        result.failure = FailureText::Failure(
            link, change.newAddress,
            (answer.taken() ? QStringLiteral("the board took the change to ") + QString::number(change.newAddress) +
                                  QStringLiteral(", but")
                            : QStringLiteral("only one copy of the change to ") + QString::number(change.newAddress) +
                                  QStringLiteral(" came back (the board's answer, or the adapter's echo with no board "
                                                 "behind it), and")) +
                QStringLiteral(" a read there"),
            confirm);
        result.exitCode = kExitNoAnswer;
        return result;
    }
    result.exitCode = kExitOk;
    return result;
}
