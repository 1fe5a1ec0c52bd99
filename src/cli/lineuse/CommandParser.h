#pragma once

#include "cli/lineuse/LineOptions.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One subcommand's command line: its description, --help, the shared line options and its own.
class CommandParser
{
public:
    // `noStation`: the command finds or is told its stations otherwise and takes no --station; the
    // reason, said when one is given anyway.
    CommandParser(const QString& command, const QString& syntax, const QString& description,
                  LineOptions::Bauds bauds = LineOptions::Bauds::One, const QString& noStation = QString());

    QCommandLineParser& parser() { return m_parser; }
    void addOption(const QCommandLineOption& option)
    {
        if (option.valueName().isEmpty())
            m_flags << option.names();
        m_parser.addOption(option);
    }
    // The command reads several boards on one line: --station takes a list ("1,2,7") and ranges ("1-4").
    void takeStationList() { m_line.stationList = true; }
    // `option` does nothing without `other`: given alone it is refused, with `why` when given.
    void needs(const QString& option, const QString& other, const QString& why = QString());

    // Parses `arguments` (the program's, with the command word at 1). Returns an exit status when the
    // command is over already (0 after --help, 2 after a usage error, with its message), nothing when it
    // should run. No option is ever dropped without a word: one the command does not take, one that takes
    // a value given twice, one that does nothing without another are usage errors.
    std::optional<int> parse(const QStringList& arguments);

    // The positional arguments after the command word.
    QStringList positional() const;
    LineOptions& line() { return m_line; }

    // Prints the usage error and returns 2.
    int usageError(const QString& message) const { return usageError(m_command, message); }
    // The same for a command whose line was read already (a file it cannot write, found as it starts).
    static int usageError(const QString& command, const QString& message);

private:
    QString m_command;
    QCommandLineParser m_parser;
    LineOptions m_line;
    LineOptions::Bauds m_bauds;
    QStringList m_flags; // the command's options that take no value
    QString m_noStation;
    struct Need {
        QString option;
        QString other;
        QString why;
    };
    std::vector<Need> m_needs;
};
