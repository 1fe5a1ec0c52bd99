#pragma once

#include "cli/lineuse/LineOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// km7420t-cli set KEY VALUE: one parameter write with the window's checks, then the value read back
// from where the board shows it; set --list: the parameter rows.
class SetCommand
{
public:
    struct Options {
        LineOptions line;
        QString key;
        QString value;             // as typed
        int row = 0;               // the parameter row of the key
        std::uint16_t encoded = 0; // the register value the checks and the scaling made of it
        QString note;              // what the board will hold, when the value was rounded to fit
    };
    // Reads the command line into `options` without touching the line. Returns an exit status when the
    // command is over already (0 after --help or --list, 2 after a usage error or a refused value, with
    // its message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
