// The tool's read path, measured: reply-to-grid latency and polling in this process (the real window and
// serial component on a pseudo-terminal, a libmodbus board on the other end), then CPU time, peak memory
// and start-up time of the real km7420t-tool binary in a child process, and last the window polling the
// board simulator paced at the line's speed, set against a libmodbus master on the same line. Prints
// one table. Part (r) then sets the window and the command line beside minimal programs doing the same
// job (ReferenceBench.h) and prints a second table.
//
// Usage: km-readpath-bench [--quick] [--reads N] [--poll-seconds S] [--cpu-seconds S] [--starts N]
//                          [--sim-seconds S] [--parts abcdefr] [--rounds N] [--ref-seconds S] [--ref-runs N]
//                          [--tool PATH] [--probe PATH] [--cli PATH]
#include "BenchBoard.h"
#include "ChildTool.h"
#include "PacedSimBench.h"
#include "ReferenceBench.h"
#include "ToolOnSim.h"

#include "Pty.h"
#include "board/BoardMap.h"
#include "line/LineComm.h"
#include "window/ReplyHandler.h"
#include "window/ui/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KM_TOOL_EXECUTABLE
// Build-time default for --tool, which overrides it; the two macros below do the same for --probe
// and --cli.
#define KM_TOOL_EXECUTABLE ""
#endif
#ifndef KM_BENCH_PROBE
#define KM_BENCH_PROBE ""
#endif
#ifndef KM_CLI_EXECUTABLE
#define KM_CLI_EXECUTABLE ""
#endif

