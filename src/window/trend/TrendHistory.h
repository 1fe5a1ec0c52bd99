#pragma once

#include "board/BoardMap.h"
#include "trend/TrendSample.h"
#include "window/MeasurementNotice.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// What the live trend keeps of the main window's readings: one sample a measurement read the grid took
// a reply from, left stale, or lost its line on, with the registers of each reply as the grid showed
// them. Bounded: the oldest are dropped first. Kept by the main window, so that closing the trend
// window loses nothing and opening it again shows the history so far.
class TrendHistory : public QObject
{
    Q_OBJECT

public:
    // At least a day at the window's 1 s polling: 25 hours. 136 bytes a read (a TrendSample of 96 and
    // the registers' 40; the status words are shared), so 0.49 MB an hour and 12.2 MB when full.
    static constexpr std::size_t kCapacity = 90000;

    // The line and the board a read was asked of. A change of any starts a new series.
    struct Line {
        int port = 0; // COM number
        int baud = 0;
        int station = 0;
        bool operator==(const Line& other) const
        {
            return port == other.port && baud == other.baud && station == other.station;
        }
    };

    // The wall clock gives the samples' times (labels and the log), the monotonic clock their place on
    // the axis; a test gives clocks of its own.
    struct Clocks {
        std::function<QDateTime()> wall;
        std::function<qint64()> steadyMs;
    };

    explicit TrendHistory(QObject* parent = nullptr, std::size_t capacity = kCapacity);
    void setClocks(Clocks clocks) { m_clocks = std::move(clocks); }
    const Clocks& clocks() const { return m_clocks; }

    // A notice of the reply handler, for a read asked of `line`.
    void take(const MeasurementNotice& notice, const Line& line);

    const std::vector<TrendSample>& samples() const { return m_samples; }
    // The value grid's texts of sample i's reply, by position ("25.34", "45.00", "612", ...); none for a
    // read that was not answered.
    QStringList texts(std::size_t i) const;
    // The grid's text of position k in the newest sample of [0, end) whose reply held it; empty when none.
    QString latestText(int k, std::size_t end) const;
    // The series and the line each was read on, for the marks on the axis.
    const std::map<int, Line>& series() const { return m_series; }
    static QString lineName(const Line& line);

    // The samples as the command line's watch logs them (--csv), with a station column when they come
    // from more than one board. Written whole or not at all: an existing file stays as it was on any
    // failure, whose reason is in `error`.
    bool saveCsv(const QString& path, QString& error) const;

signals:
    // A sample was kept (and the oldest perhaps dropped).
    void changed();

private:
    // The registers of one reply, as the grid took them: at most the grid's 19 positions.
    struct Registers {
        std::array<std::uint16_t, board::kPositions> raw{};
        std::uint8_t count = 0;
    };
    const QString& word(const QString& status);

    std::size_t m_capacity;
    Clocks m_clocks;
    QElapsedTimer m_steady;
    std::vector<TrendSample> m_samples;
    std::vector<Registers> m_registers;
    std::map<int, Line> m_series;
    Line m_line;
    int m_seriesCount = 0;
    QHash<QString, QString> m_words; // one copy of each status word for the whole history
};
