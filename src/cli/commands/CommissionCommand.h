#pragma once

#include <QStringList>

// km7420t-cli commission PLAN.csv --report DIR: sets up the boards of a plan one after the other (each
// found at its station, its parameters written with read-back, calibrated against the plan's
// references, given its new address last), with a report of every board in DIR and DIR/summary.csv.
class CommissionCommand
{
public:
    static int run(const QStringList& arguments);
};
