/*
 * Writes one parameter to the board and confirms the result by reading it back. parse turns key
 * and value into a row number and a register value, and refuses what the checks reject before the
 * port is opened; run sends the write, follows the board to a new baud rate when that is what was
 * written, and compares the register where the board shows the parameter with the value sent. The
 * row number links the two halves: it selects the parameter written and, with a fixed offset, the
 * register read.
 */
#include "cli/SetCommand.h"

#include "board/BoardMap.h"
#include "cli/BoardLink.h"
#include "cli/BoardRequests.h"
#include "cli/CommandParser.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"

#include <algorithm>

namespace {

QString Key(const board::ParameterRow& row)
{
    return QString::fromUtf8(row.shownAt.key);
}

QString ListOfRows()
{
    QString out;
    for (int k = 0; k < board::kParameterRows; ++k) {
        const board::ParameterRow row = board::Parameter(k);
        // The register number is a shared high byte with the row as its low byte, padded to four
        // hex digits: a row 10 would end in 0A. Only these digits are upper-cased below, so the 0x
        // in front stays small.
        const QString reg =
            QStringLiteral("%1").arg((km::kParameterRegisterHigh << 8) | k, 4, 16, QLatin1Char('0'));
        out += QStringLiteral("%1\t%2\t0x%3\t%4\n")
                   .arg(Key(row), QString::fromUtf8(row.shownAt.name), reg.toUpper(),
                        QString::fromUtf8(row.shownAt.unit));
    }
    return out;
}

// Puts an encoding error into words; None gives an empty text. `value` is the text as typed, and
// it goes in last, or in one arg call with the rest, or is joined on, so that a %1 in it is not
// taken for a placeholder.
QString Refusal(int k, const QString& value, board::ParameterError error)
{
    const board::ParameterRow row = board::Parameter(k);
    switch (error) {
    case board::ParameterError::NotNumeric:
        return QStringLiteral("\"%1\" is not a number").arg(value);
    case board::ParameterError::CorrectionRange:
        // One arg fills both places of %2: a limit of 10 would read as -10 to 10.
        return QStringLiteral("%1 takes -%2 to %2, not %3")
            .arg(Key(row))
            .arg(double(board::kCorrectionLimit))
            .arg(value);
    case board::ParameterError::BaudRate: {
        QStringList rates;
        for (const int rate : board::kBaudRates)
            rates << QString::number(rate);
        return QStringLiteral("%1 takes one of %2, not %3")
            .arg(Key(row), rates.join(QStringLiteral(", ")), value);
    }
    case board::ParameterError::RegisterRange:
        // With a factor of 10, for example, 7000 would need 70000 in the register, above 65535,
        // the most that 16 bits can hold.
        return value + QStringLiteral(" does not fit the 16-bit register of ") + Key(row) +
               QStringLiteral(" (which holds the value times ") + QString::number(double(row.factor)) +
               QLatin1Char(')');
    case board::ParameterError::None:
        break;
    }
    return QString();
}

// Accepts whole numbers only: spaces around 9600 are dropped, but 9600.0 already fails in toInt,
// before the table is searched.
bool IsLineSpeed(const QString& value)
{
    bool ok = false;
    const int rate = value.trimmed().toInt(&ok);
    return ok && std::find(board::kBaudRates.begin(), board::kBaudRates.end(), rate) != board::kBaudRates.end();
}

// Explains a value that could be encoded but would be shown by the board as something else, by
// giving the raw number and the text it would read back as.
QString OutOfShownRange(int k, const QString& value, std::uint16_t raw, const board::ParameterReadBack& back)
{
    const board::ShownRange range = board::ParameterShownRange(k);
    QString text = Key(board::Parameter(k)) + QStringLiteral(" holds ") + range.low + QStringLiteral(" to ") +
                   range.high + QStringLiteral(": ") + value + QStringLiteral(" would go out as ") +
                   QString::number(raw) + QStringLiteral(" and read back as ") + back.shown;
    // The raw number printed above is then 65535, which alone would not tell the user why it
    // cannot stand for a value.
    if (raw == board::kNoValue)
        text += QStringLiteral(" (0xFFFF is the board's \"no value\")");
    return text;
}

} // namespace