namespace {

// ---------------------------------------------------------------------------------------------- settings

struct Settings {
    // (a): single reads in each latency run; also handed to (r).
    int reads = 1000;
    // (b): length of the polling run at 50 ms.
    int pollSeconds = 60;
    // (c) and (d): length of the measured stretch with the real binary, after it has settled.
    int cpuSeconds = 60;
    // (d) and (e): counted starts with the probe. One uncounted start precedes them, and as many
    // starts without the probe follow.
    int starts = 20;
    // (f): length of each phase at each baud rate, so 30 means about a minute per rate and three
    // minutes for the three.
    int simSeconds = 30;
    // One letter per part. The order of the letters does not matter, since main tests for each in
    // a fixed order, and letters it does not know are ignored.
    QString parts = QStringLiteral("abcdefr");
    int rounds = 3;       // (r): rounds of the programs beside their references
    int refSeconds = 60;  // (r): each polling run
    int refRuns = 15;     // (r): one-shot reads and starts a round
    QString cli = QStringLiteral(KM_CLI_EXECUTABLE);
    QString tool = QStringLiteral(KM_TOOL_EXECUTABLE);
    QString probe = QStringLiteral(KM_BENCH_PROBE);
    bool wants(char part) const { return parts.contains(QLatin1Char(part)); }
};

// Reads the options from left to right, so a later one wins: "--quick --reads 500" makes 500
// reads, "--reads 500 --quick" makes 200. Returns false at the first unknown option, missing value
// or unusable number; the settings read up to then stay changed, and main gives up.
bool ParseArguments(const QStringList& args, Settings& s)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the option and moves i past it, so the loop does not see the
        // number as an option. Only whole numbers above 0 pass: later code divides by measured
        // durations and sizes arrays from these values.
        auto next = [&](int& into) {
            if (i + 1 >= args.size())
                return false;
            bool ok = false;
            into = args[++i].toInt(&ok);
            return ok && into > 0;
        };
        // Shortens every run but keeps the number of rounds for (r) as it is.
        if (a == QLatin1String("--quick")) {
            s.reads = 200;
            s.pollSeconds = 10;
            s.cpuSeconds = 10;
            s.starts = 5;
            s.simSeconds = 10;
            s.refSeconds = 20;
            s.refRuns = 7;
        } else if (a == QLatin1String("--rounds")) {
            if (!next(s.rounds))
                return false;
        } else if (a == QLatin1String("--ref-seconds")) {
            if (!next(s.refSeconds))
                return false;
        } else if (a == QLatin1String("--ref-runs")) {
            if (!next(s.refRuns))
                return false;
        } else if (a == QLatin1String("--reads")) {
            if (!next(s.reads))
                return false;
        } else if (a == QLatin1String("--poll-seconds")) {
            if (!next(s.pollSeconds))
                return false;
        } else if (a == QLatin1String("--cpu-seconds")) {
            if (!next(s.cpuSeconds))
                return false;
        } else if (a == QLatin1String("--starts")) {
            if (!next(s.starts))
                return false;
        } else if (a == QLatin1String("--sim-seconds")) {
            if (!next(s.simSeconds))
                return false;
        } else if (a == QLatin1String("--parts") && i + 1 < args.size()) {
            // The size test sits in the condition, so an option of this kind without a value falls
            // through to the last branch and counts as a usage error.
            s.parts = args[++i];
        } else if (a == QLatin1String("--tool") && i + 1 < args.size()) {
            s.tool = args[++i];
        } else if (a == QLatin1String("--probe") && i + 1 < args.size()) {
            s.probe = args[++i];
        } else if (a == QLatin1String("--cli") && i + 1 < args.size()) {
            s.cli = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

// ----------------------------------------------------------------------------------------------- figures

struct Stats {
    // Kept in the order added; percentile() sorts a copy. With no values the figures are NaN,
    // which the limit and compare rows turn into "n/a".
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    bool empty() const { return values.empty(); }
    std::size_t size() const { return values.size(); }
    // Nearest-rank percentile.
    double percentile(double p) const
    {
        if (values.empty())
            return NAN;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        // Five values at p90 give ceil(4.5) = 5, so index 4, the largest. The median of four
        // values has rank 2: the lower of the middle two, not their average. Rank 0 comes from p =
        // 0 and is raised to the smallest value.
        const std::size_t rank = std::size_t(std::ceil(p / 100.0 * double(v.size())));
        return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
    }
    double median() const { return percentile(50); }
    double max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
    double mean() const
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.empty() ? NAN : sum / double(values.size());
    }
    double min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
};

struct Row {
    std::string figure;
    std::string measured;
    std::string target;
    std::string ratio;
    std::string verdict;
};

// Filled by the parts in the order they run and printed once by PrintTable(), before part (r)
// starts.
std::vector<Row> g_rows;

// fmt must use exactly one double and write a literal percent sign as %%. Text beyond 63
// characters is cut. Figures with several numbers are therefore joined from several calls.
std::string Format(const char* fmt, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// A row with one of the targets: ratio is measured / limit, below 1 meets it.
void AddLimitRow(const std::string& figure, double value, const char* fmt, const std::string& unit, double limit,
                 const std::string& target)
{
    // NaN means nothing was measured. It has to be caught first, because NaN < limit is false and
    // would read as "MISSED". The comparison is strict: 0.25 against a limit of 0.5 gives ratio
    // 0.500 and "met", while exactly 0.5 misses.
    const bool known = !std::isnan(value);
    g_rows.push_back({figure, known ? Format(fmt, value) + " " + unit : "n/a", target,
                      known ? Format("%.3f", value / limit) : "", known ? (value < limit ? "met" : "MISSED") : "?"});
}

// A row set against a target it is not the figure of: ratio, and the verdict in brackets.
void AddCompareRow(const std::string& figure, double value, const char* fmt, const std::string& unit, double limit,
                   const std::string& against)
{
    // The brackets mark a comparison for information, so that nobody counts it as a target met or
    // missed.
    const bool known = !std::isnan(value);
    g_rows.push_back({figure, known ? Format(fmt, value) + " " + unit : "n/a", against,
                      known ? Format("%.3f", value / limit) : "", known ? (value < limit ? "(under)" : "(over)") : ""});
}

void AddInfoRow(const std::string& figure, const std::string& measured) { g_rows.push_back({figure, measured, "", "", ""}); }

void PrintTable()
{
    // The starting widths are the lengths of the header words, so a column never gets narrower
    // than its title. The verdict column is fixed at 7, enough for "verdict" and "(under)".
    std::size_t w[4] = {6, 8, 6, 5};
    for (const Row& r : g_rows) {
        w[0] = std::max(w[0], r.figure.size());
        w[1] = std::max(w[1], r.measured.size());
        w[2] = std::max(w[2], r.target.size());
        w[3] = std::max(w[3], r.ratio.size());
    }
    auto line = [&](const Row& r) {
        std::printf("| %-*s | %*s | %-*s | %*s | %-7s |\n", int(w[0]), r.figure.c_str(), int(w[1]), r.measured.c_str(),
                    int(w[2]), r.target.c_str(), int(w[3]), r.ratio.c_str(), r.verdict.c_str());
    };
    line({"figure", "measured", "target", "ratio", "verdict"});
    // Each dash run is two longer than its column, for the spaces that the rows put on either side
    // of the text.
    std::printf("|%s|%s|%s|%s|---------|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 2, '-').c_str(),
                std::string(w[2] + 2, '-').c_str(), std::string(w[3] + 2, '-').c_str());
    for (const Row& r : g_rows)
        line(r);
    // A redirected stdout is buffered in blocks; flushing brings the table out before the long
    // runs of part (r).
    std::fflush(stdout);
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Notes go to stderr, so that stdout carries the table alone and can be redirected to a file.
    std::fputs("# ", stderr);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    va_end(args);
}

double LoadAverage()
{
    double load[1] = {NAN};
    // getloadavg returns how many averages it filled in, or -1, so any result but 1 means there is
    // no figure.
    return getloadavg(load, 1) == 1 ? load[0] : NAN;
}

double ThreadCpuSeconds()
{
    // Counts the calling thread alone, which leaves the board's thread out. Two readings can be
    // subtracted only if both were taken on the same thread.
    rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// ------------------------------------------------------------------------------------- the tool in-process

// Delivers events as QApplication does and tells, after each outermost event, whether the watched grid
// cell was painted during it: the moment the frame carrying the new values has been drawn and flushed.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // Compared by address only and never dereferenced. It must be cleared when the window it
    // belongs to goes, or a later object at that address could match.
    QObject* watchedCell = nullptr;
    std::function<void()> afterCellPainted;
    // Set by the reader: the next read-readiness of a descriptor (the port's) is stamped in portWoke.
    bool stampPortWake = false;
    // Steady-clock time of that dispatch, or 0 while none has been seen; the reader resets it
    // before each read.
    std::int64_t portWoke = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The flag drops at the first hit, so when a reply arrives in pieces the stamp stays with
        // the first wake-up.
        if (stampPortWake && event->type() == QEvent::SockAct) {
            auto* notifier = qobject_cast<QSocketNotifier*>(receiver);
            if (notifier != nullptr && notifier->type() == QSocketNotifier::Read) {
                portWoke = NowNs();
                stampPortWake = false;
            }
        }
        if (receiver == watchedCell && event->type() == QEvent::Paint)
            m_cellPainted = true;
        // Qt paints a widget from inside the handling of another event, so the cell's paint
        // arrives nested. The frame is complete only when the outermost event returns, which is
        // when the depth is back at 0. An event loop started from within a handler would keep the
        // depth above 0 and hold the callback back.
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0 && m_cellPainted) {
            // Cleared before the callback, so that events the callback itself delivers do not
            // report the same paint twice.
            m_cellPainted = false;
            if (afterCellPainted)
                afterCellPainted();
        }
        return result;
    }

private:
    int m_depth = 0;
    bool m_cellPainted = false;
};

