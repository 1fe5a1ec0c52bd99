#pragma once

#include <QStringList>

// km7420t-cli <command> [options]: picks the subcommand, or prints the overview.
class CommandLine
{
public:
    static int run(const QStringList& arguments);
    // True when the command will draw a picture, which needs the GUI side of Qt (offscreen).
    static bool drawsPicture(int argc, char** argv);
};
