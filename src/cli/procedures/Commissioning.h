#pragma once

#include "cli/lineuse/LineOptions.h"
#include "cli/procedures/Calibration.h"

#include <QString>
#include <QStringList>

// A commissioning run: the boards of a plan one after the other (each found at its station, its
// parameters written with read-back, calibrated against the plan's references, given its new address
// last), with a report of every board in the report folder, its summary.csv and its journal.csv. A stop
// asked from outside (Ctrl-C, SIGTERM, SIGHUP) finishes the step in progress and ends the batch there;
// a rerun goes on from the journal.
namespace Commissioning
{

struct Batch {
    LineOptions line;
    QString planPath;
    QString reportDir;
    bool yes = false;
    bool keepGoing = false;
    int samples = Calibration::kDefaultSamples;
    QStringList redo; // labels of boards done before to do again
};

// Reads the plan, makes the folder, and commissions every board not done before; the exit status (the
// stop's own, 130, 143 or 129, when a stop cut the batch short).
int Run(const Batch& batch);

} // namespace Commissioning
