#include "cli/lineuse/FailureText.h"

#include "board/BoardMap.h"
#include "cli/system/Console.h"
#include "cli/system/PortTrouble.h"

namespace {

// Why a converter took no connection, in the words of what went wrong: the name, the port, the network.
QString ConverterRefusal(const BoardLink& link)
{
    const QString host = link.converterHost();
    switch (link.connectFailure()) {
    case LineSocket::ConnectFailure::NoSuchHost:
        return QStringLiteral("no such host ") + host +
               QStringLiteral(" (the name does not resolve: a typing slip, or no name server on this network?)");
    case LineSocket::ConnectFailure::Refused:
        return QStringLiteral("the converter at ") + host +
               QStringLiteral(" refused the connection (a wrong port, or it takes one client and has one?)");
    case LineSocket::ConnectFailure::NoAnswer:
        return QStringLiteral("no converter answered at ") + host +
               QStringLiteral(" (a wrong address, or it is off or unreachable?)");
    case LineSocket::ConnectFailure::None:
        break;
    }
    return QStringLiteral("no converter took the connection");
}

QString Shown(const QByteArray& bytes, qint64 more)
{
    return QString::fromStdString(km::ShownReply(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 std::size_t(bytes.size()), std::size_t(more)));
}

} // namespace

bool FailureText::OpenOrSay(BoardLink& link, int baud)
{
    if (link.open(baud))
        return true;
    Console::error(OpenFailure(link, baud));
    return false;
}

QString FailureText::OpenFailure(const BoardLink& link, int baud)
{
    // A converter's serial side has its own rate, not ours; a COM-name file that names nothing has none.
    const bool rated = link.portError().isEmpty() && !link.throughConverter();
    return QStringLiteral("cannot open ") + link.portName() +
           (rated ? QStringLiteral(" at ") + QString::number(baud) + QStringLiteral(" baud") : QString()) +
           QStringLiteral(": ") + OpenTrouble(link);
}

QString FailureText::OpenTrouble(const BoardLink& link)
{
    // Ctrl-C during a converter's connect gives the connect up: nothing went wrong with the port.
    if (link.stopAsked())
        return QStringLiteral("a stop was asked before it was open");
    if (!link.portError().isEmpty())
        return link.portError();
    if (link.throughConverter())
        return ConverterRefusal(link);
    // A serial device that would not open, and why.
    const QString why = PortTrouble::why(link.device());
    return why.isEmpty() ? QStringLiteral("the serial driver refused it") : why;
}

QString FailureText::CollisionHint(bool sweeping)
{
    // Every board on the line answers station 250 at once, and their answers collide.
    return QStringLiteral("several boards may be on the line") +
           (sweeping ? QStringLiteral("; the sweep asks each station alone")
                     : QStringLiteral("; sweep the stations with km7420t-cli scan --stations 1-247"));
}

QString FailureText::Failure(const BoardLink& link, int station, const QString& what,
                               const BoardAnswer& answer)
{
    QString why;
    QString hint;
    switch (answer.verdict.status) {
    case km::ReplyStatus::Incomplete:
        // What came is named whenever something did: an answer set aside is never "no answer".
        why = answer.late()                                   ? answer.lateText()
              : answer.onlyCopy && !answer.refusal.isEmpty()  ? answer.refusal
              : !answer.refusal.isEmpty() && link.hidesBoardAddress()
                  ? QStringLiteral("the gateway's reply was not the answer: ") + answer.refusal
              : !answer.refusal.isEmpty() ? QStringLiteral("what came was not the answer: ") + answer.refusal
              : !answer.bytes.isEmpty()   ? QStringLiteral("the answer was torn off")
              : answer.echoed             ? QStringLiteral("no answer behind the adapter's echo")
                                          : QStringLiteral("no answer");
        if (answer.noiseAfter())
            why += QStringLiteral("; what came after the deadline was no reply");
        // Every board answers the address query, whatever its address: only the line can be wrong. A
        // converter's serial side keeps its own rate.
        if (answer.bytes.isEmpty() && !answer.late() && answer.refusal.isEmpty())
            hint = station == km::kAddressReadStation
                       ? (link.throughConverter()
                              ? QStringLiteral("no board answered the address query: is one wired to the "
                                               "converter, and its serial side set to the board's rate?")
                              : QStringLiteral("no board answered the address query: at another baud rate? "
                                               "km7420t-cli scan tries them all"))
                       : (link.throughConverter()
                              ? QStringLiteral("a board at another address? km7420t-cli scan --stations 1-247 "
                                               "finds it")
                              : QStringLiteral("a board at another address or baud rate? km7420t-cli scan "
                                               "finds it"));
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
    // A garbled or torn answer to the address query: the boards on the line answered it together.
    if (station == km::kAddressReadStation && hint.isEmpty() && !answer.bytes.isEmpty() && !answer.late() &&
        answer.verdict.status != km::ReplyStatus::Exception)
        hint = CollisionHint(false);
    // Built by concatenation: a port name may hold a "%1" of its own.
    QString text = what + QStringLiteral(" (station ") + QString::number(station) + QStringLiteral(" on ") +
                   link.lineText() + QStringLiteral("): ") + why + QStringLiteral(" (") + answer.status();
    if (answer.attempts > 1)
        text += QStringLiteral(", ") + Console::counted(answer.attempts, "attempt", "attempts");
    if (!answer.bytes.isEmpty())
        text += QStringLiteral("; received") + Shown(answer.bytes, answer.bytesBeyond);
    if (!answer.refusedBytes.isEmpty() && !answer.ok())
        text += QStringLiteral("; set aside") + Shown(answer.refusedBytes, 0);
    if (answer.late())
        text += QStringLiteral("; late") + Shown(answer.lateBytes, answer.lateBeyond);
    else if (answer.noiseAfter())
        text += QStringLiteral("; then") + Shown(answer.lateBytes, answer.lateBeyond);
    if (answer.portLost)
        text += QStringLiteral("; the port went away");
    text += QLatin1Char(')');
    if (!hint.isEmpty())
        text += QStringLiteral("\n  ") + hint;
    return text;
}

QString FailureText::GatewayHidesAddress(const BoardLink& link)
{
    return QStringLiteral("a Modbus TCP gateway answers under the unit it was asked (station 250 for the "
                          "address query), not under the board's address: find the board with "
                          "km7420t-cli scan --port ") +
           link.options().port +
           QStringLiteral(" --stations 1-247, or reach the converter as rtu-tcp://HOST:PORT when it can "
                          "pass the RTU frames on");
}
