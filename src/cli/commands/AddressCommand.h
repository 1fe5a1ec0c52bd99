#pragma once

#include "board/BoardMap.h"
#include "cli/lineuse/LineOptions.h"

#include <QStringList>

#include <optional>

// km7420t-cli address: the station-250 query; address --set N: the change, confirmed by a read at the
// new address.
class AddressCommand
{
public:
    struct Options {
        LineOptions line;
        std::optional<board::AddressChange> change; // with --set: from --station to the new address
        bool force = false;                         // --force: no check that the new address is free
    };
    // Reads the command line into `options` without touching the line. Returns an exit status when the
    // command is over already (0 after --help, 2 after a usage error or a refused address, with its
    // message).
    static std::optional<int> parse(const QStringList& arguments, Options& options);

    static int run(const QStringList& arguments);
};