// The whole window on its real serial component, COM1 linked to a pseudo-terminal whose other end is the
// bench board. Messages are recorded, not shown (none is expected).
struct ToolInProcess {
    // The order of the members matters, since they are destroyed in reverse. The window holds a
    // reference to comm and its callback appends to messages, so both are declared before it; the
    // board works on the master descriptor of pty, which therefore comes first.
    PtyPair pty;
    PortLinkFolder links;
    std::unique_ptr<BenchBoard> board;
    LineComm comm;
    QList<UserMessage> messages;
    std::unique_ptr<frmMain> window;

    explicit ToolInProcess(int capacity)
    {
        board = std::make_unique<BenchBoard>(pty.masterFd(), 1, capacity);
        window = std::make_unique<frmMain>(comm, [this](const UserMessage& m) { messages << m; });
    }
    ~ToolInProcess()
    {
        // The board's thread has to end while the descriptor is still open. The window goes next,
        // with comm and messages still alive.
        board->stop();
        window.reset();
    }

    bool start()
    {
        // The link and the answering board have to be in place before Load(), because COM1 is
        // expected to be open when it returns.
        if (!pty.isValid() || !links.isValid() || !links.link(1, pty.slavePath()) || !board->start())
            return false;
        window->Load();
        window->show();
        // Waiting until the window is exposed matters for the paint figures: a window that is not
        // exposed is not painted.
        return comm.PortOpen() && QTest::qWaitForWindowExposed(window.get());
    }

    Controls& ui() { return window->controls(); }
    // The name must be the object name of a button in the window. findChild returns null for any
    // other, and the result is used directly.
    void click(const char* name) { window->findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }
    // Which answer the grid shows: register 18 carries the request's number.
    int shownAnswer() { return ui().txtValue[18]->text().toInt(); }
    bool gridShows(int n)
    {
        // The expected texts are computed again from n, so a grid left from an earlier answer or
        // mixed from two is noticed: register 0 carries 37 in answer 1 and 74 in answer 2.
        for (int k = 0; k < 19; ++k)
            if (ui().txtValue[std::size_t(k)]->text() != board::DecodeRegister(k, BenchBoard::Register(n, k)))
                return false;
        return true;
    }
};

std::int64_t WaitForStamp(const std::function<std::int64_t()>& read)
{
    // The board's thread notes the stamp just after its write returned; the tool can get there first.
    std::int64_t v;
    // Returns only once the stamp is there, so it may be used only for a request the board has
    // answered and whose number is within its capacity.
    while ((v = read()) == 0)
        std::this_thread::yield();
    return v;
}

struct LatencyResult {
    Stats handled;      // reply written -> reply handler done (grid holds the values)
    Stats painted;      // reply written -> frame with the new grid painted
    Stats woke;         // reply written -> the event loop dispatching the port's readiness
    Stats inTool;       // that dispatch -> reply handler done: reading the port, decoding, filling the grid
    Stats writeCall;    // duration of the board's write, the uncertainty of the start stamp
    int overlapped = 0; // replies that were complete before the send handler had returned
    int wrong = 0;      // grid not showing exactly the answer's values
    int missing = 0;    // no reply, or no frame showing it, within the watchdog time
    int messages = 0;
};

