#pragma once

#include "cli/lineuse/LineOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// km7420t-cli read: one read of the 19 registers, printed as a table, CSV or JSON.
class ReadCommand
{
public:
    struct Options {
        LineOptions line;
        QString format; // table, csv or json
    };
    // Reads the command line into `options` without touching the line. Returns an exit status when the
    // command is over already (0 after --help, 2 after a usage error, with its message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
