#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// One poll of the board as the trend keeps it: when it was sent, how it ended, and the three measurements
// when it was answered. Plain Qt Core data: the command line's watch builds and logs these without the
// drawing.
struct TrendSample {
    static constexpr int kSeries = 3; // temperature, humidity and CO2: positions 0, 1 and 2

    QDateTime time;
    int station = 0;     // the board polled, when the watch reads several; 0 with one
    QString status;      // "ok", "timeout", "bad-crc", ...
    bool echoed = false; // the adapter returned the request before the answer
    // A value that is not a number (NaN) is one the reply did not hold: a gap in that panel alone.
    std::array<double, kSeries> values{};
    // The window's monotonic clock, in milliseconds: where the sample sits on the time axis, so that a
    // step of the PC's clock never tangles it. Without it (a watch, a log read back) the wall clock places
    // the sample.
    std::optional<qint64> steadyMs;
    // A change of port, baud rate or station starts a new series: no line joins two of them.
    int series = 0;

    bool ok() const { return status == QLatin1String("ok"); }
    qint64 axisMs() const { return steadyMs ? *steadyMs : time.toMSecsSinceEpoch(); }
};

// The status of a poll made while the port was gone.
inline const QString& NoPortStatus()
{
    static const QString word = QStringLiteral("no-port");
    return word;
}
