/*
 * Turns a typed value into a register word, sends that word to one parameter row, and judges the
 * outcome by reading the register back. Check and Write are separate steps: Write sends whatever
 * word it is given, so a caller runs Check first and passes on the encoded value only when ok is
 * set. Write fills its Result as it goes and returns at the first failure, so the frames exchanged
 * up to then are kept. Step later turns that Result into a report entry, taking an empty sent
 * frame to mean that the exchange never took place.
 */
#include "cli/procedures/ParameterWrite.h"

#include "board/BoardMap.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"

#include <algorithm>

namespace
{

QString Key(int k)
{
    return QString::fromUtf8(board::Parameter(k).shownAt.key);
}

// Words the refusal for one error kind, naming the parameter by its key and quoting the value as
// typed. The switch has no default, and None gives an empty text; Check calls this only for a real
// error.
QString Refusal(int k, const QString& value, board::ParameterError error)
{
    const board::ParameterRow row = board::Parameter(k);
    switch (error) {
    case board::ParameterError::NotNumeric:
        return QStringLiteral("\"%1\" is not a number").arg(value);
    case board::ParameterError::CorrectionRange:
        // QString::arg replaces every occurrence of the lowest marker, so one limit fills both
        // ends of the range. The typed value goes in last, where a "%1" inside it can no longer be
        // taken for a marker.
        return QStringLiteral("%1 takes -%2 to %2, not %3")
            .arg(Key(k))
            .arg(double(board::kCorrectionLimit))
            .arg(value);
    case board::ParameterError::BaudRate: {
        QStringList rates;
        for (const int rate : board::kBaudRates)
            rates << QString::number(rate);
        return QStringLiteral("%1 takes one of %2, not %3")
            .arg(Key(k), rates.join(QStringLiteral(", ")), value);
    }
    case board::ParameterError::RegisterRange:
        return value + QStringLiteral(" does not fit the 16-bit register of ") + Key(k) +
               QStringLiteral(" (which holds the value times ") + QString::number(double(row.factor)) +
               QLatin1Char(')');
    case board::ParameterError::None:
        break;
    }
    return QString();
}

// Explains a value that encodes without error but would be shown by the board as something else.
// The text gives the range that can be shown, the word that would be sent and what it would read
// back as.
QString OutOfShownRange(int k, const QString& value, const board::ParameterValue& checked)
{
    const board::ShownRange range = board::ParameterShownRange(k);
    QString text = Key(k) + QStringLiteral(" holds ") + range.low + QStringLiteral(" to ") + range.high +
                   QStringLiteral(": ") + value + QStringLiteral(" would go out as ") +
                   QString::number(checked.encoded) + QStringLiteral(" and read back as ") +
                   checked.back.shown;
    if (checked.encoded == board::kNoValue)
        text += QStringLiteral(" (0xFFFF is the board's \"no value\")");
    return text;
}

} // namespace

// Takes a position in board::Positions(), not a parameter row: Check adds kParameterPositionOffset
// before calling. The position must lie within that table.
QString ParameterWrite::NotAParameter(int position)
{
    const board::Position& shown = board::Positions()[std::size_t(position)];
    return QString::fromUtf8(shown.key) +
           QStringLiteral(" is a reading, not a parameter: the board measures it (") +
           QString::fromUtf8(shown.name) + QStringLiteral("), and set --list shows the keys it takes");
}

// Runs from the hardest objection to the mildest: a measured row, a bad value, a value shown as
// another, then mere rounding. The first three refuse and leave ok false and encoded at 0, so
// encoded means nothing until ok has been looked at.
ParameterWrite::Checked ParameterWrite::Check(int k, const QString& value)
{
    Checked checked;
    // Each row by its meaning; the board's line speed only as a rate the tool can answer at afterwards.
    const board::ParameterValue v = board::CheckParameterValue(k, value);
    if (v.measured) {
        checked.refusal = NotAParameter(k + board::kParameterPositionOffset);
        return checked;
    }
    if (v.error != board::ParameterError::None) {
        checked.refusal = Refusal(k, value, v.error);
        return checked;
    }
    // What the board would show afterwards, through the same map the read-back uses.
    if (v.shownAsOther) {
        checked.refusal = OutOfShownRange(k, value, v);
        return checked;
    }
    // Rounding does not refuse the value: the note travels with ok set, so the caller can tell the
    // user which value the board will really hold.
    if (v.back.kind == board::ReadBack::Rounded)
        checked.note = QStringLiteral("the register holds ") +
                       QString::number(double(board::Parameter(k).factor), 'g', 6) +
                       QStringLiteral(" times the value as a whole number: the board will hold ") +
                       v.back.shown + QStringLiteral(" for ") + value;
    checked.ok = true;
    checked.encoded = v.encoded;
    return checked;
}

