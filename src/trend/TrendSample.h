#pragma once

#include <QDateTime>
#include <QString>

#include <array>

// One poll of the board as the trend keeps it: when it was sent, how it ended, and the three measurements
// when it was answered. Plain Qt Core data: the command line's watch builds and logs these without the
// drawing.
struct TrendSample {
    static constexpr int kSeries = 3; // temperature, humidity and CO2: positions 0, 1 and 2

    QDateTime time;
    int station = 0;     // the board polled, when the watch reads several; 0 with one
    QString status;      // "ok", "timeout", "bad-crc", ...
    bool echoed = false; // the adapter returned the request before the answer
    std::array<double, kSeries> values{};

    bool ok() const { return status == QLatin1String("ok"); }
};
