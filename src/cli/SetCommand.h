#pragma once

#include <QStringList>

// km7420t-cli set KEY VALUE: one parameter write with the window's checks, then the value read back
// from where the board shows it; set --list: the parameter rows.
class SetCommand
{
public:
    static int run(const QStringList& arguments);
};
