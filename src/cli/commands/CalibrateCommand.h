#pragma once

#include <QStringList>

// km7420t-cli calibrate --reference temperature=23.10,humidity=45.0 [--samples N]: the calibration
// (procedures/Calibration.h) of the board at --station.
class CalibrateCommand
{
public:
    static int run(const QStringList& arguments);
};
