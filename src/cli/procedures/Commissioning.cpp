#include "cli/procedures/Commissioning.h"

#include "board/BoardMap.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/output/CommissionReport.h"
#include "cli/output/PictureModule.h"
#include "cli/procedures/AddressChange.h"
#include "cli/procedures/Calibration.h"
#include "cli/procedures/CommissionPlan.h"
#include "cli/procedures/ParameterWrite.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <iostream>
#include <string>

namespace
{

// A full read (the 19 registers) of the board at `station`, as one step of the report.
ReportStep FullRead(BoardLink& link, std::uint8_t station, const QString& what,
                    std::optional<Reading>& reading)
{
    ReportStep step;
    step.what = what;
    const km::RequestHeader read = RequestFrames::MeasurementRead(station);
    step.sent << ReportHex(RequestFrames::Frame(read));
    const BoardAnswer answer = link.ask(read);
    step.received << ReportHex(answer.bytes);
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

// Everything the plan asks for one board, in order, up to the first step that fails.
BoardReport Commission(BoardLink& link, const Commissioning::Batch& options, const PlanRow& row)
{
    BoardReport report;
    report.label = row.label;
    report.started = QDateTime::currentDateTime();
    report.port = link.portName();
    report.baud = options.line.baud();
    report.station = row.station;
    report.newStation = row.newStation ? int(*row.newStation) : 0;
    report.version = QStringLiteral(KM_VERSION);
    const auto fail = [&](const QString& why) {
        report.failure = why;
        report.finished = QDateTime::currentDateTime();
        return report;
    };

    // A board before this one may have been moved to another line speed.
    if (!link.open(options.line.baud()))
        return fail(FailureText::OpenFailure(link, options.line.baud()));

    report.steps.push_back(FullRead(
        link, row.station, QStringLiteral("find the board at station %1").arg(row.station), report.before));
    if (!report.steps.back().pass)
        return fail(report.steps.back().note);

    for (const PlanParameter& parameter : row.parameters) {
        const QString key = QString::fromUtf8(board::Parameter(parameter.row).shownAt.key);
        const ParameterWrite::Result result =
            ParameterWrite::Write(link, row.station, parameter.row, parameter.encoded);
        report.steps.push_back(
            ParameterWrite::Step(QStringLiteral("write ") + key + QLatin1Char(' ') + parameter.text, result));
        if (!result.ok)
            return fail(result.failure);
    }

    if (!row.references.empty()) {
        const Calibration::Outcome outcome =
            Calibration::calibrate(link, row.station, row.references, options.samples);
        report.steps.insert(report.steps.end(), outcome.steps.begin(), outcome.steps.end());
        for (const QString& line : outcome.results)
            Console::out(row.label + QStringLiteral(": ") + line + QLatin1Char('\n'));
        if (outcome.exitCode != kExitOk)
            return fail(outcome.failure);
    }

    std::uint8_t station = row.station;
    if (row.newStation) {
        const board::AddressChange change{board::AddressError::None, row.station, *row.newStation};
        const AddressChange::Result result = AddressChange::Change(link, change, false);
        ReportStep step;
        step.what = QStringLiteral("change the address from %1 to %2").arg(row.station).arg(*row.newStation);
        for (const auto& [sent, received] : {std::pair{result.probeSent, result.probeReply},
                                             std::pair{result.echoProbeSent, result.echoProbeReply},
                                             std::pair{result.changeSent, result.changeReply},
                                             std::pair{result.confirmSent, result.confirmReply}})
            if (!sent.isEmpty()) {
                step.sent << ReportHex(sent);
                step.received << ReportHex(received);
            }
        step.pass = result.exitCode == kExitOk;
        step.note = step.pass ? QStringLiteral("nothing answered at %1 before; the board answers there now")
                                    .arg(*row.newStation)
                              : result.failure;
        step.readBack = step.pass ? QStringLiteral("station %1").arg(*row.newStation) : QString();
        report.steps.push_back(step);
        if (!step.pass)
            return fail(result.failure);
        station = *row.newStation;
    }

    report.steps.push_back(
        FullRead(link, station, QStringLiteral("full read at station %1").arg(station), report.after));
    if (!report.steps.back().pass)
        return fail(report.steps.back().note);
    report.done = true;
    report.finished = QDateTime::currentDateTime();
    return report;
}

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
bool AskToConnect(const PlanRow& row)
{
    Console::note(QStringLiteral("connect board ") + row.label + QStringLiteral(" (row ") +
                  QString::number(row.number) + QStringLiteral(", station ") + QString::number(row.station) +
                  QStringLiteral(") and press Enter; q and Enter stops the batch here"));
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return QString::fromStdString(answer).trimmed().compare(QLatin1String("q"), Qt::CaseInsensitive) != 0;
}

} // namespace

int Commissioning::Run(const Batch& options)
{
    const QString command = QStringLiteral("commission");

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

    // The folder is made and tried before the first board: a report that cannot be written is a record lost.
    const QString shownDir = Console::path(options.reportDir);
    if (const QString refusal = CliPlatform::PathNameRefusal(options.reportDir); !refusal.isEmpty())
        return CommandParser::usageError(command, QStringLiteral("cannot make the folder ") + shownDir +
                                                      QStringLiteral(": ") + refusal + QStringLiteral("; nothing was sent"));
    const QFileInfo dirInfo(options.reportDir);
    if (dirInfo.exists() && !dirInfo.isDir())
        return CommandParser::usageError(command, shownDir + QStringLiteral(" is not a folder"));
    if (!QDir().mkpath(options.reportDir))
        return CommandParser::usageError(command, QStringLiteral("cannot make the folder ") + shownDir);
    if (const QString refusal = CliPlatform::FolderWriteRefusal(options.reportDir); !refusal.isEmpty())
        return CommandParser::usageError(command, QStringLiteral("cannot write in ") + shownDir +
                                                      QStringLiteral(": ") + refusal);
    const QDir dir(options.reportDir);

    BoardLink link(options.line);
    if (!FailureText::OpenOrSay(link, options.line.baud()))
        return kExitNoAnswer;

    std::vector<SummaryRow> summary;
    for (const PlanRow& row : *plan)
        summary.push_back({row.label, row.station, row.newStation ? int(*row.newStation) : 0,
                           QStringLiteral("not-reached"), QString(), row.fileName + QStringLiteral(".html"),
                           QString()});
    const QString summaryPath = dir.filePath(QStringLiteral("summary.csv"));
    const bool ask = !options.yes && CliPlatform::StandardInputIsTerminal();
    bool stopped = false;
    bool anyFailed = false;
    for (std::size_t i = 0; i < plan->size() && !stopped; ++i) {
        const PlanRow& row = (*plan)[i];
        SummaryRow& line = summary[i];
        const QString htmlPath = dir.filePath(row.fileName + QStringLiteral(".html"));
        const QString pdfPath = dir.filePath(row.fileName + QStringLiteral(".pdf"));
        // A batch cut short goes on where it stopped: a board done before is not touched again.
        if (const auto doneAt = BoardReport::doneAt(htmlPath, row.label)) {
            line.result = QStringLiteral("done");
            line.when = ReportTime(*doneAt);
            line.note = QStringLiteral("done earlier: skipped");
            Console::out(row.label + QStringLiteral(": done earlier (") + line.when +
                         QStringLiteral("), skipped\n"));
            continue;
        }
        if (ask && !AskToConnect(row)) {
            Console::note(QStringLiteral("stopped before ") + row.label);
            stopped = true;
            anyFailed = true;
            break;
        }
        const BoardReport report = Commission(link, options, row);
        line.result = report.result();
        line.when = ReportTime(report.finished);
        line.note = report.failure.section(QLatin1Char('\n'), 0, 0);

        // The PDF first: the HTML is what a rerun reads, and it says done only once both are written.
        QString writeError;
        const QString html = report.html();
        if (!PictureModule::SaveReportPdf(html, QStringLiteral("Commissioning report: ") + row.label, pdfPath,
                                          writeError) ||
            !WriteWhole(htmlPath, html, writeError)) {
            Console::error(QStringLiteral("the report of ") + row.label +
                           QStringLiteral(" could not be written: ") + writeError +
                           QStringLiteral("; the batch stops"));
            line.result = QStringLiteral("failed");
            line.note = QStringLiteral("report not written: ") + writeError;
            anyFailed = stopped = true;
        } else if (report.done) {
            Console::out(row.label + QStringLiteral(": done (") + Console::path(htmlPath) + QStringLiteral(")\n"));
        } else {
            Console::error(row.label + QStringLiteral(": failed: ") + report.failure);
            anyFailed = true;
            if (!options.keepGoing) {
                Console::note(
                    QStringLiteral("the batch stops here (--keep-going goes on with the next board)"));
                stopped = true;
            }
        }
        if (!WriteWhole(summaryPath, SummaryCsv(summary), writeError)) {
            Console::error(QStringLiteral("the summary could not be written: ") + writeError);
            return kExitNoAnswer;
        }
    }
    QString writeError;
    if (!WriteWhole(summaryPath, SummaryCsv(summary), writeError)) {
        Console::error(QStringLiteral("the summary could not be written: ") + writeError);
        return kExitNoAnswer;
    }
    int done = 0, failed = 0, notReached = 0;
    for (const SummaryRow& row : summary)
        (row.result == QLatin1String("done")     ? done
         : row.result == QLatin1String("failed") ? failed
                                                 : notReached)++;
    Console::out(QStringLiteral("%1: %2 done, %3 failed, %4 not reached (%5)\n")
                     .arg(Console::counted(long(summary.size()), "board", "boards"))
                     .arg(done)
                     .arg(failed)
                     .arg(notReached)
                     .arg(Console::path(summaryPath)));
    return anyFailed || notReached > 0 ? kExitNoAnswer : kExitOk;
}
