#pragma once

#include "cli/lineuse/LineOptions.h"
#include "cli/procedures/Calibration.h"

#include <QString>

// A commissioning run: the boards of a plan one after the other (each found at its station, its
// parameters written with read-back, calibrated against the plan's references, given its new address
// last), with a report of every board in the report folder and its summary.csv.
namespace Commissioning
{

struct Batch {
    LineOptions line;
    QString planPath;
    QString reportDir;
    bool yes = false;
    bool keepGoing = false;
    int samples = Calibration::kDefaultSamples;
};

// Reads the plan, makes the folder, and commissions every board not done before; the exit status.
int Run(const Batch& batch);

} // namespace Commissioning
