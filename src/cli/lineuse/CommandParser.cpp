#include "cli/lineuse/CommandParser.h"

#include "board/Numbers.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

CommandParser::CommandParser(const QString& command, const QString& syntax, const QString& description,
                             LineOptions::Bauds bauds, const QString& noStation)
    : m_command(command), m_bauds(bauds), m_noStation(noStation)
{
    m_line.stationTaken = noStation.isEmpty();
    m_parser.setApplicationDescription(description);
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addPositionalArgument(command,
                                   syntax.isEmpty()
                                       ? QStringLiteral("The command.")
                                       : QStringLiteral("The command and its arguments: %1.").arg(syntax),
                                   syntax.isEmpty() ? command : command + QLatin1Char(' ') + syntax);
    m_parser.addHelpOption();
    LineOptions::addTo(m_parser, bauds, m_line.stationTaken);
}

void CommandParser::needs(const QString& option, const QString& other, const QString& why)
{
    m_needs.push_back({option, other, why});
}

namespace {

bool IsNegativeNumber(const QString& a)
{
    return a.startsWith(QLatin1Char('-')) && a.size() > 1 && (a[1].isDigit() || a[1] == QLatin1Char('.')) &&
           Numbers::IsNumeric(a);
}

// A negative number after the command ("set temperature-offset -1.5") is a value, not an option: it goes
// after "--", behind the other arguments. One right after an option that takes a value ("--retries -1")
// is that option's value, so the option's own check refuses it with its own message.
QStringList ProtectNegativeNumbers(const QStringList& arguments, const QStringList& flags)
{
    if (arguments.contains(QStringLiteral("--")))
        return arguments;
    QStringList before, values;
    for (const QString& a : arguments) {
        if (!IsNegativeNumber(a)) {
            before << a;
            continue;
        }
        const QString previous = before.isEmpty() ? QString() : before.last();
        const QString name = previous.mid(previous.startsWith(QLatin1String("--")) ? 2 : 1);
        if (previous.size() > 1 && previous.startsWith(QLatin1Char('-')) && !previous.contains(QLatin1Char('=')) &&
            !IsNegativeNumber(previous) && !flags.contains(name))
            before.last() += QLatin1Char('=') + a;
        else
            values << a;
    }
    if (values.isEmpty())
        return before;
    return before + QStringList{QStringLiteral("--")} + values;
}

// Any form of help anywhere before "--", whatever else the line holds: help is printed and nothing is
// sent, even when the rest of the line would have run the command or been a usage error.
bool AsksForHelp(const QStringList& arguments)
{
    for (const QString& a : arguments.mid(1)) {
        if (a == QLatin1String("--"))
            return false;
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("-h") || name == QLatin1String("--help") || name == QLatin1String("-help") ||
            name == QLatin1String("-?") || name == QLatin1String("--help-all") ||
            name == QLatin1String("-help-all"))
            return true;
    }
    return false;
}

} // namespace

std::optional<int> CommandParser::parse(const QStringList& arguments)
{
    if (AsksForHelp(arguments)) {
        Console::out(m_parser.helpText());
        return kExitOk;
    }
    if (!m_parser.parse(ProtectNegativeNumbers(arguments, m_flags))) {
        if (!m_noStation.isEmpty() && m_parser.unknownOptionNames().contains(QStringLiteral("station")))
            return usageError(QStringLiteral("--station is not an option of ") + m_command + QStringLiteral(": ") +
                              m_noStation);
        return usageError(m_parser.errorText());
    }
    // An option given twice would run with one of its values, the other dropped without a word.
    for (const QString& name : m_parser.optionNames()) {
        const QStringList values = m_parser.values(name);
        if (m_flags.contains(name) || values.size() < 2)
            continue;
        QStringList quoted;
        for (const QString& value : values)
            quoted << QLatin1Char('"') + value + QLatin1Char('"');
        // Built by concatenation: the values are the user's and may hold a "%1" of their own.
        return usageError(QStringLiteral("--") + name + QStringLiteral(" is given ") +
                          (values.size() == 2 ? QStringLiteral("twice")
                                              : QString::number(values.size()) + QStringLiteral(" times")) +
                          QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
                          QStringLiteral("): give it once"));
    }
    for (const Need& need : m_needs)
        if (m_parser.isSet(need.option) && !m_parser.isSet(need.other))
            return usageError(
                QStringLiteral("--") + need.option + QStringLiteral(" does nothing without --") + need.other +
                (need.why.isEmpty() ? QString() : QStringLiteral(" (") + need.why + QLatin1Char(')')));
    QString error;
    if (!m_line.read(m_parser, m_bauds, error))
        return usageError(error);
    return std::nullopt;
}

QStringList CommandParser::positional() const
{
    return m_parser.positionalArguments().mid(1);
}

int CommandParser::usageError(const QString& command, const QString& message)
{
    Console::error(QStringLiteral("%1: %2\n(see km7420t-cli %1 --help)").arg(command, message));
    return kExitUsage;
}
