#pragma once

#include <QStringList>

// km7420t-cli scan: finds the boards on a line whose baud rate or address nobody remembers.
class ScanCommand
{
public:
    static int run(const QStringList& arguments);
};