// Runs one read at a time on the GUI thread. nextRead clicks the button, the OnComm handler takes
// the times once the grid is filled, and the paint callback stops the watchdog and schedules the
// next read. If the reply or the frame does not come, the watchdog counts the read as missing and
// moves on instead. Only the board's stamps come from another thread.
LatencyResult MeasureLatency(BenchApplication& app, int reads, int replyDelayUs)
{
    LatencyResult r;
    // The 16 spare slots keep every request within the stamped range, which WaitForStamp() depends
    // on.
    ToolInProcess tool(reads + 16);
    tool.board->setReplyDelayUs(replyDelayUs);
    if (!tool.start()) {
        Note("latency: the tool did not open COM1 on the pseudo-terminal");
        // Counting all reads as missing shows the failed start in the table, where the timing
        // figures have no samples.
        r.missing = reads;
        return r;
    }

    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    int sent = 0;
    int awaiting = 0;          // answer number the grid should show next
    std::int64_t sendReturned = 0;
    bool awaitingPaint = false;

    std::function<void()> nextRead = [&] {
        // The grid is compared here, between two reads, so that the comparison does not add to a
        // measured time. There is nothing to compare before the first read or after a timeout,
        // when awaiting is 0.
        if (awaiting > 0 && !tool.gridShows(awaiting))
            ++r.wrong;
        // Tested after the comparison above, so nextRead runs once more than there are reads and
        // the last answer is checked too.
        if (sent == reads) {
            loop.quit();
            return;
        }
        ++sent;
        // Taken from the board's own count rather than from sent, so a click that put no request
        // on the line does not shift the numbers that follow. It has to be read before the click,
        // as the board counts on its own thread.
        awaiting = tool.board->requests() + 1;
        app.portWoke = 0;
        tool.click("comDoOnce");
        sendReturned = NowNs();
        // Armed after the click has returned, so that socket events delivered while the request is
        // being sent are not mistaken for the reply.
        app.stampPortWake = true;
        // One limit of 2 s covers both the reply and the frame that shows it; the timer starts
        // afresh with each read.
        watchdog.start(2000);
    };

    // Connected after the window's own connection, so it runs right after the reply handler returned.
    QObject::connect(&tool.comm, &SerialComponent::OnComm, &loop, [&] {
        // Taken before anything else, to keep the checks below out of the figure.
        const std::int64_t done = NowNs();
        if (tool.shownAnswer() != awaiting)
            return; // not the answer this read waits for (handled by the watchdog)
        const std::int64_t written = WaitForStamp([&] { return tool.board->replyWritten(awaiting); });
        // Nanoseconds to milliseconds. A value can be slightly negative: the board's thread stamps
        // after its write has returned, and by then the tool may already have handled the reply.
        r.handled.add(double(done - written) / 1e6);
        r.writeCall.add(double(written - tool.board->replyStarted(awaiting)) / 1e6);
        // Without a stamped wake-up the split is left out, so woke and inTool may hold fewer
        // samples than handled.
        if (app.portWoke != 0) {
            r.woke.add(double(app.portWoke - written) / 1e6);
            r.inTool.add(double(done - app.portWoke) / 1e6);
        }
        // The whole reply was written while the click was still being handled, so part of the
        // measured time is the rest of the send and not the handling of the reply.
        if (written < sendReturned)
            ++r.overlapped;
        // From here on a painted cell counts. Paints before this point show the old grid or a
        // cleared one and are passed over.
        awaitingPaint = true;
    });
    app.watchedCell = tool.ui().txtValue[18];
    app.afterCellPainted = [&] {
        if (!awaitingPaint)
            return;
        const std::int64_t done = NowNs();
        awaitingPaint = false;
        watchdog.stop();
        r.painted.add(double(done - tool.board->replyWritten(awaiting)) / 1e6);
        // Going through the timer lets notify() return first, so that the next click does not run
        // inside the callback of this paint.
        QTimer::singleShot(1, &loop, nextRead); // a short rest, then the next "单次"
    };
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        ++r.missing;
        awaitingPaint = false;
        // 0 tells nextRead that no answer is there to be checked. If the missing answer arrives
        // late, its number differs from the one awaited by then and the OnComm handler ignores it.
        awaiting = 0;
        nextRead();
    });

    // Gives the window 50 ms for its first events before the first read is timed.
    QTimer::singleShot(50, &loop, nextRead);
    loop.exec();
    // The application object outlives this function, while the callback refers to its local
    // variables and the cell belongs to a window about to be destroyed.
    app.watchedCell = nullptr;
    app.afterCellPainted = nullptr;
    app.stampPortWake = false;
    r.messages = int(tool.messages.size());
    return r;
}

struct PollingResult {
    int requests = 0;      // requests the board received
    int reads = 0;         // reads the tool started (loop count advanced)
    int displayed = 0;     // distinct answers that reached the grid
    int outOfOrder = 0;    // an answer shown after a later one
    int wrong = 0;         // grid not holding exactly the answer's values
    int messages = 0;
    Stats intervals;       // ms between consecutive requests on the line
    double cpuPerMinute = NAN; // GUI thread, seconds per minute of polling
};

// Lets the window poll by itself and compares what the board received with what reached the grid.
// Register 18 numbers the answers, so lost, repeated and late ones can be told apart.
PollingResult MeasurePolling(int seconds, int intervalMs)
{
    PollingResult r;
    // Room for twice the expected requests and some to spare: 60 s at 50 ms gives 1200 * 2 + 64 =
    // 2464.
    const int capacity = seconds * 1000 / intervalMs * 2 + 64;
    ToolInProcess tool(capacity);
    if (!tool.start()) {
        Note("polling: the tool did not open COM1 on the pseudo-terminal");
        return r;
    }
    int lastShown = 0;
    QObject::connect(&tool.comm, &SerialComponent::OnComm, tool.window.get(), [&] {
        const int n = tool.shownAnswer();
        // The signal can come without a new answer in the grid; the same number again is not
        // counted twice. Answers count from 1, so the starting value 0 matches none of them.
        if (n == lastShown)
            return;
        if (n < lastShown) {
            // lastShown stays at the higher number, so displayed counts each answer at most once.
            ++r.outOfOrder;
            return;
        }
        lastShown = n;
        ++r.displayed;
        if (!tool.gridShows(n))
            ++r.wrong;
    });

    // Entered before the click that starts polling, so that the first interval already has the
    // wanted length.
    tool.ui().txtTimerSet->setText(QString::number(intervalMs));
    const double cpuBefore = ThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    tool.click("cmdOneM");
    RunEventLoopFor(seconds * 1000);
    tool.click("cmdStopOnce");
    // CPU time and clock are read before the wait below, which would otherwise add idle time and
    // lower the figure per minute.
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    // The last request's answer may still be on its way.
    QTest::qWait(300);

    r.requests = tool.board->requests();
    r.reads = tool.ui().lblCounter->text().toInt() - 1;
    r.messages = int(tool.messages.size());
    // An interval needs two stamps, so the first one belongs to request 2. Requests beyond the
    // capacity have no stamp and would give nonsense differences.
    for (int n = 2; n <= std::min(r.requests, capacity); ++n)
        r.intervals.add(double(tool.board->requestTime(n) - tool.board->requestTime(n - 1)) / 1e6);
    // Scaled to one minute: 0.5 s of CPU in a 10 s run gives 3 s per minute.
    r.cpuPerMinute = cpu * 60.0 / elapsed;
    return r;
}

// ------------------------------------------------------------------------------------- the real binary

