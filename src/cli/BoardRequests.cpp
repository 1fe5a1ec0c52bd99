/*
 * Opens the line for the subcommands and puts failed exchanges into words. Opening prints its own
 * message and returns only success or failure, while a failed request becomes a text that is
 * returned, so the caller decides where it goes. That text combines the verdict and bytes
 * BoardLink left in the answer with the link's port name and speed.
 */
#include "cli/BoardRequests.h"

#include "board/BoardMap.h"
#include "cli/Console.h"
#include "cli/PortTrouble.h"

namespace {

// The result is joined straight onto a word such as "received", so it relies on ShownReply's text
// bringing its own leading separator, the character BoardLink's trace cuts off.
QString Shown(const QByteArray& bytes, qint64 more)
{
    return QString::fromStdString(km::ShownReply(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 std::size_t(bytes.size()), std::size_t(more)));
}

} // namespace

bool BoardRequests::open(BoardLink& link, int baud)
{
    if (link.open(baud))
        return true;
    // A port error means no open was tried, so it is reported before anything is asked about the
    // device.
    if (!link.portError().isEmpty()) {
        Console::error(QStringLiteral("cannot open ") + link.portName() + QStringLiteral(": ") + link.portError());
        return false;
    }
    // A converter that does not take the connection; a serial device that would not open, and why.
    const QString why = link.device().isEmpty() ? QStringLiteral("no converter took the connection")
                                                : PortTrouble::why(link.device());
    // The reason may come back empty; the fallback keeps the message from ending at its colon.
    Console::error(QStringLiteral("cannot open ") + link.portName() + QStringLiteral(" at ") +
                   QString::number(baud) + QStringLiteral(" baud: ") +
                   (why.isEmpty() ? QStringLiteral("the serial driver refused it") : why));
    return false;
}

km::RequestHeader BoardRequests::measurementRead(std::uint8_t station)
{
    return km::MeasurementReadHeader(station, 0x03, 0, std::uint8_t(board::kPositions));
}

QString BoardRequests::failure(const BoardLink& link, int station, const QString& what,
                               const BoardAnswer& answer)
{
    QString why;
    QString hint;
    // A status without a case of its own lands in the default branch, so only a failed answer may
    // be passed in.
    switch (answer.verdict.status) {
    case km::ReplyStatus::Incomplete:
        // The order matters: a late reply explains more than a gateway's refusal, and either more
        // than the bytes. Three bytes with neither of them give "torn off".
        why = answer.late()              ? answer.lateText()
              : !answer.refusal.isEmpty() ? QStringLiteral("the gateway's reply was not the answer: ") + answer.refusal
              : answer.bytes.isEmpty()    ? QStringLiteral("no answer")
                                          : QStringLiteral("the answer was torn off");
        if (answer.noiseAfter())
            why += QStringLiteral("; what came after the deadline was no reply");
        // Advice about address and speed is kept for complete silence; a late reply or a refusal
        // shows that something is there.
        if (answer.bytes.isEmpty() && !answer.late() && answer.refusal.isEmpty())
            hint = QStringLiteral("a board at another address or baud rate? km7420t-cli scan finds it");
        break;
    case km::ReplyStatus::Exception:
        // Modbus exception 0x0B: a gateway saying the device behind it did not respond.
        why = answer.verdict.exceptionCode == 0x0B ? QStringLiteral("the gateway got no answer from the board")
                                                   : QStringLiteral("the board refused it");
        if (answer.verdict.exceptionCode == 0x0B)
            hint = QStringLiteral("check the board's address, the gateway's baud rate and the wiring behind it");
        break;
    case km::ReplyStatus::WrongStation:
        why = QStringLiteral("another station answered");
        // The first byte of a reply is the sender's address: with station 1 asked and 7 in that
        // byte, the hint says --station 7.
        if (!answer.bytes.isEmpty())
            hint = QStringLiteral("the board there is station ") + QString::number(answer.byteAt(0)) +
                   QStringLiteral(": give --station ") + QString::number(answer.byteAt(0)) +
                   QStringLiteral(", or ask it with km7420t-cli address");
        break;
    default:
        why = QStringLiteral("the answer failed its check");
        if (answer.noiseAfter())
            why += QStringLiteral("; more bytes came after it");
        break;
    }
    // Built by concatenation: a port name may hold a "%1" of its own.
    QString text = what + QStringLiteral(" (station ") + QString::number(station) + QStringLiteral(" on ") +
                   link.portName() + QStringLiteral(" at ") + QString::number(link.baud()) +
                   QStringLiteral(" baud): ") + why + QStringLiteral(" (") + answer.status();
    if (answer.attempts > 1)
        text += QStringLiteral(", ") + Console::counted(answer.attempts, "attempt", "attempts");
    if (!answer.bytes.isEmpty())
        text += QStringLiteral("; received") + Shown(answer.bytes, answer.bytesBeyond);
    // Late replies and noise share lateBytes, so the word in front tells which of them it was.
    if (answer.late())
        text += QStringLiteral("; late") + Shown(answer.lateBytes, answer.lateBeyond);
    else if (answer.noiseAfter())
        text += QStringLiteral("; then") + Shown(answer.lateBytes, answer.lateBeyond);
    // The switch does not look at portLost; this note is what tells a vanished port from a silent
    // board.
    if (answer.portLost)
        text += QStringLiteral("; the port went away");
    text += QLatin1Char(')');
    if (!hint.isEmpty())
        text += QStringLiteral("\n  ") + hint;
    return text;
}
