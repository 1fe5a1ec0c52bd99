#include "cli/procedures/WatchRun.h"

#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/output/PictureModule.h"
#include "cli/output/WatchLines.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/PortSurvey.h"
#include "line/ComName.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <limits>

namespace {

// Waits `ms`, or less when a stop is asked for. A timer holds at most 24 days: a longer wait (an interval
// of weeks) is made of several.
void Wait(qint64 ms, StopSignal& stop)
{
    QElapsedTimer waited;
    waited.start();
    while (ms - waited.elapsed() > 0 && !stop.requested()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&stop, &StopSignal::stopRequested, &loop, &QEventLoop::quit);
        timer.start(int(std::min<qint64>(ms - waited.elapsed(), std::numeric_limits<int>::max())));
        loop.exec();
    }
}

} // namespace

int WatchRun::run()
{
    const LineOptions& line = m_options.line;
    // A port that does not open at the start is a wrong name or a wrong setting, not an outage.
    if (!FailureText::OpenOrSay(m_link, line.baud()))
        return kExitNoAnswer;
    m_openName = m_link.portName();
    if (!readEarlierRows())
        return kExitNoAnswer;
    if (!m_link.throughConverter())
        m_stableName = PortSurvey::StableName(
            line.comPort() > 0 ? ComNameFolder() + QStringLiteral("/COM%1").arg(line.comPort()) : line.devicePath());
    // A log that cannot take its header (/dev/full) ends the watch before its first poll, as a later
    // failed row would: told at once, then the summary and the picture.
    if (!m_options.csvPath.isEmpty() && !m_log.open(m_options.csvPath, m_options.csvMode, m_several)) {
        Console::error(QStringLiteral("cannot write ") + Console::path(m_options.csvPath) + QStringLiteral(": ") +
                       m_log.errorString());
        m_writeFailed = true;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 next = 0; // when the next poll is due, on the clock
    const qint64 end = m_options.duration ? m_options.duration->count() : -1;
    const long long count = m_options.count;
    while (!m_writeFailed && !m_stop.requested()) {
        if ((count > 0 && m_rounds >= count) || (end >= 0 && clock.elapsed() >= end))
            break;
        Wait(end >= 0 ? std::min(next, end) - clock.elapsed() : next - clock.elapsed(), m_stop);
        if (m_stop.requested())
            break;
        if (end >= 0 && clock.elapsed() >= end)
            break;
        if (!poll()) {
            m_writeFailed = true;
            break;
        }
        // A fixed cadence; a poll that ran late is followed at once by the next, never by two at a time.
        next += qint64(m_options.interval.count());
        if (next < clock.elapsed())
            next = clock.elapsed();
        // Without a port a poll fails at once: it takes at least the board's allowance, as an unanswered
        // one does, so a fast watch does not fill its log with no-port rows.
        if (m_portGone)
            next = std::max(next, clock.elapsed() + qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               m_options.line.turnaround)
                                                               .count()));
    }
    m_link.close();
    Console::endLive();
    finish();
    if (m_writeFailed)
        return kExitNoAnswer;
    return m_runReplies > 0 ? kExitOk : kExitNoAnswer;
}

bool WatchRun::readEarlierRows()
{
    // Appending: the summary and the picture cover the whole log, its earlier rows read back as written.
    if (m_options.csvMode != WatchLog::Mode::Append || !QFileInfo(m_options.csvPath).isFile())
        return true;
    int earlier = 0, skipped = 0;
    QString error;
    const bool read = WatchLog::readBack(
        m_options.csvPath, m_several,
        [&](const TrendSample& sample) {
            ++earlier;
            take(sample);
        },
        skipped, error);
    if (!read) {
        Console::error(QStringLiteral("cannot read the log ") + Console::path(m_options.csvPath) +
                       QStringLiteral(" back: ") + error);
        return false;
    }
    if (earlier > 0 || skipped > 0)
        Console::note(QStringLiteral("the summary") +
                      (m_options.plotPath.isEmpty() ? QString() : QStringLiteral(" and the picture")) +
                      QStringLiteral(" take in the log's ") + Console::counted(earlier, "earlier row", "earlier rows") +
                      (skipped > 0 ? QStringLiteral(" (") + Console::counted(skipped, "row", "rows") +
                                         QStringLiteral(" not this log's left out)")
                                   : QString()));
    return true;
}

void WatchRun::take(const TrendSample& sample)
{
    m_summary.add(sample);
    if (m_several)
        m_byStation[sample.station].add(sample);
    if (!m_options.plotPath.isEmpty())
        m_samples.push_back(sample);
}

bool WatchRun::poll()
{
    ++m_rounds;
    // A port that is gone is tried again at the start of a round, not at each station. A stop ends the
    // round after the exchange under way: a round of 247 silent stations takes minutes.
    for (const std::uint8_t station : m_options.line.stations) {
        if (m_stop.requested())
            break;
        if (!pollStation(station, station == m_options.line.stations.front()))
            return false;
    }
    return true;
}

bool WatchRun::pollStation(std::uint8_t station, bool mayOpen)
{
    std::optional<Reading> reading;
    TrendSample sample = ask(station, mayOpen, reading);
    sample.station = m_several ? station : 0;
    const Reading* values = reading ? &*reading : nullptr;
    take(sample);
    if (sample.ok())
        ++m_runReplies;
    if (m_options.jsonl)
        Console::out(WatchLines::JsonLine(sample, station, values));
    else
        Console::live(WatchLines::LiveText(sample, m_summary));
    if (!m_log.append(sample.time, values, sample.status, station)) {
        Console::error(QStringLiteral("cannot write ") + Console::path(m_log.fileName()) + QStringLiteral(": ") +
                       m_log.errorString() + QStringLiteral("; the watch stops"));
        return false;
    }
    return true;
}

