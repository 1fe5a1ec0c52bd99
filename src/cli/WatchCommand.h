#pragma once

#include <QStringList>

// km7420t-cli watch: polls the board at an interval, with a live line, a CSV log, a summary and a trend
// picture.
class WatchCommand
{
public:
    static int run(const QStringList& arguments);
};