std::optional<int> SetCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("set"), QStringLiteral("KEY VALUE"),
        QStringLiteral("Writes one parameter with the window's checks, scaling and rounding "
                       "(\"设置\"), then reads back the register where the board shows it and "
                       "prints the value now on the board. Exits 1 when it differs from what "
                       "was written. A value the checks refuse is not sent (exit 2)."));
    command.addOption({QStringLiteral("list"),
                       QStringLiteral("List the parameters, one a line: key, name, register, unit.")});
    if (const auto done = command.parse(arguments))
        return *done;
    const QStringList positional = command.positional();
    // Handled before the arguments are counted, since --list stands alone; it needs no port and
    // finishes here.
    if (command.parser().isSet(QStringLiteral("list"))) {
        if (!positional.isEmpty())
            return command.usageError(QStringLiteral("--list takes no key or value"));
        Console::out(ListOfRows());
        return kExitOk;
    }
    if (positional.size() != 2)
        return command.usageError(QStringLiteral("set takes a KEY and a VALUE (set --list shows the keys)"));

    const QString key = positional[0];
    const QString value = positional[1];
    const auto k = board::ParameterByKey(key);
    if (!k) {
        // Tells a key that exists but can only be read from one that is unknown.
        if (board::PositionByKey(key))
            return command.usageError(
                QStringLiteral("%1 is a reading, not a parameter (set --list shows the keys)").arg(key));
        return command.usageError(
            QStringLiteral("unknown parameter \"%1\" (set --list shows the keys)").arg(key));
    }
    // The board's line speed from the command line: only a rate it can answer at afterwards.
    if (*k == board::kLineSpeedRow && !IsLineSpeed(value))
        return command.usageError(Refusal(*k, value, board::ParameterError::BaudRate) +
                                  QStringLiteral("; nothing was sent"));
    const board::EncodedParameter encoded = board::EncodeParameter(*k, value);
    if (encoded.error != board::ParameterError::None)
        return command.usageError(Refusal(*k, value, encoded.error) + QStringLiteral("; nothing was sent"));
    // What the board would show afterwards, through the same map the read-back uses.
    const board::ParameterReadBack back = board::ReadBackOf(*k, value, encoded.value);
    // Other is refused because the board would not show the value that was asked for; Rounded is
    // let through with a note, which run prints before the write.
    if (back.kind == board::ReadBack::Other)
        return command.usageError(OutOfShownRange(*k, value, encoded.value, back) +
                                  QStringLiteral("; nothing was sent"));
    // With a factor of 10, for example, 1.26 falls between the whole numbers 12 and 13, which
    // stand for 1.2 and 1.3.
    if (back.kind == board::ReadBack::Rounded)
        options.note = QStringLiteral("the register holds ") +
                       QString::number(double(board::Parameter(*k).factor), 'g', 6) +
                       QStringLiteral(" times the value as a whole number: the board will hold ") + back.shown +
                       QStringLiteral(" for ") + value;
    options.line = command.line();
    options.key = key;
    options.value = value;
    options.row = *k;
    options.encoded = encoded.value;
    return std::nullopt;
}

int SetCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const LineOptions& line = options.line;
    const QString& key = options.key;
    const int k = options.row;
    BoardLink link(line);
    if (!BoardRequests::open(link, line.baud()))
        return kExitNoAnswer;
    const board::ParameterRow row = board::Parameter(k);
    const int shownAt = k + board::kParameterPositionOffset;
    if (!options.note.isEmpty())
        Console::note(options.note);

    const BoardAnswer written =
        link.ask(km::ParameterWriteHeader(line.station, std::uint8_t(k), options.encoded));
    if (!written.ok()) {
        Console::error(BoardRequests::failure(link, line.station, QStringLiteral("write of ") + key, written));
        // A refusal is a clear no, so it gets no hint. Any other failure leaves open whether the
        // board switched, because only its answer may have been lost.
        if (k == board::kLineSpeedRow && written.verdict.status != km::ReplyStatus::Exception)
            Console::note(link.throughConverter()
                              ? QStringLiteral("  the board may have taken the new rate all the same: set the "
                                               "converter's serial side to ") +
                                    QString::number(options.encoded) + QStringLiteral(" baud and try a read")
                              : QStringLiteral("  the board may have taken the new rate all the same: km7420t-cli "
                                               "scan finds the rate it answers at"));
        return kExitNoAnswer;
    }
    // Through a converter the line's rate is the converter's serial side, which no option here sets.
    if (k == board::kLineSpeedRow && link.throughConverter())
        Console::note(QStringLiteral("the board now answers at ") + QString::number(options.encoded) +
                      QStringLiteral(" baud: the converter's serial side must run at it too; confirming through "
                                     "the converter"));
    // A new line speed: the board answers at it from now on, and the read-back is asked there.
    else if (k == board::kLineSpeedRow && int(options.encoded) != line.baud()) {
        Console::note(QStringLiteral("the board now answers at ") + QString::number(options.encoded) +
                      QStringLiteral(" baud (give --baud ") + QString::number(options.encoded) +
                      QStringLiteral(" from now on); confirming there"));
        // The link has to move before the read-back, since the board no longer listens at the old
        // rate. A failure here ends the command with the write already done and unconfirmed.
        if (!BoardRequests::open(link, options.encoded))
            return kExitNoAnswer;
    }

    // The board shows parameter k again in register k + 5.
    const BoardAnswer readBack =
        link.ask(km::MeasurementReadHeader(line.station, 0x03, std::uint8_t(shownAt), 1));
    // The board has acknowledged the write by now, so the message says that it took it:
    // kExitNoAnswer here means unconfirmed, not unwritten.
    if (!readBack.ok()) {
        Console::error(BoardRequests::failure(link, line.station,
                                              QStringLiteral("the board took the write of ") + key +
                                                  QStringLiteral(", but the read-back of register ") +
                                                  QString::number(shownAt),
                                              readBack));
        if (k == board::kLineSpeedRow && link.throughConverter())
            Console::note(QStringLiteral("  the converter's serial side must run at ") +
                          QString::number(options.encoded) + QStringLiteral(" baud to reach the board now"));
        return kExitNoAnswer;
    }
    const int raw = readBack.registerAt(0);
    const QString unit = QString::fromUtf8(row.shownAt.unit);
    // A parameter without a unit gets no trailing space.
    const QString now =
        board::DecodeRegister(shownAt, raw) + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    Console::out(QStringLiteral("%1 %2\n").arg(key, now));
    // Raw register values are compared, not the decoded texts. For the message both are decoded
    // through the same register, so the value shown and the value written share one scale.
    if (raw != options.encoded) {
        Console::error(
            QStringLiteral("the board shows %1 = %2 (register %3 holds %4), not the %5 written (%6)")
                .arg(key, board::DecodeRegister(shownAt, raw))
                .arg(shownAt)
                .arg(raw)
                .arg(board::DecodeRegister(shownAt, options.encoded))
                .arg(options.encoded));
        return kExitNoAnswer;
    }
    return kExitOk;
}
