#pragma once

#include <QStringList>

// km7420t-cli address: the station-250 query; address --set N: the change, confirmed by a read at the
// new address.
class AddressCommand
{
public:
    static int run(const QStringList& arguments);
};
