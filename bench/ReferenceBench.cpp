/*
 * Sets programs beside their references for a number of rounds and prints a table of medians,
 * ratios and goals. After checking that the references can be run, each round measures polling
 * CPU, reply latency, one-shot reads and starts, one after the other. The parts of a round put
 * their values into one shared Figures under short string keys, and the table looks up the same
 * keys at the end, so both places must spell them alike. A measurement that failed travels as NAN
 * and is dropped, leaving a gap instead of a wrong number. A part that returns false makes the
 * whole result false, but the later parts and rounds still run.
 */
#include "ReferenceBench.h"

#include "BenchBoard.h"
#include "ChildTool.h"

#include "Pty.h"
#include "SimBoard.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; RunOnce hands it on so that a child gets the
// bench's own environment.
extern char** environ;

#ifndef KM_REF_DIR
#define KM_REF_DIR ""
#endif

namespace {

constexpr int kBaud = 38400;

// KM_REF_DIR has to be a string literal, since it is joined to "/" at compile time.
QString Ref(const char* name) { return QStringLiteral(KM_REF_DIR "/") + QString::fromLatin1(name); }

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2; {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5. The values must hold no NAN, which would break the ordering std::sort relies
// on.
double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A paced km7420t-sim at 38400 baud behind a link of its own.
struct PacedSim {
    // Declared before process and so destroyed after it: the directory with the link outlives the
    // ChildTool.
    QTemporaryDir dir;
    ChildTool process;
    QString link;

    // Polls for the symbolic link for up to 1000 x 10 ms, about 10 s, since spawning returns
    // before the simulator has made its line.
    bool start()
    {
        link = dir.path() + QStringLiteral("/line");
        if (!process.spawn({SimBoard::program(), QString(), QString(), QString(), QString(), QString(),
                            {QStringLiteral("--link"), link, QStringLiteral("--baud"), QString::number(kBaud)}}))
            return false;
        for (int i = 0; i < 1000; ++i) {
            if (QFileInfo(link).isSymLink())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The device the link points to. Meaningful only once start() has returned true.
    QString device() const { return QFileInfo(link).symLinkTarget(); }
};

// Wall time of one run to its end, in ms; NAN when it failed.
double RunOnce(const QString& program, const QStringList& arguments)
{
    // Owns the text that argv points into. Every string must be in place before the first pointer
    // is taken, as a later push_back could move them.
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams are discarded, so a terminal's speed does not count in the time and the
    // output does not mix with the table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so creating and loading the process is part of the
    // figure.
    const std::int64_t t0 = NowNs();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; on an error there is no child to wait for.
    if (rc != 0)
        return NAN;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::int64_t t1 = NowNs();
    // A run killed by a signal or ending with another status gives NAN, so a quick failure cannot
    // pass for a fast run. 250,000,000 ns becomes 250 ms.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? double(t1 - t0) / 1e6 : NAN;
}

struct Figures {
    std::map<std::string, std::vector<double>> values; // per figure: one value a round
    // Skips NAN, so a key may hold fewer values than there were rounds, or not exist at all.
    void add(const std::string& key, double v)
    {
        if (!std::isnan(v))
            values[key].push_back(v);
    }
    // Looks up with find, as operator[] would insert the key and cannot be used in a const method.
    // An unknown key gives NAN.
    double median(const std::string& key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? NAN : Median(it->second);
    }
    // The values in round order, parted by blanks, at three significant digits: 0.9123 and 1.05
    // give "0.912 1.05".
    std::string all(const std::string& key) const
    {
        std::string text;
        const auto it = values.find(key);
        if (it != values.end())
            for (double v : it->second) {
                char one[32];
                std::snprintf(one, sizeof one, "%s%.3g", text.empty() ? "" : " ", v);
                text += one;
            }
        return text;
    }
};

// The window (with the live trend closed, and a second one with it open) and `km7420t-cli watch` polling
// at 1 s, each beside its reference, the five at once, each on a paced simulator of its own. CPU seconds
// a minute (all threads, from the scheduler's run time).
bool PollingRound(const ReferenceSettings& s, Figures& f)
{
    // By index: 0 window, 1 Qt poller, 2 watch, 3 libmodbus loop, 4 window with the trend.
    PacedSim sims[5];
    for (PacedSim& sim : sims)
        if (!sim.start())
            return false;
    PortLinkFolder links; // COM1 of the window
    if (!links.link(1, sims[0].device()))
        return false;
    ChildTool window, poller, watch, loop, trend;
    const QString log = QDir::tempPath() + QStringLiteral("/km-reference-bench.log");
    if (!window.spawn({s.tool, s.probe, QStringLiteral("1000"), log, sims[0].device(), QString::number(kBaud), {}}) ||
        !poller.spawn({Ref("km-ref-qt-poller"), QString(), QString(), log, QString(), QString(),
                       {sims[1].device(), QString::number(kBaud), QStringLiteral("1000")}}) ||
        !watch.spawn({s.cli, QString(), QString(), QString(), QString(), QString(),
                      {QStringLiteral("watch"), QStringLiteral("--port"), sims[2].device(), QStringLiteral("--baud"),
                       QString::number(kBaud), QStringLiteral("--interval"), QStringLiteral("1s")}}) ||
        !loop.spawn({Ref("km-ref-modbus-loop"), QString(), QString(), QString(), QString(), QString(),
                     {sims[3].device(), QString::number(kBaud)}}))
        return false;
    // The window's start (and the press of "循环") is over before the measured minute begins.
    const std::int64_t until = NowNs() + 20'000'000'000;
    // polling stays 0 until a stamp read by waitFor sets it, so the loop has to keep calling
    // waitFor. It gives up after 20 s.
    while (window.polling == 0 && NowNs() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window.waitFor(-1, true, true, 1); // reads the probe's stamps (no line to watch here)
    }
    if (window.polling == 0)
        return false;
    // Beside it, a second window polls the fifth simulator with the live trend open: COM1 names that
    // simulator once the first window holds its own line.
    if (!links.link(1, sims[4].device()) ||
        !trend.spawn({s.tool, s.probe, QStringLiteral("1000"), log, sims[4].device(), QString::number(kBaud), {},
                      true}))
        return false;
    // The deadline is 40 s after the first wait began, which leaves this window 20 s or more if
    // the first one used up its whole share.
    while (trend.polling == 0 && NowNs() < until + 20'000'000'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        trend.waitFor(-1, true, true, 1);
    }
    if (trend.polling == 0)
        return false;
    // One and a half polling periods, to let the second window's start die down before the first
    // reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Same order as keys below; the two are matched by index alone.
    ChildTool* all[] = {&window, &poller, &watch, &loop, &trend};
    constexpr int kChildren = int(std::size(all));
    std::int64_t before[kChildren], after[kChildren];
    for (int i = 0; i < kChildren; ++i)
        before[i] = all[i]->runNs();
    const std::int64_t t0 = NowNs();
    std::this_thread::sleep_for(std::chrono::seconds(s.cpuSeconds));
    for (int i = 0; i < kChildren; ++i)
        after[i] = all[i]->runNs();
    // Divides by the time that really passed, not by cpuSeconds, as a sleep may run long.
    const double minutes = double(NowNs() - t0) / 60e9;
    const char* keys[] = {"window", "poller", "watch", "loop", "trend"};
    // A negative reading on either side leaves the figure out for this round. 0.45 s of run time
    // over 30 s is 0.45 / 0.5 = 0.9 s/min.
    for (int i = 0; i < kChildren; ++i)
        if (before[i] >= 0 && after[i] >= 0)
            f.add(keys[i], double(after[i] - before[i]) / 1e9 / minutes);
    return true;
}

// Runs the reference to its end, for at most ten minutes, and reads p50 and p99 from its one line
// of output. Both are NAN when it fails or prints anything but two fields.
std::pair<double, double> RefOneWay(int reads)
{
    const std::pair<double, double> unknown{NAN, NAN};
    QProcess p;
    p.start(Ref("km-ref-modbus-oneway"), {QString::number(reads)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return unknown;
    // Trimmed first, so the line's end does not stick to the second number.
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    return parts.size() == 2 ? std::pair{parts[0].toDouble(), parts[1].toDouble()} : unknown;
}

// One-shot reads at 38400 baud on one paced simulator, the command and the reference taking turns.
bool OneShotRound(const ReferenceSettings& s, Figures& f)
{
    PacedSim sim;
    if (!sim.start())
        return false;
    const QString device = sim.device();
    std::vector<double> cli, ref;
    // RunOnce waits for its child to exit, so the two programs never hold the line at the same
    // time.
    for (int i = 0; i < s.runs; ++i) {
        cli.push_back(RunOnce(s.cli, {QStringLiteral("read"), QStringLiteral("--port"), device,
                                      QStringLiteral("--baud"), QString::number(kBaud)}));
        ref.push_back(RunOnce(Ref("km-ref-modbus-once"), {device, QString::number(kBaud)}));
    }
    // Works on a copy and tests with isnan, since NAN does not compare equal even to itself and
    // std::remove would not find it.
    const auto known = [](std::vector<double> v) {
        v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
        return v;
    };
    f.add("read", Median(known(cli)));
    f.add("once", Median(known(ref)));
    // One failed run in 15 still gives a median of the other 14, but the round reports false.
    return known(cli).size() == cli.size() && known(ref).size() == ref.size();
}

// Spawn -> window painted with its port open at 9600, the tool (COM1) and the plain window taking turns.
bool StartRound(const ReferenceSettings& s, Figures& f)
{
    std::vector<double> tool, ref;
    // One pass more than runs: 15 runs make 16 starts of each program, the first left out.
    for (int i = 0; i <= s.runs; ++i) {
        for (const bool ours : {true, false}) {
            // A new pseudo-terminal and link for each start, so no state of the port carries over
            // from the previous program.
            PtyPair pty;
            PortLinkFolder links;
            if (!pty.isValid() || !links.link(1, pty.slavePath()))
                return false;
            ChildTool child;
            const QStringList args = ours ? QStringList() : QStringList{pty.slavePath()};
            // The reference gets its device as an argument, while the tool goes through the COM1
            // link. The time runs to the later of shown and com1Open, because the two may come in
            // either order: painted at 180 ms and open at 210 ms counts as 210.
            if (!child.spawn({ours ? s.tool : Ref("km-ref-qt-start"), s.probe, QString(), QString(), pty.slavePath(),
                              QString(), args}) ||
                !child.waitFor(pty.masterFd(), true, false, 20000))
                return false;
            // The first start of each pays for cold caches: not counted.
            if (i > 0)
                (ours ? tool : ref).push_back(double(std::max(child.shown, child.com1Open) - child.started) / 1e6);
            child.terminate();
        }
    }
    f.add("start", Median(tool));
    f.add("qtstart", Median(ref));
    return true;
}

} // namespace

bool RunAgainstReferences(const ReferenceSettings& s)
{
    // Checked before anything is measured, so a missing reference does not show up only after
    // minutes of polling.
    for (const char* name : {"km-ref-qt-poller", "km-ref-modbus-loop", "km-ref-modbus-once", "km-ref-qt-start",
                             "km-ref-modbus-oneway"})
        if (!QFileInfo(Ref(name)).isExecutable()) {
            std::fprintf(stderr, "reference program %s not built\n", qPrintable(Ref(name)));
            return false;
        }
    Figures f;
    bool ok = true;
    for (int round = 1; round <= s.rounds; ++round) {
        std::fprintf(stderr, "# (r) round %d of %d: polling at 1 s for %d s (window, window with the trend open, "
                             "Qt poller, cli watch, libmodbus loop at once) ...\n", round, s.rounds, s.cpuSeconds);
        // The call stands left of &&; the other way round, an earlier failure would skip the
        // measurement.
        ok = PollingRound(s, f) && ok;
        std::fprintf(stderr, "# (r) round %d: reply -> grid, %d reads each ...\n", round, s.reads);
        // Must be set by the caller: an empty std::function throws when called.
        const auto [p50, p99] = s.windowLatency(s.reads);
        f.add("grid50", p50);
        f.add("grid99", p99);
        const auto [r50, r99] = RefOneWay(s.reads);
        f.add("way50", r50);
        f.add("way99", r99);
        std::fprintf(stderr, "# (r) round %d: %d one-shot reads and %d starts each ...\n", round, s.runs, s.runs);
        ok = OneShotRound(s, f) && ok;
        ok = StartRound(s, f) && ok;
    }

    struct Line {
        const char* figure;
        const char* ours;
        const char* reference;
        const char* referenceName;
        const char* unit;
        double goal;       // ratio (or, for the grid, ms) that meets the issue
        bool goalIsMs;
    };
    // The second and third fields are keys of Figures. Both windows are compared with the same
    // poller, and a NAN goal leaves the goal cell empty.
    const Line lines[] = {
        {"window polling at 1 s, CPU", "window", "poller", "minimal Qt poller", "s/min", 1.2, false},
        {"the same with the live trend open, CPU", "trend", "poller", "minimal Qt poller", "s/min", 1.5, false},
        {"window reply -> grid, p50", "grid50", "way50", "libmodbus one way on a pty", "ms", 0.3, true},
        {"window reply -> grid, p99", "grid99", "way99", "libmodbus one way on a pty", "ms", NAN, false},
        {"km7420t-cli watch --interval 1s, CPU", "watch", "loop", "libmodbus read in a 1 s loop", "s/min", 1.5, false},
        {"one-shot km7420t-cli read at 38400, wall", "read", "once", "one-shot libmodbus read", "ms", 1.3, false},
        {"start -> window shown with COM1 open", "start", "qtstart", "QMainWindow, 10 widgets, QSerialPort", "ms", 1.3,
         false},
    };
    struct Row {
        std::string cells[5];
    };
    std::vector<Row> rows{{{"figure", "km7420t", "reference", "ratio", "goal"}}};
    for (const Line& l : lines) {
        const double ours = f.median(l.ours), ref = f.median(l.reference);
        // A missing figure makes this NAN, which is printed as such and fails the comparison with
        // the goal, so the row says MISSED.
        const double ratio = ours / ref;
        char a[96], b[128], r[16], goal[32] = "";
        std::snprintf(a, sizeof a, "%.3f %s [%s]", ours, l.unit, f.all(l.ours).c_str());
        std::snprintf(b, sizeof b, "%s %.3f [%s]", l.referenceName, ref, f.all(l.reference).c_str());
        std::snprintf(r, sizeof r, "%.2f", ratio);
        // A goal in ms judges our median alone: 0.25 ms meets 0.3 whatever the reference took. The
        // others judge the ratio: 0.9 against 0.8 is 1.125 and meets 1.2.
        if (!std::isnan(l.goal))
            std::snprintf(goal, sizeof goal, "<= %.1f%s %s", l.goal, l.goalIsMs ? " ms" : "",
                          (l.goalIsMs ? ours <= l.goal : ratio <= l.goal) ? "met" : "MISSED");
        rows.push_back({{l.figure, a, b, r, goal}});
    }
    // Widths count bytes, as printf's padding does, so the columns line up as long as the cells
    // are plain ASCII.
    std::size_t width[5] = {};
    for (const Row& row : rows)
        for (int c = 0; c < 5; ++c)
            width[c] = std::max(width[c], row.cells[c].size());
    std::printf("\nmedians of %d rounds (each round's values in brackets)\n", s.rounds);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < 5; ++c)
            std::printf("| %-*s ", int(width[c]), rows[i].cells[c].c_str());
        std::printf("|\n");
        if (i == 0) {
            // Two dashes more than the width, for the blank on either side of a cell: "figure"
            // alone would take 8.
            for (int c = 0; c < 5; ++c)
                std::printf("|%s", std::string(width[c] + 2, '-').c_str());
            std::printf("|\n");
        }
    }
    // Progress goes to stderr and the table to stdout, which may be buffered when it is not a
    // terminal; this pushes the table out before returning.
    std::fflush(stdout);
    return ok;
}
