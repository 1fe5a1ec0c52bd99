/*
 * Asks each listed station once for its measurement registers and prints the decoded values as a
 * table, CSV or JSON. Parsing settles the line and the format before the port is opened. The run
 * then collects one entry per station, with or without a reading, and formats them after the last
 * station, so that failures go out as errors while the readings stay one coherent output. A single
 * station uses the Reading's own format; a list is wrapped so that each value can be traced to its
 * board.
 */
#include "cli/commands/ReadCommand.h"

#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/output/Reading.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

#include <optional>
#include <vector>

namespace {

struct StationReading {
    int station = 0;
    std::optional<Reading> reading; // none: the board did not answer as it should
};

// Several boards in one output: a table each under its station, CSV rows led by the station, one JSON
// object with a member a station (null for a board that did not answer).
QString SeveralText(const std::vector<StationReading>& readings, const QString& format)
{
    QString out;
    if (format == QLatin1String("json")) {
        QStringList members;
        for (const StationReading& r : readings) {
            // Trimming drops the final line end, which would otherwise stand between the value and
            // the comma; the two added spaces shift the nested lines under their member.
            QString body = r.reading ? r.reading->json().trimmed() : QStringLiteral("null");
            body.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
            // The body is filled in last, so a "%" inside it is not taken for a place marker by a
            // later arg call.
            members << QStringLiteral("  \"%1\": %2").arg(r.station).arg(body);
        }
        return QStringLiteral("{\n") + members.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n");
    }
    if (format == QLatin1String("csv")) {
        // Relies on an empty Reading giving the heading row alone, with its line end. Below,
        // mid(1) drops that heading from each board's own CSV, so it appears once; a row "a,b" of
        // station 7 becomes "7,a,b". Boards without a reading add no rows.
        out = QStringLiteral("station,") + Reading().csv();
        for (const StationReading& r : readings)
            if (r.reading)
                for (const QString& row : r.reading->csv().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
                    out += QStringLiteral("%1,").arg(r.station) + row + QLatin1Char('\n');
        return out;
    }
    // The blank line depends on what has been written, not on the position in the list, so there
    // is none at the top when the first station failed.
    for (const StationReading& r : readings)
        if (r.reading)
            out += (out.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("station %1\n").arg(r.station) +
                   r.reading->table();
    return out;
}

} // namespace

std::optional<int> ReadCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(QStringLiteral("read"), QString(),
                          QStringLiteral("Reads the board's 19 registers once and prints them decoded as the "
                                         "window shows them: key, name, value, unit. With several stations "
                                         "(--station 1,2,7 or 1-4) each board is read in turn: a table each, "
                                         "a station column in CSV, and JSON keyed by station."));
    // Tells the parser before it parses that --station may name several stations, which run then
    // asks in the order of line.stations.
    command.takeStationList();
    command.addOption({QStringLiteral("format"), QStringLiteral("table (default), csv or json."),
                       QStringLiteral("format"), QStringLiteral("table")});
    if (const auto done = command.parse(arguments))
        return *done;
    const QString format = command.parser().value(QStringLiteral("format"));
    // Checked here because Qt accepts any text as an option's value. Past this point the format is
    // one of three, and run treats whatever is neither csv nor json as a table.
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return command.usageError(
            QStringLiteral("--format takes table, csv or json, not \"%1\"").arg(format));
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("read takes no arguments"));
    options.line = command.line();
    options.format = format;
    return std::nullopt;
}

int ReadCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const QString& format = options.format;
    const LineOptions& line = options.line;
    BoardLink link(line);
    if (!FailureText::OpenOrSay(link, line.baud()))
        return kExitNoAnswer;
    std::vector<StationReading> readings;
    bool all = true;
    bool portLost = false;
    for (const std::uint8_t station : line.stations) {
        // The entry is made before asking, so a failed station keeps its place and JSON can show
        // null for it.
        readings.push_back({station, std::nullopt});
        // After the port went away the stations left are not asked; they stay without a reading.
        if (portLost)
            continue;
        const BoardAnswer answer = link.ask(RequestFrames::MeasurementRead(station));
        if (!answer.ok()) {
            // One failure makes the exit status kExitNoAnswer, but the remaining stations are
            // still asked as long as the port is there.
            all = false;
            portLost = answer.portLost;
            Console::error(FailureText::Failure(link, station, QStringLiteral("read"), answer));
            continue;
        }
        readings.back().reading.emplace(answer);
    }
    // Decided by how many stations were asked, not by how many answered: of two with one silent,
    // the other is still printed under its station, so a script sees the same shape each time.
    if (line.stations.size() > 1) {
        Console::out(SeveralText(readings, format));
        return all ? kExitOk : kExitNoAnswer;
    }
    if (!all)
        return kExitNoAnswer;
    // Reached only when every station answered, so the optional holds a value; front() also needs
    // the station list to have at least one entry.
    const Reading& reading = *readings.front().reading;
    Console::out(format == QLatin1String("csv")    ? reading.csv()
                 : format == QLatin1String("json") ? reading.json()
                                                   : reading.table());
    return kExitOk;
}