// The board's acknowledgement alone never makes a success: ok is set only after the read-back
// returns the same word. A changed line speed comes between the two, because the read-back has to
// travel at the new rate.
ParameterWrite::Result ParameterWrite::Write(BoardLink& link, std::uint8_t station, int k,
                                             std::uint16_t encoded)
{
    Result result;
    const QString key = Key(k);
    const int shownAt = k + board::kParameterPositionOffset;

    // A write's answer is a copy of the request, which an adapter that hears itself sends too: a read
    // first tells whether the line echoes, so that a copy is not taken for the board's answer.
    if (link.echo() == km::LineModel::Echo::Unknown) {
        // Asks for the same single register that the read-back uses, so the probe changes nothing
        // on the board. Its reply is only recorded: a probe left unanswered does not stop the
        // write.
        const km::RequestHeader read = km::MeasurementReadHeader(station, 0x03, std::uint8_t(shownAt), 1);
        result.echoProbeSent = RequestFrames::Frame(read);
        result.echoProbeReply = link.ask(read).bytes;
    }

    const km::RequestHeader write = km::ParameterWriteHeader(station, std::uint8_t(k), encoded);
    result.writeSent = RequestFrames::Frame(write);
    const BoardAnswer written = link.ask(write);
    result.writeReply = written.bytes;
    // One copy alone may be the board's answer or the adapter's echo: the read-back decides.
    result.onlyCopy = written.onlyCopy;
    // A lone copy is let through here although it is not ok, since only the read-back can tell an
    // answer from an echo.
    if (!written.ok() && !written.onlyCopy) {
        result.failure = FailureText::Failure(link, station, QStringLiteral("write of ") + key, written);
        // An exception is the board's own refusal, so the rate did not change and no hint is due.
        // After silence or garbled bytes the write may still have taken effect.
        if (k == board::kLineSpeedRow && written.verdict.status != km::ReplyStatus::Exception)
            result.hint = link.throughConverter()
                              ? QStringLiteral("  the board may have taken the new rate all the same: set the "
                                               "converter's serial side to ") +
                                    QString::number(encoded) + QStringLiteral(" baud and try a read")
                              : QStringLiteral("  the board may have taken the new rate all the same: km7420t-cli "
                                               "scan finds the rate it answers at");
        return result;
    }
    // Through a converter the line's rate is the converter's serial side, which no option here sets.
    if (k == board::kLineSpeedRow && link.throughConverter())
        result.notes << QStringLiteral("the board now answers at ") + QString::number(encoded) +
                            QStringLiteral(" baud: the converter's serial side must run at it too; confirming "
                                           "through the converter");
    // A new line speed: the board answers at it from now on, and the read-back is asked there.
    else if (k == board::kLineSpeedRow && int(encoded) != link.baud()) {
        result.notes << QStringLiteral("the board now answers at ") + QString::number(encoded) +
                            QStringLiteral(" baud (give --baud ") + QString::number(encoded) +
                            QStringLiteral(" from now on); confirming there");
        // The line speed register holds the rate itself, so the encoded word serves directly as
        // the baud rate to open: 9600 means 9600 baud. If the open fails, readBackSent stays empty
        // and raw stays -1, although the write has already gone out.
        if (!link.open(encoded)) {
            result.failure = FailureText::OpenFailure(link, encoded);
            return result;
        }
    }

    // The board shows parameter k again in register k + 5.
    const km::RequestHeader read = km::MeasurementReadHeader(station, 0x03, std::uint8_t(shownAt), 1);
    result.readBackSent = RequestFrames::Frame(read);
    const BoardAnswer readBack = link.ask(read);
    result.readBackReply = readBack.bytes;
    // The wording depends on what the write proved: either the board took it, or a single copy
    // leaves open whether any board is there at all.
    if (!readBack.ok()) {
        result.failure = FailureText::Failure(
            link, station,
            (written.taken() ? QStringLiteral("the board took the write of ") + key + QStringLiteral(", but")
                             : QStringLiteral("only one copy of the write of ") + key +
                                   QStringLiteral(" came back (the board's answer, or the adapter's echo with no "
                                                  "board behind it), and")) +
                QStringLiteral(" the read-back of register ") + QString::number(shownAt),
            readBack);
        // Only a converter needs this hint. On a direct port the link has already been moved to
        // the new rate above.
        if (k == board::kLineSpeedRow && link.throughConverter())
            result.hint = QStringLiteral("  the converter's serial side must run at ") + QString::number(encoded) +
                          QStringLiteral(" baud to reach the board now");
        return result;
    }
    result.raw = readBack.registerAt(0);
    result.shown = board::DecodeRegister(shownAt, result.raw);
    // The raw words are compared, not their texts, so rounding in the display cannot hide a
    // difference. For the message both words go through the same decoding, which lets the reader
    // compare them on one scale.
    if (result.raw != encoded) {
        result.failure =
            QStringLiteral("the board shows %1 = %2 (register %3 holds %4), not the %5 written (%6)")
                .arg(key, result.shown)
                .arg(shownAt)
                .arg(result.raw)
                .arg(board::DecodeRegister(shownAt, encoded))
                .arg(encoded);
        return result;
    }
    result.ok = true;
    return result;
}

// Sent and received stay paired by index. Whether an exchange is listed depends on its sent frame,
// so a request that got no reply still has its own, empty, entry.
ReportStep ParameterWrite::Step(const QString& what, const Result& result)
{
    ReportStep step;
    step.what = what;
    if (!result.echoProbeSent.isEmpty()) {
        step.sent << ReportHex(result.echoProbeSent);
        step.received << ReportHex(result.echoProbeReply);
    }
    step.sent << ReportHex(result.writeSent);
    step.received << ReportHex(result.writeReply);
    if (!result.readBackSent.isEmpty()) {
        step.sent << ReportHex(result.readBackSent);
        step.received << ReportHex(result.readBackReply);
    }
    step.readBack = result.shown;
    step.pass = result.ok;
    // A failed step carries the failure alone: notes gathered before it, such as the new line
    // speed, are left out.
    step.note = result.ok ? result.notes.join(QLatin1Char(' ')) : result.failure;
    return step;
}
