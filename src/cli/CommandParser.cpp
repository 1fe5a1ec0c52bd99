/*
 * Sets up the options a subcommand shares with the others and reads the arguments against them.
 * The constructor declares the command and the line options; parse() then fills m_line and returns
 * an exit status when the command should end, or nothing when it should go on. positional() has
 * meaning only after parse().
 */
#include "cli/CommandParser.h"

#include "board/Numbers.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"

CommandParser::CommandParser(const QString& command, const QString& syntax, const QString& description,
                             LineOptions::Bauds bauds)
    : m_command(command), m_bauds(bauds)
{
    m_parser.setApplicationDescription(description);
    // Otherwise Qt would read "-port" as the bundled short options p, o, r and t.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addPositionalArgument(command,
                                   syntax.isEmpty()
                                       ? QStringLiteral("The command.")
                                       : QStringLiteral("The command and its arguments: %1.").arg(syntax),
                                   syntax.isEmpty() ? command : command + QLatin1Char(' ') + syntax);
    m_parser.addHelpOption();
    LineOptions::addTo(m_parser, bauds);
}

namespace {

// A negative number after the command ("set temperature-offset -1.5") is a value, not an option: it goes
// after "--", behind the other arguments. No option takes a negative value, so one given as an option's
// value still ends as a usage error.
QStringList ProtectNegativeNumbers(const QStringList& arguments)
{
    // With a "--" already given, a second one would itself become a positional argument.
    if (arguments.contains(QStringLiteral("--")))
        return arguments;
    QStringList before, values;
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && (a[1].isDigit() || a[1] == QLatin1Char('.')) &&
            Numbers::IsNumeric(a)) {
            values << a;
        } else {
            before << a;
        }
    }
    if (values.isEmpty())
        return arguments;
    // "set temperature-offset -1.5 --port COM3" becomes "set temperature-offset --port COM3 --
    // -1.5"; the values keep their order among themselves.
    return before + QStringList{QStringLiteral("--")} + values;
}

} // namespace

std::optional<int> CommandParser::parse(const QStringList& arguments)
{
    if (!m_parser.parse(ProtectNegativeNumbers(arguments)))
        return usageError(m_parser.errorText());
    // Help is answered before the line options are checked, so a bad --baud beside it does not
    // matter; an unknown option has already failed above.
    if (m_parser.isSet(QStringLiteral("help"))) {
        Console::out(m_parser.helpText());
        return kExitOk;
    }
    QString error;
    if (!m_line.read(m_parser, m_bauds, error))
        return usageError(error);
    return std::nullopt;
}

QStringList CommandParser::positional() const
{
    // The first positional argument is the command's own name.
    return m_parser.positionalArguments().mid(1);
}

int CommandParser::usageError(const QString& command, const QString& message)
{
    // Filling both places in one arg() call leaves a "%1" inside the message untouched.
    Console::error(QStringLiteral("%1: %2\n(see km7420t-cli %1 --help)").arg(command, message));
    return kExitUsage;
}