TrendSample WatchRun::ask(std::uint8_t station, bool mayOpen, std::optional<Reading>& reading)
{
    TrendSample sample;
    sample.time = QDateTime::currentDateTime();
    // The adapter unplugged, the simulator restarted, the line hung up, the converter dropped the
    // connection: the same name is tried again at each poll, and the polls in between are logged as such.
    if (!m_link.isOpen() && (!mayOpen || !reopen())) {
        tellPort(false, mayOpen);
        sample.status = NoPortStatus();
        return sample;
    }
    tellPort(true, mayOpen);
    const BoardAnswer answer = m_link.ask(RequestFrames::MeasurementRead(station));
    m_fasterThanWire = m_fasterThanWire || m_link.fasterThanWire();
    if (answer.portLost && !answer.ok()) {
        tellPort(false, mayOpen);
        sample.status = NoPortStatus();
        return sample;
    }
    sample.status = answer.status();
    sample.echoed = answer.echoed;
    if (answer.late() && (!m_latest.late() || *answer.lateAfter > *m_latest.lateAfter))
        m_latest = answer;
    if (answer.ok()) {
        reading.emplace(answer);
        for (int s = 0; s < TrendSample::kSeries; ++s)
            sample.values[std::size_t(s)] = reading->number(s);
    }
    return sample;
}

bool WatchRun::reopen()
{
    if (!m_stableName.isEmpty() && m_link.options().devicePath() != m_stableName) {
        // The stable link goes while the adapter is out and comes back with it, under whatever number.
        m_lostName = m_link.portName();
        m_link.useDevice(m_stableName);
    }
    if (!m_link.open(m_options.line.baud()))
        return false;
    if (!m_lostName.isEmpty())
        Console::note(QStringLiteral("reopened ") + m_lostName + QStringLiteral(" through its stable name ") +
                      m_stableName + QStringLiteral(", now ") + QFileInfo(m_stableName).symLinkTarget());
    m_lostName.clear();
    return true;
}

void WatchRun::tellPort(bool available, bool roundStart)
{
    if (!available) {
        ++m_pollsWithoutPort;
        if (roundStart)
            ++m_roundsWithoutPort;
        if (!m_portGone)
            Console::error((m_lostName.isEmpty() ? m_openName : m_lostName) +
                           QStringLiteral(" went away; the watch goes on and opens it again at each poll"));
        m_portGone = true;
        return;
    }
    if (m_portGone)
        Console::note(m_link.portName() + QStringLiteral(" is back after ") +
                      (m_several ? Console::counted(m_roundsWithoutPort, "round", "rounds") + QStringLiteral(" (") +
                                       Console::counted(m_pollsWithoutPort, "poll", "polls") + QLatin1Char(')')
                                 : Console::counted(m_pollsWithoutPort, "poll", "polls")) +
                      QStringLiteral(" without it"));
    m_openName = m_link.portName();
    m_portGone = false;
    m_pollsWithoutPort = 0;
    m_roundsWithoutPort = 0;
}

QString WatchRun::caption() const
{
    if (m_writeFailed)
        return QStringLiteral("cut short: the log could not be written");
    if (m_stop.requested() && (m_options.duration || m_options.count > 0))
        return QStringLiteral("cut short by ") + m_stop.signalName();
    if (m_stop.requested())
        return QStringLiteral("stopped by ") + m_stop.signalName();
    return QString();
}

void WatchRun::finish()
{
    // With --format jsonl standard output holds only the polls.
    const QString summary = m_several ? WatchLines::StationSummaries(m_summary, m_byStation) : m_summary.text();
    // What the line was learnt to be, once, with the summary: the timing its verdicts rest on.
    const QString learnt = m_fasterThanWire ? QStringLiteral("the line answers sooner than any wire could carry the "
                                                           "frames: a software bridge or a simulator, whose own "
                                                           "timing the tool trusts\n")
                                          : QString();
    if (m_options.jsonl)
        Console::note((summary + learnt).chopped(1));
    else
        Console::out(summary + learnt);
    if (m_latest.late())
        Console::note(QStringLiteral("late answers: at the latest ") + m_latest.lateText());
    if (m_options.plotPath.isEmpty())
        return;
    const LineOptions& line = m_options.line;
    // Built by concatenation: a port name may hold a "%1" of its own.
    const QString title = QStringLiteral("KM7420T station ") + WatchLines::StationsText(line.stations) +
                          QStringLiteral(" on ") +
                          (m_link.throughConverter() ? line.port
                                                     : line.port + QStringLiteral(" at ") +
                                                           QString::number(line.baud()) + QStringLiteral(" baud")) +
                          QStringLiteral(": ") +
                          (m_several ? Console::counted(m_summary.rounds(), "round", "rounds") + QStringLiteral(", ")
                                     : QString()) +
                          Console::counted(m_summary.polls(), "poll", "polls") + QStringLiteral(", ") +
                          QString::number(m_summary.misses()) + QStringLiteral(" unanswered");
    if (!PictureModule::Save(m_samples, m_options.plotSize, title, caption(), m_options.plotPath)) {
        Console::error(QStringLiteral("cannot write the picture ") + Console::path(m_options.plotPath));
        m_writeFailed = true;
    }
}
