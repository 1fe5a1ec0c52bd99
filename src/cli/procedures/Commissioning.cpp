/*
 * Takes the boards of a plan through their commissioning one after another and leaves a report for
 * each, a summary and a journal from which a rerun can go on. Run() checks the plan, the folder,
 * the journal and the line before the first board, then gives each board still to be done to a
 * BoardRun. That run finds the board, writes its parameters, calibrates it, changes its address
 * and reads it once more, noting each step in the journal. The line, the journal and the stop
 * signal are shared by all boards, so a lost journal or a stop ends the batch, not just one board.
 */
#include "cli/procedures/Commissioning.h"

#include "board/BoardMap.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/output/CommissionReport.h"
#include "cli/output/PictureModule.h"
#include "cli/procedures/AddressChange.h"
#include "cli/procedures/Calibration.h"
#include "cli/procedures/CommissionJournal.h"
#include "cli/procedures/CommissionPlan.h"
#include "cli/procedures/ParameterWrite.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/Platform.h"
#include "cli/system/StopSignal.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace
{

// A full read (the 19 registers) of the board at `station`, as one step of the report.
ReportStep FullRead(BoardLink& link, std::uint8_t station, const QString& what,
                    std::optional<Reading>& reading)
{
    // The step is returned on failure too, with the frames and the reason in it. The reading is
    // set only when the step passes, so an empty one means there was no full read.
    ReportStep step;
    step.what = what;
    const km::RequestHeader read = RequestFrames::MeasurementRead(station);
    step.sent << ReportHex(RequestFrames::Frame(read));
    const BoardAnswer answer = link.ask(read);
    step.received << ReportHex(answer.bytes);
    // An answer that is valid but holds fewer positions than the board has counts as a failed
    // read.
    if (!answer.ok() || Reading(answer).count() < board::kPositions) {
        step.note = FailureText::Failure(link, station, QStringLiteral("read"), answer);
        return step;
    }
    reading = Reading(answer);
    step.readBack = QStringLiteral("temperature %1 ℃, humidity %2 %Rh, CO2 %3 ppm")
                        .arg(reading->text(0), reading->text(1), reading->text(2));
    step.pass = true;
    return step;
}

QString KeyOf(int k)
{
    return QString::fromUtf8(board::Parameter(k).shownAt.key);
}

// The references as the journal keeps them: "temperature=23.10; humidity=45".
QString ReferencesText(const std::vector<Calibration::Reference>& references)
{
    // The texts stay as the plan gives them, without rounding, because calibrate() compares this
    // line with the one in the journal.
    QStringList parts;
    for (const Calibration::Reference& reference : references)
        parts << reference.key + QLatin1Char('=') + reference.text;
    return parts.join(QStringLiteral("; "));
}

// A label as a shell takes it back in a --redo hint.
QString ShellWord(const QString& label)
{
    // One character outside the plain set puts the whole label in double quotes: board-7 stays
    // bare, while board 7 is quoted.
    for (const QChar c : label)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return QLatin1Char('"') + QString(label).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                   QLatin1Char('"');
    return label;
}

// The default value, 0 for a number, stands for "not known" and is left out. Order is kept: adding
// 7, 7, 0 and 1 gives 7, 1.
template <typename T> void AddOnce(std::vector<T>& list, T value)
{
    if (value != T() && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// Everything the plan asks for one board, in order, up to the first step that fails or a stop asked
// between two steps. Each write and each address change is noted in the journal before it goes out and
// again with its read-back; what the journal shows done since the board was last done is not done again
// (unless the board is to be redone), and a board whose address change went out is looked for at its new
// address first.
class BoardRun
{
public:
    // The line, options, row, journal and stop signal are held by reference and have to outlive
    // the run. The board's past is taken from the journal here, before this run adds entries of
    // its own.
    BoardRun(BoardLink& link, const Commissioning::Batch& options, const PlanRow& row,
             CommissionJournal& journal, StopSignal& stop)
        : m_link(link), m_options(options), m_row(row), m_journal(journal), m_stop(stop),
          m_past(journal.board(row.label)), m_redo(options.redo.contains(row.label))
    {
    }

    // Calls the steps in a fixed order and ends at the first that returns false. The order
    // matters: find() sets the station and the first reading the others use, and the address
    // changes only after the parameters and the calibration, which go to the address found. The
    // report is complete enough to be written however the run ends.
    BoardReport run()
    {
        m_report.label = m_row.label;
        m_report.started = QDateTime::currentDateTime();
        m_report.port = m_link.portName();
        m_report.baud = m_options.line.baud();
        m_report.station = m_row.station;
        // In the report 0 stands for no new station; a plan address is never 0.
        m_report.newStation = m_row.newStation ? int(*m_row.newStation) : 0;
        m_report.version = QStringLiteral(KM_VERSION);
        for (const auto step : {&BoardRun::find, &BoardRun::writeParameters, &BoardRun::calibrate,
                                &BoardRun::move, &BoardRun::finalRead})
            if (!(this->*step)())
                break;
        m_report.finished = QDateTime::currentDateTime();
        return m_report;
    }

    // The journal could not be written: nothing more may be sent.
    bool journalLost() const { return m_journalLost; }

private:
    // Each step: true to go on with the next.
    bool find()
    {
        // Where the board may answer: where an address change sent last pointed, where it answered last,
        // then the plan's station; at a line speed written last, the one it answered at, then --baud.
        std::vector<int> stations, bauds;
        AddOnce(stations, m_past.movedTo);
        AddOnce(stations, m_past.station);
        AddOnce(stations, int(m_row.station));
        // Through a converter the speeds from the journal are not tried; only the speed from the
        // options is used.
        if (!m_link.throughConverter()) {
            AddOnce(bauds, m_past.rateWritten);
            AddOnce(bauds, m_past.baud);
        }
        AddOnce(bauds, m_options.line.baud());
        // All speeds are tried at one station before the next station: stations 7 and 1 with
        // speeds 9600 and 19200 give four places, the first two at 7.
        std::vector<std::pair<int, int>> places;
        for (const int station : stations)
            for (const int baud : bauds)
                places.emplace_back(station, baud);

        ReportStep step;
        QStringList where;
        // The speeds are named only when there is more than one to try.
        for (const auto& [station, baud] : places)
            where << (bauds.size() > 1 ? QStringLiteral("%1 at %2 baud").arg(station).arg(baud)
                                       : QString::number(station));
        step.what = QStringLiteral("find the board at station ") + where.join(QStringLiteral(", then "));
        // One place after another, as a sweep asks: a silent miss holds the line for nothing.
        m_link.setSweeping(places.size() > 1);
        // Gathers the misses: the first is told in full, each later one as a line of its own. The
        // summary takes only the first line.
        QString failure;
        for (const auto& [station, baud] : places) {
            // A board before this one may have been moved to another line speed.
            if (!m_link.open(baud)) {
                // Each way out of the search has to switch sweeping off again, since the link is
                // shared with the later steps and the later boards.
                m_link.setSweeping(false);
                m_report.steps.push_back(step);
                return fail(FailureText::OpenFailure(m_link, baud));
            }
            const km::RequestHeader read = RequestFrames::MeasurementRead(std::uint8_t(station));
            step.sent << ReportHex(RequestFrames::Frame(read));
            const BoardAnswer answer = m_link.ask(read);
            step.received << ReportHex(answer.bytes);
            // Only a full read counts as found, because the parameter step takes its shown values
            // from this reading.
            if (answer.ok() && Reading(answer).count() >= board::kPositions) {
                m_station = station;
                m_report.before = Reading(answer);
                break;
            }
            // A miss at one place is not yet a failure of the board; it becomes one only if no
            // place answers.
            if (failure.isEmpty())
                failure = FailureText::Failure(m_link, station, QStringLiteral("read"), answer);
            else
                failure += QStringLiteral("\n  not at station %1 at %2 baud either").arg(station).arg(baud);
        }
        m_link.setSweeping(false);
        // 0 still means not found: AddOnce() lets no 0 into the stations, and the plan's own
        // station is at least 1.
        if (m_station == 0) {
            step.note = failure;
            m_report.steps.push_back(step);
            return fail(failure);
        }
        // From here the report gives the speed the link is open at, which may differ from the one
        // in the options.
        m_report.baud = m_link.baud();
        const Reading& reading = *m_report.before;
        step.readBack = QStringLiteral("temperature %1 ℃, humidity %2 %Rh, CO2 %3 ppm")
                            .arg(reading.text(0), reading.text(1), reading.text(2));
        // Asked before the plan's station, so a board found where a change had sent it is
        // explained by that change. With no change in the journal movedTo matches nothing, as the
        // station found is never 0.
        if (m_station == m_past.movedTo)
            step.note = QStringLiteral("found at station %1, where the address change sent on %2 moved it")
                            .arg(m_station)
                            .arg(ReportTime(m_past.movedAt));
        else if (m_station != int(m_row.station))
            step.note = QStringLiteral("found at station %1, where it answered last").arg(m_station);
        // Joined to the note above, since a board can have both another address and another speed.
        if (m_link.baud() != m_options.line.baud() && !m_link.throughConverter())
            step.note += (step.note.isEmpty() ? QString() : QStringLiteral("; ")) +
                         QStringLiteral("it answers at %1 baud, the line speed written to it before")
                             .arg(m_link.baud());
        step.pass = true;
        m_report.steps.push_back(step);
        // The result of the note decides whether the run goes on: if this entry cannot be written,
        // no write may follow.
        return note(
            {QStringLiteral("found"), m_station, QString(), QString::number(m_link.baud()), QString()});
    }

    bool writeParameters()
    {
        for (const PlanParameter& parameter : m_row.parameters) {
            // Asked before each parameter, so a stop waits at most for one write and its
            // read-back, not for the whole list.
            if (stopped())
                return false;
            const QString key = KeyOf(parameter.row);
            const QString what = QStringLiteral("write ") + key + QLatin1Char(' ') + parameter.text;
            // Parameter rows and positions of the full read are counted from different starts; the
            // offset leads from one to the other.
            const int shownAt = parameter.row + board::kParameterPositionOffset;
            // The last value the journal shows for this parameter, if any. With --redo it is
            // passed over and the parameter is written whatever the journal says.
            const auto earlier = m_past.written.find(parameter.row);
            QString changed;
            if (!m_redo && earlier != m_past.written.end()) {
                // Register values are compared, not texts, so another spelling of the same value
                // in the plan causes no second write.
                if (earlier->second.raw == int(parameter.encoded)) {
                    ReportStep step;
                    step.what = what;
                    // The value comes from the read that found the board in this run, not from the
                    // journal, so the report shows what the board holds now.
                    step.readBack = m_report.before->text(shownAt);
                    step.note = QStringLiteral("written and read back on ") +
                                ReportTime(earlier->second.when) +
                                QStringLiteral(" (the journal): not written again");
                    step.pass = true;
                    m_report.steps.push_back(step);
                    continue;
                }
                // The plan was changed after an earlier write. The new value is written and the
                // step's note tells both, with the old register value turned back into readable
                // text.
                changed = QStringLiteral("the plan says ") + parameter.text + QStringLiteral(" now; ") +
                          board::DecodeRegister(shownAt, earlier->second.raw) +
                          QStringLiteral(" was written on ") + ReportTime(earlier->second.when);
            }
            // The entry goes in before the frame. If the program ends between the two, the journal
            // shows a write without a read-back, never a write it knows nothing of.
            if (!note({QStringLiteral("write"), m_station, key, QString::number(parameter.encoded),
                       parameter.text}))
                return false;
            const ParameterWrite::Result result =
                ParameterWrite::Write(m_link, std::uint8_t(m_station), parameter.row, parameter.encoded);
            ReportStep step = ParameterWrite::Step(what, result);
            if (!changed.isEmpty())
                step.note = changed + (step.note.isEmpty() ? QString() : QStringLiteral("; ") + step.note);
            m_report.steps.push_back(step);
            // A raw value below 0 means nothing was read back, and the field stays empty so that
            // it cannot be taken for a value. The last field is "ok" or the reason.
            const bool noted = note({QStringLiteral("read-back"), m_station, key,
                                     result.raw >= 0 ? QString::number(result.raw) : QString(),
                                     result.ok ? QStringLiteral("ok") : result.failure});
            // Looked at before the journal's result: when both went wrong, fail() puts the board's
            // own failure into the report in place of the text about the journal.
            if (!result.ok)
                return fail(result.failure);
            if (!noted)
                return false;
        }
        return true;
    }

    bool calibrate()
    {
        if (m_row.references.empty())
            return true;
        if (stopped())
            return false;
        const QString references = ReferencesText(m_row.references);
        // The whole line is compared as text, so the same numbers spelled otherwise or in another
        // order count as new references and the board is calibrated again.
        if (!m_redo && m_past.calibratedWith == references) {
            ReportStep step;
            step.what = QStringLiteral("calibrate against ") + references;
            step.note = QStringLiteral("calibrated against the same references on ") +
                        ReportTime(m_past.calibratedAt) + QStringLiteral(" (the journal): not again");
            step.pass = true;
            m_report.steps.push_back(step);
            return true;
        }
        // Noted before the first calibration frame, as for a write; without the entry nothing is
        // sent.
        if (!note({QStringLiteral("calibrate"), m_station, QString(), references, QString()}))
            return false;
        const Calibration::Outcome outcome =
            Calibration::calibrate(m_link, std::uint8_t(m_station), m_row.references, m_options.samples);
        // The steps are taken over before the outcome is looked at, so a calibration that failed
        // halfway still shows in the report how far it came.
        m_report.steps.insert(m_report.steps.end(), outcome.steps.begin(), outcome.steps.end());
        for (const QString& line : outcome.results)
            Console::out(m_row.label + QStringLiteral(": ") + line + QLatin1Char('\n'));
        const bool ok = outcome.exitCode == kExitOk;
        // Names the references again, so this entry can be read without the one before the
        // calibration.
        const bool noted = note({QStringLiteral("calibrated"), m_station, QString(), references,
                                 ok ? QStringLiteral("ok") : outcome.failure});
        // As with the parameters, a failed calibration is reported ahead of a journal that could
        // not be written.
        if (!ok)
            return fail(outcome.failure);
        return noted;
    }

    bool move()
    {
        if (!m_row.newStation) {
            // Nothing is sent in this branch. The step only puts on record why the board does not
            // answer at the station the plan names.
            if (m_station != int(m_row.station)) {
                // An earlier run gave it another address, and the plan gives it none now: it is left there.
                ReportStep step;
                step.what = QStringLiteral("keep the address %1").arg(m_station);
                step.note =
                    QStringLiteral("an earlier run moved the board from %1 to %2; the plan gives it no "
                                   "new station now")
                        .arg(m_row.station)
                        .arg(m_station);
                step.readBack = QStringLiteral("station %1").arg(m_station);
                step.pass = true;
                m_report.steps.push_back(step);
            }
            return true;
        }
        const int target = *m_row.newStation;
        // Reached when an earlier change took effect, even if that run ended before it could
        // confirm it. The search has already shown the board at the target, so no frame is sent.
        if (m_station == target) {
            ReportStep step;
            step.what = QStringLiteral("change the address from %1 to %2").arg(m_row.station).arg(target);
            step.note = (m_past.movedAt.isValid() ? QStringLiteral("sent on ") + ReportTime(m_past.movedAt) +
                                                        QStringLiteral(" (the journal)")
                                                  : QStringLiteral("done before (the journal)")) +
                        QStringLiteral(": the board answers at %1").arg(target);
            step.readBack = QStringLiteral("station %1").arg(target);
            step.pass = true;
            m_report.steps.push_back(step);
            return true;
        }
        if (stopped())
            return false;
        // The change starts from where the board answered in this run, which need not be the
        // plan's station.
        const board::AddressChange change{board::AddressError::None, std::uint8_t(m_station),
                                          std::uint8_t(target)};
        // Becomes true only once the move is in the journal. The function is handed to the change
        // so that the entry is made there, after the probes and not before them.
        bool sent = false;
        const AddressChange::Result result = AddressChange::Change(m_link, change, false, [&] {
            sent = note({QStringLiteral("move"), m_station, QString(), QString::number(target), QString()});
            return sent;
        });
        ReportStep step;
        step.what = QStringLiteral("change the address from %1 to %2").arg(m_station).arg(target);
        // The pairs stand in the order of the exchange. A frame that was never sent is empty and
        // is left out with its reply, so the two lists of the report keep matching entry for
        // entry.
        for (const auto& [frame, reply] : {std::pair{result.probeSent, result.probeReply},
                                           std::pair{result.echoProbeSent, result.echoProbeReply},
                                           std::pair{result.changeSent, result.changeReply},
                                           std::pair{result.confirmSent, result.confirmReply}})
            if (!frame.isEmpty()) {
                step.sent << ReportHex(frame);
                step.received << ReportHex(reply);
            }
        step.pass = result.exitCode == kExitOk;
        step.note =
            step.pass
                ? QStringLiteral("nothing answered at %1 before; the board answers there now").arg(target)
                : result.failure;
        step.readBack = step.pass ? QStringLiteral("station %1").arg(target) : QString();
        m_report.steps.push_back(step);
        // Two cases end here. If the journal refused the entry, note() has already set the
        // failure; if the change gave up before it came to the entry, its own reason is reported.
        if (!sent)
            return m_journalLost ? false : fail(result.failure);
        // Names the target even when the change was not confirmed, since the board may be there
        // all the same; the last field tells which it was.
        const bool noted = note({QStringLiteral("moved"), target, QString(), QString(),
                                 step.pass ? QStringLiteral("ok") : result.failure});
        if (!step.pass)
            return fail(result.failure);
        // Changed only after the board has answered at the new address; the final read goes to
        // this station.
        m_station = target;
        return noted;
    }

    bool finalRead()
    {
        // A stop here leaves the board without its "done" entry, so a rerun finds it, skips what
        // the journal shows as written, and makes the final read.
        if (stopped())
            return false;
        m_report.steps.push_back(FullRead(m_link, std::uint8_t(m_station),
                                          QStringLiteral("full read at station %1").arg(m_station),
                                          m_report.after));
        if (!m_report.steps.back().pass)
            return fail(m_report.steps.back().note);
        // Set before the entry is made: the board is finished even if the journal fails now, and
        // note() then leaves the failure text empty. Run() learns of the loss through
        // journalLost().
        m_report.done = true;
        // The description kept here is what differences() compares a later plan row with.
        note({QStringLiteral("done"), m_station, QString(), CommissionPlan::describe(m_row), QString()});
        return true;
    }

    // A stop asked since the step before (a signal is taken while the line is waited on, or here): the
    // board's run ends between two steps, never between a write and its read-back.
    bool stopped()
    {
        // Lets a signal that has arrived reach the stop object before it is asked.
        QCoreApplication::processEvents();
        if (!m_stop.requested())
            return false;
        // Needs at least one step in the report. That holds because the callers come after find(),
        // which adds its step before it returns true.
        const ReportStep& last = m_report.steps.back();
        m_report.stopped = true;
        m_report.failure = QStringLiteral("stopped by ") + m_stop.signalName() +
                           QStringLiteral(" after step ") + QString::number(m_report.steps.size()) +
                           QStringLiteral(" (") + last.what +
                           QStringLiteral("), which was finished; a rerun goes on from here");
        note({QStringLiteral("stopped"), m_station, QString(), QString(), m_report.failure});
        return true;
    }

    // Sets the report's failure before the entry, so a journal that fails here does not replace
    // the real reason. It returns false so that a step can end with it.
    bool fail(const QString& why)
    {
        m_report.failure = why;
        note({QStringLiteral("failed"), m_station, QString(), QString(), why});
        return false;
    }

    // Returns true only if the entry was written. After the first failure nothing more is tried
    // and each call returns false, so that the journal has no gap in the middle of a run.
    bool note(const CommissionJournal::Entry& entry)
    {
        if (m_journalLost || m_journal.note(m_row.label, entry))
            return !m_journalLost;
        m_journalLost = true;
        // The journal is given as the reason only if the run has no outcome yet; a board that is
        // done, stopped or failed keeps its own.
        if (!m_report.done && !m_report.stopped && m_report.failure.isEmpty())
            m_report.failure = QStringLiteral("the journal could not be written (") + m_journal.error() +
                               QStringLiteral("): nothing more was sent");
        return false;
    }

    BoardLink& m_link;
    const Commissioning::Batch& m_options;
    const PlanRow& m_row;
    CommissionJournal& m_journal;
    StopSignal& m_stop;
    // What the journal held before this run; the entries made since do not show in it.
    const CommissionJournal::Board m_past;
    const bool m_redo;
    BoardReport m_report;
    int m_station = 0; // where the board answers, once found
    bool m_journalLost = false;
};

// QSaveFile writes beside the target and puts the new file in its place at commit(), so a failure
// on the way leaves an earlier report or summary as it was. The error is set only on failure.
bool WriteWhole(const QString& path, const QString& text, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        error = Console::path(path) + QStringLiteral(": ") + Console::reason(file.errorString());
        return false;
    }
    return true;
}

// With a terminal on standard input, the technician connects each board and says when.
enum class Connect { Go, Quit, Stopped };
// Waits for a line from standard input or for a stop, whichever comes first, while events go on
// being handled. After Stopped the batch ends, so no second thread is ever started while one still
// waits in getline().
Connect AskToConnect(const PlanRow& row, StopSignal& stop)
{
    Console::note(QStringLiteral("connect board ") + row.label + QStringLiteral(" (row ") +
                  QString::number(row.number) + QStringLiteral(", station ") + QString::number(row.station) +
                  QStringLiteral(") and press Enter; q and Enter stops the batch here"));
    // The answer is read on a thread of its own, so that a stop (Ctrl-C at the prompt) ends the wait: a
    // read here would go on waiting for Enter. What came is handed back on the event loop's thread.
    struct Pending {
        // Becomes null when the loop is gone. After a stop the function returns while the reader
        // may still wait, and a late answer then finds no loop to quit.
        QPointer<QEventLoop> loop;
        bool came = false;
        bool ended = false; // standard input closed
        std::string line;
    };
    // Shared with the thread and the queued call, because either can outlive this function.
    const auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    // The loop is the receiver, so the connection ends with it and a later stop does not reach a
    // dead object.
    QObject::connect(&stop, &StopSignal::stopRequested, &loop, &QEventLoop::quit);
    QCoreApplication* const app = QCoreApplication::instance();
    std::thread([pending, app] {
        std::string line;
        const bool got = bool(std::getline(std::cin, line));
        // The fields of Pending are written only by this queued call on the application's thread,
        // which is also where they are read, so they need no lock.
        QMetaObject::invokeMethod(
            app,
            [pending, got, line] {
                pending->came = true;
                pending->ended = !got;
                pending->line = line;
                if (pending->loop)
                    pending->loop->quit();
            },
            Qt::QueuedConnection);
    }).detach();
    // An answer typed ahead is handed back at once, maybe in these events: a quit before the loop runs
    // would be lost, and the loop would wait for an Enter already taken.
    QCoreApplication::processEvents();
    if (!stop.requested() && !pending->came)
        loop.exec();
    // A Ctrl-C can end the read as well (on Windows it does): the stop decides.
    QCoreApplication::processEvents();
    // A loop that ended without an answer can only have been ended by the stop.
    if (!pending->came || stop.requested())
        return Connect::Stopped;
    // Closed input counts as q: there is nobody left to say that the next board is connected. Any
    // other line, an empty one too, means go.
    if (pending->ended ||
        QString::fromStdString(pending->line).trimmed().compare(QLatin1String("q"), Qt::CaseInsensitive) == 0)
        return Connect::Quit;
    return Connect::Go;
}

} // namespace

// Everything that can be refused without a board is checked first, in an order where each check
// builds on the one before: the plan, the --redo labels, the folder, the journal, then the line.
// After that each board ends as a row of the summary, and the exit code is made from those rows
// and from how the batch ended.
int Commissioning::Run(const Batch& options)
{
    const QString command = QStringLiteral("commission");
    // From the start a stop is taken between two steps, not by ending the program at once.
    StopSignal stop;

    QFile planFile(options.planPath);
    if (!planFile.open(QIODevice::ReadOnly))
        return CommandParser::usageError(command, QStringLiteral("cannot read the plan ") +
                                                      Console::path(options.planPath) + QStringLiteral(": ") +
                                                      Console::reason(planFile.errorString()));
    QString error;
    const auto plan = CommissionPlan::read(QString::fromUtf8(planFile.readAll()), error);
    if (!plan)
        return CommandParser::usageError(command, Console::path(options.planPath) + QStringLiteral(", ") + error +
                                                      QStringLiteral("; nothing was sent"));
    // A mistyped label would otherwise go unnoticed, and the board meant would be skipped as done
    // earlier.
    for (const QString& label : options.redo)
        if (std::none_of(plan->begin(), plan->end(), [&](const PlanRow& row) { return row.label == label; }))
            return CommandParser::usageError(
                command, QStringLiteral("--redo names \"") + label +
                             QStringLiteral("\", which is no label of the plan ") +
                             Console::path(options.planPath) + QStringLiteral("; nothing was sent"));

    // The folder is made and tried before the first board: a report that cannot be written is a record lost.
    const QString shownDir = Console::path(options.reportDir);
    if (const QString refusal = CliPlatform::PathNameRefusal(options.reportDir); !refusal.isEmpty())
        return CommandParser::usageError(command, QStringLiteral("cannot make the folder ") + shownDir +
                                                      QStringLiteral(": ") + refusal + QStringLiteral("; nothing was sent"));
    // mkpath() would fail on a plain file of that name as well; asking first gives a message that
    // names the cause.
    const QFileInfo dirInfo(options.reportDir);
    if (dirInfo.exists() && !dirInfo.isDir())
        return CommandParser::usageError(command, shownDir + QStringLiteral(" is not a folder"));
    if (!QDir().mkpath(options.reportDir))
        return CommandParser::usageError(command, QStringLiteral("cannot make the folder ") + shownDir);
    // A folder that exists may still refuse new files, which mkpath() does not show.
    if (const QString refusal = CliPlatform::FolderWriteRefusal(options.reportDir); !refusal.isEmpty())
        return CommandParser::usageError(command, QStringLiteral("cannot write in ") + shownDir +
                                                      QStringLiteral(": ") + refusal);
    const QDir dir(options.reportDir);
    CommissionJournal journal;
    if (!journal.open(dir.filePath(CommissionJournal::fileName()), error))
        return CommandParser::usageError(command, QStringLiteral("cannot keep the journal ") + error +
                                                      QStringLiteral("; nothing was sent"));

    BoardLink link(options.line);
    if (!FailureText::OpenOrSay(link, options.line.baud()))
        return kExitNoAnswer;

    // A row names its report once there is one: a board not reached names none.
    std::vector<SummaryRow> summary;
    // Each board starts as not reached, in the plan's order, so the summary lists all boards
    // wherever the batch ends. Its index is the plan's index, and no row is added later, so the
    // reference taken in the loop stays valid.
    for (const PlanRow& row : *plan)
        summary.push_back({row.label, row.station, row.newStation ? int(*row.newStation) : 0,
                           QStringLiteral("not-reached"), QString(), QString(), QString()});
    const QString summaryPath = dir.filePath(QStringLiteral("summary.csv"));
    // Without a terminal nobody could answer the prompt, so the boards are then taken one after
    // another without asking.
    const bool ask = !options.yes && CliPlatform::StandardInputIsTerminal();
    bool cutShort = false; // a stop from outside ended the batch before its end
    bool anyFailed = false;
    for (std::size_t i = 0; i < plan->size(); ++i) {
        const PlanRow& row = (*plan)[i];
        SummaryRow& line = summary[i];
        const QString reportName = row.fileName + QStringLiteral(".html");
        const QString htmlPath = dir.filePath(reportName);
        const QString pdfPath = dir.filePath(row.fileName + QStringLiteral(".pdf"));
        QCoreApplication::processEvents();
        if (stop.requested()) {
            cutShort = true;
            break;
        }
        // A batch cut short goes on where it stopped: a board done before is not touched again, unless its
        // plan row differs from what was done, which is said and left to --redo.
        const bool redo = options.redo.contains(row.label);
        // The HTML report decides whether a board is done; the journal only tells what it was done
        // with. With --redo the report is not looked at.
        if (const auto doneAt = redo ? std::nullopt : BoardReport::doneAt(htmlPath, row.label)) {
            const CommissionJournal::Board past = journal.board(row.label);
            line.report = reportName;
            line.when = ReportTime(*doneAt);
            // Without a "done" entry there is nothing to compare with, so the board is skipped
            // like an unchanged one and the note says so.
            const QStringList differences =
                past.doneAt ? CommissionPlan::differences(row, past.doneWith) : QStringList();
            if (differences.isEmpty()) {
                line.result = QStringLiteral("done");
                line.note = past.doneAt
                                ? QStringLiteral("done earlier: skipped")
                                : QStringLiteral("done earlier: skipped (the journal has no line of it to "
                                                 "compare its plan row with)");
                Console::out(row.label + QStringLiteral(": done earlier (") + line.when +
                             QStringLiteral("), skipped\n"));
                // No summary is written on this path; the write after the loop takes in the rows
                // of skipped boards.
                continue;
            }
            line.result = QStringLiteral("changed");
            line.note = QStringLiteral("the plan row differs from what was done: ") +
                        differences.join(QStringLiteral("; ")) + QStringLiteral("; --redo ") +
                        ShellWord(row.label) + QStringLiteral(" does it again");
            Console::error(row.label + QStringLiteral(": the plan row differs from what was done on ") +
                           line.when + QStringLiteral(": ") + differences.join(QStringLiteral("; ")) +
                           QStringLiteral("; not done again (--redo ") + ShellWord(row.label) +
                           QStringLiteral(" does it, or a new label)"));
            // A changed row makes the exit code a failure but does not end the batch, with or
            // without --keep-going, since nothing was sent to that board.
            anyFailed = true;
            continue;
        }
        if (ask) {
            const Connect answer = AskToConnect(row, stop);
            if (answer == Connect::Stopped) {
                cutShort = true;
                break;
            }
            // The board asked about and those after it stay not reached, and the exit code is not
            // the one for success.
            if (answer == Connect::Quit) {
                Console::note(QStringLiteral("stopped before ") + row.label);
                anyFailed = true;
                break;
            }
        }
        BoardRun run(link, options, row, journal, stop);
        const BoardReport report = run.run();
        line.result = report.result();
        line.when = ReportTime(report.finished);
        // The failure of a search can run over several lines; the summary takes the first and the
        // report has them all.
        line.note = report.failure.section(QLatin1Char('\n'), 0, 0);

        // The PDF first: the HTML is what a rerun reads, and it says done only once both are written.
        QString writeError;
        const QString html = report.html();
        bool stopHere = false;
        // The second write is tried only after the first succeeded. A missing PDF therefore leaves
        // no new HTML, and a rerun does not take the board for done on the strength of this run.
        if (!PictureModule::SaveReportPdf(html, QStringLiteral("Commissioning report: ") + row.label, pdfPath,
                                          writeError) ||
            !WriteWhole(htmlPath, html, writeError)) {
            Console::error(QStringLiteral("the report of ") + row.label +
                           QStringLiteral(" could not be written: ") + writeError +
                           QStringLiteral("; the batch stops"));
            // Replaces the result of the run, even if the board itself was finished, because
            // without its report it does not count as done.
            line.result = QStringLiteral("failed");
            line.note = QStringLiteral("report not written: ") + writeError;
            anyFailed = stopHere = true;
        } else if (report.done) {
            line.report = reportName;
            Console::out(row.label + QStringLiteral(": done (") + Console::path(htmlPath) + QStringLiteral(")\n"));
        } else if (report.stopped) {
            line.report = reportName;
            Console::out(row.label + QStringLiteral(": stopped after step ") +
                         QString::number(report.steps.size()) + QStringLiteral(" (") +
                         Console::path(htmlPath) + QStringLiteral(")\n"));
            // The rest of the batch is not started, and the exit code will be that of the signal.
            cutShort = stopHere = true;
        } else {
            line.report = reportName;
            Console::error(row.label + QStringLiteral(": failed: ") + report.failure);
            anyFailed = true;
            // Without --keep-going one failed board ends the batch, and the boards after it stay
            // not reached.
            if (!options.keepGoing) {
                Console::note(
                    QStringLiteral("the batch stops here (--keep-going goes on with the next board)"));
                stopHere = true;
            }
        }
        // Catches what the branches above let pass: a board done whose last entry was lost, or one
        // failed under --keep-going. If the batch is stopping already, a second message is left
        // out.
        if (run.journalLost() && !stopHere) {
            Console::error(QStringLiteral("the journal could not be written: ") + journal.error() +
                           QStringLiteral("; the batch stops"));
            anyFailed = stopHere = true;
        }
        // Written anew after each board that was run, so that a program ended in the middle of the
        // next one leaves a summary up to date to this point.
        if (!WriteWhole(summaryPath, SummaryCsv(summary), writeError)) {
            Console::error(QStringLiteral("the summary could not be written: ") + writeError);
            return cutShort ? stop.exitStatus() : int(kExitNoAnswer);
        }
        if (stopHere)
            break;
    }
    QString writeError;
    // Needed besides the write in the loop, for boards skipped or changed and for a batch that
    // ended before a board was run.
    if (!WriteWhole(summaryPath, SummaryCsv(summary), writeError)) {
        Console::error(QStringLiteral("the summary could not be written: ") + writeError);
        return cutShort ? stop.exitStatus() : int(kExitNoAnswer);
    }
    int done = 0, failed = 0, stoppedBoards = 0, changed = 0, notReached = 0;
    // The chain of conditions picks one of the counters and the increment applies to it. A result
    // that matches none of the four names counts as not reached.
    for (const SummaryRow& row : summary)
        (row.result == QLatin1String("done")      ? done
         : row.result == QLatin1String("failed")  ? failed
         : row.result == QLatin1String("stopped") ? stoppedBoards
         : row.result == QLatin1String("changed") ? changed
                                                  : notReached)++;
    if (cutShort)
        Console::note(
            QStringLiteral("stopped by ") + stop.signalName() +
            QStringLiteral(": the step in progress was finished; a rerun goes on from the journal (") +
            Console::path(dir.filePath(CommissionJournal::fileName())) + QLatin1Char(')'));
    QString counts = QStringLiteral("%1 done, %2 failed").arg(done).arg(failed);
    // Stopped and changed boards are mentioned only if there are any; done, failed and not reached
    // are given even when they are 0.
    if (stoppedBoards > 0)
        counts += QStringLiteral(", %1 stopped").arg(stoppedBoards);
    if (changed > 0)
        counts += QStringLiteral(", %1 changed").arg(changed);
    Console::out(Console::counted(long(summary.size()), "board", "boards") + QStringLiteral(": ") + counts +
                 QStringLiteral(", %1 not reached (").arg(notReached) + Console::path(summaryPath) +
                 QStringLiteral(")\n"));
    // A stop goes before the other outcomes: the caller sees the signal's status even if a board
    // failed earlier.
    if (cutShort)
        return stop.exitStatus();
    // Success needs each board to be done, now or earlier; a failed, changed or unreached one is
    // enough for the other code.
    return anyFailed || notReached > 0 ? kExitNoAnswer : kExitOk;
}