struct CpuResult {
    // NaN stays when the run fails or the thread times cannot be read, and the table then shows
    // "n/a".
    double perMinute = NAN;  // from the threads' run time in nanoseconds
    double statPerMinute = NAN; // from utime + stime in clock ticks, ended threads included
    int threadsBefore = 0, threadsAfter = 0;
    double user = NAN, system = NAN;
    double startupCpu = NAN; // CPU used up to the press of "循环"
    int requests = 0;
    double seconds = 0;
    long hwmKb = -1;
    long rssKb = -1;
};

QString LogFile() { return QDir::tempPath() + QStringLiteral("/km-readpath-bench-tool.log"); }

// Starts the real binary with the probe pressing the polling button, lets it settle and compares
// the counters in /proc at both ends of a quiet stretch. This process sleeps meanwhile; the board
// answers on its own thread.
CpuResult MeasureRealToolPolling(const Settings& s)
{
    CpuResult r;
    PtyPair pty;
    PortLinkFolder links;
    // At one request a second, twice the seconds plus 64 is ample: 60 s gives 184 slots.
    BenchBoard board(pty.masterFd(), 1, s.cpuSeconds * 2 + 64);
    if (!pty.isValid() || !links.link(1, pty.slavePath()) || !board.start())
        return r;
    ChildTool tool;
    // The values fill ChildTool::Options by position: executable, probe, poll interval, log file,
    // device. Most of its fields are strings, so a change of their order there would still compile
    // and mix them up here.
    if (!tool.spawn({s.tool, s.probe, QStringLiteral("1000"), LogFile(), pty.slavePath()}) ||
        !tool.waitFor(pty.masterFd(), true, true, 20000)) {
        Note("cpu: the tool did not come up polling (see %s)", qPrintable(LogFile()));
        return r;
    }
    // Let the first tick's work and any lazy set-up settle before the window of measurement opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Every figure below is a difference from this point, which takes the cost of starting up out
    // of the result.
    const ChildTool::Cpu before = tool.cpu();
    const std::int64_t runBefore = tool.runNs(&r.threadsBefore);
    const int requestsBefore = board.requests();
    const std::int64_t t0 = NowNs();
    r.startupCpu = before.total();
    std::this_thread::sleep_for(std::chrono::seconds(s.cpuSeconds));
    const ChildTool::Cpu after = tool.cpu();
    const std::int64_t runAfter = tool.runNs(&r.threadsAfter);
    const std::int64_t t1 = NowNs();
    r.seconds = double(t1 - t0) / 1e9;
    r.requests = board.requests() - requestsBefore;
    // utime and stime advance in clock ticks, so over a short run they are coarser than the
    // nanosecond figure. In return they keep the time of threads that have ended.
    r.user = (after.userSeconds - before.userSeconds) * 60.0 / r.seconds;
    r.system = (after.systemSeconds - before.systemSeconds) * 60.0 / r.seconds;
    r.statPerMinute = r.user + r.system;
    // A negative value means the thread times were not readable at that end; perMinute then stays
    // NaN.
    if (runBefore >= 0 && runAfter >= 0)
        r.perMinute = double(runAfter - runBefore) / 1e9 * 60.0 / r.seconds;
    // Read before terminate(), since the /proc entry goes with the process.
    r.hwmKb = tool.statusKb("VmHWM");
    r.rssKb = tool.statusKb("VmRSS");
    // The tool ends first and the board after it, so the tool is never left polling a silent line.
    tool.terminate();
    board.stop();
    return r;
}

struct StartupResult {
    Stats ready;    // spawn -> window painted with COM1 open
    Stats app;      // spawn -> QCoreApplication constructed
    Stats com1;     // spawn -> COM1 open at 9600
    Stats shown;    // spawn -> first frame painted
    Stats hwmKb;    // peak RSS once the window is up
    Stats bareCom1; // without the probe: spawn -> COM1 open
    double cold = NAN;
    int failures = 0;
};

// Measures two series of starts: with the probe, which reports the moments inside the program, and
// without it, where only the change of the line's speed can be seen. Comparing the COM1 times of
// both shows what the probe adds.
StartupResult MeasureStartup(const Settings& s)
{
    StartupResult r;
    // One start before the counted ones: the first can pay for cold caches (fonts, libraries).
    for (int i = 0; i <= s.starts; ++i) {
        // Each start gets a new pseudo-terminal, because waitFor() recognises the open by the line
        // being at 9600 baud and a line used before would already be there. The child is declared
        // last and so ends before its line is taken away.
        PtyPair pty;
        PortLinkFolder links;
        BenchBoard board(pty.masterFd(), 1, 16);
        if (!pty.isValid() || !links.link(1, pty.slavePath()) || !board.start()) {
            ++r.failures;
            continue;
        }
        ChildTool tool;
        // The empty poll interval leaves the polling button alone; the wait ends with the first
        // frame painted and COM1 open.
        if (!tool.spawn({s.tool, s.probe, QString(), LogFile(), pty.slavePath()}) || !tool.waitFor(pty.masterFd(), true, false, 20000)) {
            ++r.failures;
            continue;
        }
        // Ready means both have happened, so the later one counts: first frame at 280 ms and COM1
        // at 210 ms give 280 ms.
        const double ready = double(std::max(tool.shown, tool.com1Open) - tool.started) / 1e6;
        if (i == 0) {
            // Kept apart from the statistics and shown in a row of its own. If this first start
            // fails, the figure stays NaN.
            r.cold = ready;
        } else {
            r.ready.add(ready);
            r.app.add(double(tool.app - tool.started) / 1e6);
            r.com1.add(double(tool.com1Open - tool.started) / 1e6);
            r.shown.add(double(tool.shown - tool.started) / 1e6);
            r.hwmKb.add(double(tool.statusKb("VmHWM")));
        }
        tool.terminate();
    }
    // The same without the probe, to show it does not change the start: only the line can be seen then.
    for (int i = 0; i < s.starts; ++i) {
        // No board is needed here: nothing is polled, and the speed is read from the terminal
        // itself.
        PtyPair pty;
        PortLinkFolder links;
        if (!pty.isValid() || !links.link(1, pty.slavePath()))
            continue;
        ChildTool tool;
        if (!tool.spawn({s.tool, QString(), QString(), LogFile(), pty.slavePath()}) || !tool.waitFor(pty.masterFd(), false, false, 20000)) {
            ++r.failures;
            continue;
        }
        r.bareCom1.add(double(tool.com1Open - tool.started) / 1e6);
        tool.terminate();
    }
    return r;
}

