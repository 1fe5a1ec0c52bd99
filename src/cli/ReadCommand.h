#pragma once

#include <QStringList>

// km7420t-cli read: one read of the 19 registers, printed as a table, CSV or JSON.
class ReadCommand
{
public:
    static int run(const QStringList& arguments);
};
