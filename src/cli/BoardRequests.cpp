#include "cli/BoardRequests.h"

#include "board/BoardMap.h"
#include "cli/Console.h"

bool BoardRequests::open(BoardLink& link, int baud)
{
    if (link.open(baud))
        return true;
    Console::error(
        QStringLiteral("cannot open %1 at %2 baud (no such port, no permission, or held by another "
                       "program)")
            .arg(link.portName())
            .arg(baud));
    return false;
}

km::RequestHeader BoardRequests::measurementRead(std::uint8_t station)
{
    return km::MeasurementReadHeader(station, 0x03, 0, std::uint8_t(board::kPositions));
}

QString BoardRequests::failure(const QString& what, const BoardAnswer& answer)
{
    QString why;
    switch (answer.verdict.status) {
    case km::ReplyStatus::Incomplete:
        why = answer.late()          ? answer.lateText()
              : answer.bytes.isEmpty() ? QStringLiteral("no answer")
                                       : QStringLiteral("the answer was torn off");
        break;
    case km::ReplyStatus::Exception:
        why = QStringLiteral("the board refused it");
        break;
    default:
        why = QStringLiteral("the answer failed its check");
        break;
    }
    QString text = QStringLiteral("%1: %2 (%3").arg(what, why, answer.status());
    if (answer.attempts > 1)
        text += QStringLiteral(", %1 attempts").arg(answer.attempts);
    if (!answer.bytes.isEmpty())
        text += QStringLiteral("; received") +
                QString::fromStdString(
                    km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(answer.bytes.constData()),
                                  std::size_t(answer.bytes.size())));
    if (answer.late())
        text += QStringLiteral("; late") +
                QString::fromStdString(
                    km::ReplyEcho(reinterpret_cast<const std::uint8_t*>(answer.lateBytes.constData()),
                                  std::size_t(answer.lateBytes.size())));
    if (answer.portLost)
        text += QStringLiteral("; the port went away");
    return text + QLatin1Char(')');
}
