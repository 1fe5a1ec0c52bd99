#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/LineOptions.h"
#include "cli/output/Reading.h"
#include "cli/output/WatchLog.h"
#include "cli/output/WatchSummary.h"
#include "cli/system/StopSignal.h"
#include "trend/TrendSample.h"

#include <QSize>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

// What a watch is asked to do: the line, the schedule and the outputs.
struct WatchPlan {
    LineOptions line;
    std::chrono::milliseconds interval{1000};
    std::optional<std::chrono::milliseconds> duration; // above 0 when given
    long long count = 0;                               // 0: no limit
    QString csvPath;                                   // empty: no log
    WatchLog::Mode csvMode = WatchLog::Mode::New;      // an existing log only with --append/--overwrite
    bool jsonl = false;                                // --format jsonl: one JSON object a poll
    QString plotPath;                                  // empty: none; else a .png, its folder writable
    QSize plotSize;
};

// The watch's run: its schedule, the port that may go away and come back, and its outputs.
class WatchRun
{
public:
    explicit WatchRun(const WatchPlan& options)
        : m_options(options), m_link(options.line), m_several(options.line.stations.size() > 1)
    {
        // A stop sends no further attempt of a request that went unanswered.
        m_link.setStop(&m_stop);
    }

    int run();

private:
    // One poll: every station in turn, the port opened again first when it had gone away. False when
    // the log cannot take a row.
    bool poll();
    bool pollStation(std::uint8_t station, bool mayOpen);
    TrendSample ask(std::uint8_t station, bool mayOpen, std::optional<Reading>& reading);
    void tellPort(bool available, bool roundStart);
    bool readEarlierRows();
    void take(const TrendSample& sample);
    bool reopen();
    void finish();
    QString caption() const;

    const WatchPlan& m_options;
    BoardLink m_link;
    const bool m_several; // more than one station: each sample names its station
    WatchLog m_log;
    StopSignal m_stop;
    WatchSummary m_summary;                  // every poll of every board
    std::map<int, WatchSummary> m_byStation; // several boards: each its own
    long long m_rounds = 0;                  // rounds, each polling every station once
    int m_runReplies = 0;                    // answered polls of this run (the summary may hold a log's earlier ones)
    std::vector<TrendSample> m_samples;
    bool m_portGone = false;
    long long m_pollsWithoutPort = 0;
    long long m_roundsWithoutPort = 0;
    bool m_writeFailed = false;
    bool m_fasterThanWire = false; // the line was learnt to answer sooner than a wire could
    BoardAnswer m_latest; // the latest of the late answers, for the hint at the end
    // A USB adapter given by its kernel name (ttyUSBn, ttyACMn) that a /dev/serial/by-id link names: once
    // lost, it is opened again through that link, since a replugged adapter often comes back as the next
    // number.
    QString m_stableName;
    QString m_lostName; // the port as it was named when it went away, until it is open again
    QString m_openName; // what the port named when it was last open: a failed reopen names less ("COM1")
};