// ----------------------------------------------------------------------- against the paced simulator

std::string Answered(const SimLineCounts& c)
{
    // Replies sent over frames taken. Frames the simulator could not use are added in brackets
    // only if there were some.
    std::string text = std::to_string(c.answered) + " / " + std::to_string(c.taken);
    if (c.badCrc > 0 || c.garbage > 0)
        text += " (" + std::to_string(c.badCrc) + " bad CRC, " + std::to_string(c.garbage) + " garbage)";
    return text;
}

void AddPacedSimRows(int seconds)
{
    constexpr int kInterval = 50;
    // Every rate is a separate MeasurePacedSim() call with its own simulator and window, so
    // nothing carries over from one rate to the next.
    for (const int baud : {2400, 9600, 38400}) {
        Note("(f) %d baud: the window polling the paced simulator at %d ms for %d s, then libmodbus ...", baud,
             kInterval, seconds);
        const PacedSimResult p = MeasurePacedSim(baud, seconds, kInterval);
        const std::string at = "(f) " + std::to_string(baud) + " baud";
        if (!p.failure.isEmpty())
            Note("(f) %d baud: %s", baud, qPrintable(p.failure));
        // A failure in the libmodbus phase leaves started true but masterSeconds at 0, so both are
        // tested. The window's figures alone have nothing to be set against.
        if (!p.started || p.masterSeconds <= 0) {
            g_rows.push_back({at + ": paced simulator run", "n/a", "", "", "FAIL"});
            continue;
        }
        const double tool = p.toolPerSecond();
        const double master = p.masterPerSecond();
        const double ratio = master > 0 ? tool / master : NAN;
        // The window asks at most once an interval: where an exchange is shorter than that (38400 baud),
        // the interval and not the line is the limit, so the target is set against the smaller of the two.
        const double ceiling = std::min(master, 1000.0 / kInterval);
        const double attained = ceiling > 0 ? tool / ceiling : NAN;
        const bool ratioMet = !std::isnan(attained) && attained >= 0.9;
        // The test for taken > 0 keeps a phase without any traffic, where 0 equals 0, from passing
        // as fully answered.
        const bool allAnswered = p.toolLine.taken > 0 && p.toolLine.answered == p.toolLine.taken &&
                                 p.toolLine.badCrc == 0 && p.toolLine.garbage == 0;
        const bool noneBad = p.badDecoded == 0;

        AddInfoRow(at + ": window " + std::to_string(kInterval) + " ms, replies shown / s",
                   Format("%.2f /s", tool) + Format(" over %.1f s", p.toolSeconds));
        AddInfoRow(at + ":   reads sent / good replies shown / deadlines missed / messages",
                   std::to_string(p.toolRequests) + " / " + std::to_string(p.toolReplies) + " / " +
                       std::to_string(p.toolMisses) + " / " + std::to_string(p.messages));
        // Wrapped in Stats for its percentiles; the result itself carries plain vectors.
        Stats exchange, idle;
        exchange.values = p.exchange;
        idle.values = p.idle;
        AddInfoRow(at + ":   sent -> good reply shown / shown -> next sent, median (p90)",
                   Format("%.1f", exchange.median()) + Format(" (%.1f)", exchange.percentile(90)) + " / " +
                       Format("%.1f", idle.median()) + Format(" (%.1f) ms", idle.percentile(90)));
        AddInfoRow(at + ": libmodbus back to back, reads / s",
                   Format("%.2f /s", master) + " (" + std::to_string(p.masterReads) + " reads, " +
                       std::to_string(p.masterErrors) + " errors)");
        AddInfoRow(at + ":   window / libmodbus back to back", Format("%.3f", ratio));
        // Written as a row of its own because this target is a lower bound, while AddLimitRow()
        // treats smaller as better.
        g_rows.push_back({at + ": window / min(libmodbus, one read per interval)", Format("%.3f", attained),
                          ">= 0.9", Format("%.3f", attained), ratioMet ? "met" : "MISSED"});
        g_rows.push_back({at + ": simulator -> / <- while the window polled", Answered(p.toolLine), "all answered",
                          "", allAnswered ? "met" : "MISSED"});
        AddInfoRow(at + ":   simulator -> / <- while libmodbus read", Answered(p.masterLine));
        g_rows.push_back({at + ": frames decoded with a bad CRC", std::to_string(p.badDecoded), "0", "",
                          noneBad ? "met" : "MISSED"});
        // The verdict rests on the three checks above. Missed deadlines and messages are shown for
        // information and do not turn it into a failure.
        g_rows.push_back({at + ": overall", "", "", "", ratioMet && allAnswered && noneBad ? "PASS" : "FAIL"});
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt picks its platform when the application object is built, so this has to come first. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("km-readpath-bench"));

    Settings s;
    // QCoreApplication::arguments() no longer holds the options Qt has taken for itself, which
    // ParseArguments() would reject as unknown.
    if (!ParseArguments(QCoreApplication::arguments(), s)) {
        std::fprintf(stderr,
                     "usage: km-readpath-bench [--quick] [--reads N] [--poll-seconds S] [--cpu-seconds S] "
                     "[--starts N] [--sim-seconds S] [--parts abcdefr] [--rounds N] [--ref-seconds S] "
                     "[--ref-runs N] [--tool PATH] [--probe PATH] [--cli PATH]\n");
        return 2;
    }
    // Checked before anything runs, so that a missing program does not show up after minutes of
    // measuring. Parts a, b and f drive the window inside this process and need neither file.
    if ((s.wants('c') || s.wants('d') || s.wants('e') || s.wants('r')) &&
        (!QFileInfo(s.tool).isExecutable() || !QFileInfo(s.probe).isReadable())) {
        std::fprintf(stderr, "km7420t-tool (%s) or the probe (%s) not found\n", qPrintable(s.tool),
                     qPrintable(s.probe));
        return 2;
    }
    if ((s.wants('f') || s.wants('r')) && ToolOnSim::simulatorPath().isEmpty()) {
        std::fprintf(stderr, "km7420t-sim not found (parts f and r need it)\n");
        return 2;
    }
    // Each child appends to this log, so it is removed once here and then collects the output of
    // all the starts of this run.
    QFile::remove(LogFile());

    const double loadBefore = LoadAverage();
    Note("%u CPUs, load average %.2f; reads %d, polling %d s, CPU run %d s, starts %d, paced runs %d s",
         std::thread::hardware_concurrency(), loadBefore, s.reads, s.pollSeconds, s.cpuSeconds, s.starts,
         s.simSeconds);

    if (s.wants('a')) {
        Note("(a) %d single reads, board answering at once ...", s.reads);
        const LatencyResult now = MeasureLatency(app, s.reads, 0);
        AddInfoRow("(a) reply written -> grid holds values, median", Format("%.3f ms", now.handled.median()));
        AddLimitRow("(a) reply written -> grid holds values, p99", now.handled.percentile(99), "%.3f", "ms", 1.0,
                    "p99 < 1 ms");
        AddInfoRow("(a)   max / reads measured / reply in before send returned",
                   Format("%.3f ms", now.handled.max()) + " / " + std::to_string(now.handled.size()) + " / " +
                       std::to_string(now.overlapped));
        AddInfoRow("(a)   median split: until the port's event is dispatched / in the tool",
                   Format("%.3f", now.woke.median()) + " / " + Format("%.3f ms", now.inTool.median()));
        AddInfoRow("(a) reply written -> new grid painted, median", Format("%.3f ms", now.painted.median()));
        AddCompareRow("(a) reply written -> new grid painted, p99", now.painted.percentile(99), "%.3f", "ms", 1.0,
                      "vs 1 ms");
        AddInfoRow("(a)   board's write() call, median / p99",
                   Format("%.3f", now.writeCall.median()) + " / " + Format("%.3f ms", now.writeCall.percentile(99)));
        AddInfoRow("(a)   wrong grid / no reply or frame / messages",
                   std::to_string(now.wrong) + " / " + std::to_string(now.missing) + " / " + std::to_string(now.messages));

        Note("(a') %d single reads, board answering after 5 ms (the tool idle, as on a real line) ...", s.reads);
        // After 5 ms the click has long returned and the tool waits in its event loop, so the time
        // to wake up is included. In the run above the reply can arrive while the click is still
        // being handled.
        const LatencyResult idle = MeasureLatency(app, s.reads, 5000);
        AddInfoRow("(a') board answering after 5 ms: grid holds values, median", Format("%.3f ms", idle.handled.median()));
        AddCompareRow("(a') board answering after 5 ms: grid holds values, p99", idle.handled.percentile(99), "%.3f",
                      "ms", 1.0, "vs 1 ms");
        AddInfoRow("(a')  median split: until the port's event is dispatched / in the tool",
                   Format("%.3f", idle.woke.median()) + " / " + Format("%.3f ms", idle.inTool.median()));
        AddInfoRow("(a') board answering after 5 ms: painted, median", Format("%.3f ms", idle.painted.median()));
        AddCompareRow("(a') board answering after 5 ms: painted, p99", idle.painted.percentile(99), "%.3f", "ms", 1.0,
                      "vs 1 ms");
        AddInfoRow("(a')  wrong grid / no reply or frame / messages",
                   std::to_string(idle.wrong) + " / " + std::to_string(idle.missing) + " / " + std::to_string(idle.messages));
    }

    if (s.wants('b')) {
        Note("(b) polling at 50 ms for %d s ...", s.pollSeconds);
        const PollingResult p = MeasurePolling(s.pollSeconds, 50);
        const int lost = p.requests - p.displayed;
        g_rows.push_back({"(b) 50 ms polling " + std::to_string(s.pollSeconds) + " s: requests sent",
                          std::to_string(p.requests), "", "", ""});
        g_rows.push_back({"(b) replies displayed (share of requests)",
                          std::to_string(p.displayed) +
                              (p.requests > 0 ? Format(" (%.1f %%)", 100.0 * p.displayed / p.requests) : ""),
                          "every reply", "", ""});
        // The test for requests > 0 keeps a run that never started from counting as met, as 0 sent
        // and 0 displayed also leave nothing lost. A wrong or late grid fails the row as well.
        g_rows.push_back({"(b) lost (sent - displayed)", std::to_string(lost), "0", "",
                          lost == 0 && p.requests > 0 && p.wrong == 0 && p.outOfOrder == 0 ? "met" : "MISSED"});
        AddInfoRow("(b)   reads started / wrong grid / out of order / messages",
                   std::to_string(p.reads) + " / " + std::to_string(p.wrong) + " / " + std::to_string(p.outOfOrder) +
                       " / " + std::to_string(p.messages));
        AddInfoRow("(b)   request interval min / median / mean / p99 / max",
                   Format("%.1f", p.intervals.min()) + " / " + Format("%.1f", p.intervals.median()) + " / " +
                       Format("%.1f", p.intervals.mean()) + " / " + Format("%.1f", p.intervals.percentile(99)) +
                       " / " + Format("%.1f ms", p.intervals.max()));
        AddInfoRow("(b)   GUI thread CPU (in-process), per minute", Format("%.3f s", p.cpuPerMinute));
    }

    // Outside the conditions because (c) and (d) share the result of one run.
    CpuResult cpu;
    if (s.wants('c') || s.wants('d')) {
        Note("(c)(d) real km7420t-tool polling at 1000 ms for %d s ...", s.cpuSeconds);
        cpu = MeasureRealToolPolling(s);
    }
    if (s.wants('c')) {
        // The limit of 0.5 s per minute is about 0.8 % of one CPU.
        AddLimitRow("(c) CPU per minute, 1000 ms polling (real binary)", cpu.perMinute, "%.3f", "s", 0.5,
                    "< 0.5 s/min");
        AddInfoRow("(c)   from utime+stime ticks: total (user / system)",
                   Format("%.2f", cpu.statPerMinute) + " (" + Format("%.2f", cpu.user) + " / " +
                       Format("%.2f s)", cpu.system));
        AddInfoRow("(c)   window; requests answered; threads",
                   Format("%.1f s", cpu.seconds) + "; " + std::to_string(cpu.requests) + "; " +
                       std::to_string(cpu.threadsBefore) + " -> " + std::to_string(cpu.threadsAfter));
        AddInfoRow("(c)   CPU spent starting up (before polling)", Format("%.3f s", cpu.startupCpu));
    }
    if (s.wants('d')) {
        // /proc counts in kB; divided by 1024, the limit of 80 corresponds to 81920 kB.
        AddLimitRow("(d) peak RSS (VmHWM) after the polling run", double(cpu.hwmKb) / 1024.0, "%.1f", "MB", 80.0,
                    "< 80 MB");
        AddInfoRow("(d)   VmRSS at the end of the run", Format("%.1f MB", double(cpu.rssKb) / 1024.0));
    }

    // (d) needs the starts too, for the peak memory with the window just up, so asking for (d)
    // alone still runs them all.
    if (s.wants('e') || s.wants('d')) {
        Note("(e) %d starts of the real km7420t-tool (and %d without the probe) ...", s.starts + 1, s.starts);
        const StartupResult st = MeasureStartup(s);
        if (s.wants('d'))
            AddLimitRow("(d) peak RSS once the window is up, median", st.hwmKb.median() / 1024.0, "%.1f", "MB", 80.0,
                        "< 80 MB");
        if (s.wants('e')) {
            AddLimitRow("(e) start -> window shown with COM1 open, median", st.ready.median(), "%.1f", "ms", 300.0,
                        "< 300 ms");
            AddInfoRow("(e)   min / p90 / max of " + std::to_string(st.ready.size()) + " starts",
                       Format("%.1f", st.ready.min()) + " / " + Format("%.1f", st.ready.percentile(90)) + " / " +
                           Format("%.1f ms", st.ready.max()));
            AddInfoRow("(e)   median: app object / COM1 at 9600 / first frame",
                       Format("%.1f", st.app.median()) + " / " + Format("%.1f", st.com1.median()) + " / " +
                           Format("%.1f ms", st.shown.median()));
            AddInfoRow("(e)   COM1 at 9600 without the probe, median", Format("%.1f ms", st.bareCom1.median()));
            AddInfoRow("(e)   first (uncounted) start / failed starts",
                       Format("%.1f ms", st.cold) + " / " + std::to_string(st.failures));
        }
    }

    if (s.wants('f'))
        AddPacedSimRows(s.simSeconds);

    Note("load average %.2f before, %.2f after", loadBefore, LoadAverage());
    // With only part (r) asked for there are no rows, and an empty table is not printed.
    if (!g_rows.empty())
        PrintTable();

    // Stays true when (r) is not asked for, so that the exit status is then 0.
    bool referencesRan = true;
    if (s.wants('r')) {
        ReferenceSettings r;
        r.rounds = s.rounds;
        r.cpuSeconds = s.refSeconds;
        r.reads = s.reads;
        r.runs = s.refRuns;
        r.tool = s.tool;
        r.probe = s.probe;
        r.cli = s.cli;
        // Lets the reference runs measure the window exactly as part (a) does, with the board
        // answering at once. It returns the median and the p99 in milliseconds. The application
        // object is captured by reference and outlives the call.
        r.windowLatency = [&app](int reads) {
            const LatencyResult l = MeasureLatency(app, reads, 0);
            return std::pair{l.handled.median(), l.handled.percentile(99)};
        };
        referencesRan = RunAgainstReferences(r);
        Note("load average %.2f at the end", LoadAverage());
    }
    // 1 means that the reference runs reported failure; 2 was returned earlier for bad arguments
    // or missing programs. Targets marked "MISSED" do not change the status, so a script has to
    // read the table.
    return referencesRan ? 0 : 1;
}
