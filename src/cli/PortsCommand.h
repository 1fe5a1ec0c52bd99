#pragma once

#include <QStringList>

// km7420t-cli ports: the serial devices and COM names of this machine, what each names, whether another
// program holds it and whether this user may open it. Nothing is opened and nothing is sent.
class PortsCommand
{
public:
    static int run(const QStringList& arguments);
};
