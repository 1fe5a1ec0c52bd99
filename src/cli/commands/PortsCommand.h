#pragma once

#include <QStringList>

// km7420t-cli ports: the serial devices and COM names of this machine, what each names, whether another
// program holds it and whether this user may open it. Nothing is sent; Linux opens only a device another
// program has open already (to ask for its exclusive mode), Windows opens each COM port for a moment,
// the only way it tells that another program holds one.
class PortsCommand
{
public:
    static int run(const QStringList& arguments);
};
