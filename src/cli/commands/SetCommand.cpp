/*
 * Turns a key and a typed value into one register write, or prints the table of parameters that
 * can be written. parse does the checking and encoding before any port is opened and leaves the
 * outcome in Options; run then opens the line, hands the encoded value to ParameterWrite and
 * prints what was read back. An exit status from parse ends run at once, so a refused value is not
 * sent.
 */
#include "cli/commands/SetCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/procedures/ParameterWrite.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

#include <algorithm>

namespace {

QString Key(const board::ParameterRow& row)
{
    return QString::fromUtf8(row.shownAt.key);
}

// Walks the rows by index, and that index is also the low byte of the register number, so a row
// left out does not shift the numbers after it.
QString ListOfRows()
{
    QString out;
    for (int k = 0; k < board::kParameterRows; ++k) {
        const board::ParameterRow row = board::Parameter(k);
        // A reading the board measures has a parameter row, and nothing writes it.
        if (row.shownAt.meaning == board::Meaning::Measured)
            continue;
        // Four hex digits, padded with zeros: row 10 ends in 0A. Only these digits are put in
        // upper case below; the 0x stays as written.
        const QString reg =
            QStringLiteral("%1").arg((km::kParameterRegisterHigh << 8) | k, 4, 16, QLatin1Char('0'));
        // All four texts go in with one arg call, so a percent sign in a name or unit is not taken
        // for a marker.
        out += QStringLiteral("%1\t%2\t0x%3\t%4\n")
                   .arg(Key(row), QString::fromUtf8(row.shownAt.name), reg.toUpper(),
                        QString::fromUtf8(row.shownAt.unit));
    }
    return out;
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
    // A key may name a position that is no parameter; it gets its own explanation instead of the
    // unknown-key message.
    if (!k) {
        if (const auto position = board::PositionByKey(key))
            return command.usageError(ParameterWrite::NotAParameter(*position));
        return command.usageError(
            QStringLiteral("unknown parameter \"%1\" (set --list shows the keys)").arg(key));
    }
    const ParameterWrite::Checked checked = ParameterWrite::Check(*k, value);
    if (!checked.ok)
        return command.usageError(checked.refusal + QStringLiteral("; nothing was sent"));
    // Filled only after every check has passed, so the options are complete whenever nullopt is
    // returned.
    options.note = checked.note;
    options.line = command.line();
    options.key = key;
    options.value = value;
    options.row = *k;
    options.encoded = checked.encoded;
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
    if (!FailureText::OpenOrSay(link, line.baud()))
        return kExitNoAnswer;
    const board::ParameterRow row = board::Parameter(k);
    // Said before the write, so the rounding is known even when the write then fails.
    if (!options.note.isEmpty())
        Console::note(options.note);

    const ParameterWrite::Result result = ParameterWrite::Write(link, line.station(), k, options.encoded);
    // Comes before the test of result.ok, so a value read back is shown even when the command goes
    // on to report a failure.
    if (result.raw >= 0) {
        const QString unit = QString::fromUtf8(row.shownAt.unit);
        Console::out(QStringLiteral("%1 %2\n").arg(
            key, result.shown + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit)));
    }
    for (const QString& note : result.notes)
        Console::note(note);
    if (!result.ok) {
        Console::error(result.failure);
        if (!result.hint.isEmpty())
            Console::note(result.hint);
        return kExitNoAnswer;
    }
    return kExitOk;
}
