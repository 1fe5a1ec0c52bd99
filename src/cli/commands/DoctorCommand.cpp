#include "cli/commands/DoctorCommand.h"

#include "board/BoardMap.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/BoardRequests.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/SweepOptions.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/StopSignal.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

void Finding(const QString& text) { Console::out(text + QLatin1Char('\n')); }

QString Rate(int baud) { return QString::number(baud) + QStringLiteral(" baud"); }

// What the line gave back to one request, for a finding.
enum class Heard { Board, Garbled, Nothing };

Heard HeardIn(const BoardAnswer& answer)
{
    if (answer.ok() || answer.verdict.status == km::ReplyStatus::Exception)
        return Heard::Board;
    return answer.bytes.isEmpty() ? Heard::Nothing : Heard::Garbled;
}

} // namespace

std::optional<int> DoctorCommand::parse(const QStringList& arguments, Options& options)
{
    CommandParser command(
        QStringLiteral("doctor"), QString(),
        QStringLiteral("Finds out why a board does not answer, in order: the port (there, a serial device, "
                       "yours to open, not held by another program), the address query at each baud rate "
                       "(one rate through a converter), an adapter that echoes, a garbled answer (several "
                       "boards, or a wrong rate), a sweep of the stations when the query fails, and what a "
                       "gateway means for the address. Each finding is one line; the last is the command "
                       "line that reads the board. Exit 0 when a board was found."));
    SweepOptions::addTo(command, QStringLiteral("Stations swept when the address query fails (default 1-247)."),
                        QStringLiteral("1-247"));
    if (const auto done = command.parse(arguments))
        return *done;
    if (!command.positional().isEmpty())
        return command.usageError(QStringLiteral("doctor takes no arguments"));
    SweepOptions sweep;
    QString error;
    if (!sweep.read(command.parser(), error))
        return command.usageError(error);
    options.line = command.line();
    // The rate given first, then the others from the factory's 9600 outwards.
    std::vector<int> rates{options.line.baud()};
    for (const int baud : {9600, 19200, 4800, 38400, 2400})
        if (std::find(rates.begin(), rates.end(), baud) == rates.end())
            rates.push_back(baud);
    options.line.bauds = rates;
    options.stations = sweep.stations;
    options.sweepTimeout = sweep.timeout;
    return std::nullopt;
}

int DoctorCommand::run(const QStringList& arguments)
{
    Options options;
    if (const auto done = parse(arguments, options))
        return *done;
    const LineOptions& line = options.line;
    const QString given = line.port;
    StopSignal stop;
    BoardLink link(line);
    link.setStop(&stop);

    // 1. The port.
    if (!link.open(line.baud())) {
        Finding(QStringLiteral("port ") + link.portName() + QStringLiteral(": ") + BoardRequests::openTrouble(link));
        Finding(QStringLiteral("nothing was sent: mend the port, then run km7420t-cli doctor --port ") + given +
                QStringLiteral(" again"));
        return kExitNoAnswer;
    }
    const bool converter = link.throughConverter();
    const bool gateway = link.hidesBoardAddress();
    Finding(QStringLiteral("port ") + link.portName() +
            (converter ? QStringLiteral(": the converter took the connection")
                       : QStringLiteral(": a serial device, opened, not held by another program")));

    // 2. The address query at each rate; through a converter the converter's serial side sets the rate,
    // and the tool cannot change it from the network.
    std::vector<int> rates = line.bauds;
    if (converter) {
        rates.resize(1);
        Finding(QStringLiteral("through a converter the baud rate is the converter's own, set on the converter: "
                               "asked once"));
    }
    int foundAddress = -1;
    int foundBaud = 0;
    bool echoSeen = false;
    std::vector<int> garbledRates;
    for (const int baud : rates) {
        QCoreApplication::processEvents();
        if (stop.requested())
            break;
        if (!link.open(baud)) {
            Finding(QStringLiteral("port ") + link.portName() + QStringLiteral(": would not open again at ") +
                    Rate(baud));
            break;
        }
        Console::live(QStringLiteral("doctor: address query at ") + Rate(baud));
        const BoardAnswer query = link.ask(km::AddressReadHeader());
        Console::endLive();
        if (query.echoed && !echoSeen) {
            echoSeen = true;
            Finding(QStringLiteral("the adapter echoes every request (a two-wire RS-485 adapter that hears itself): "
                                   "harmless, the tool drops the echo"));
        }
        const Heard heard = HeardIn(query);
        if (heard == Heard::Board) {
            foundBaud = baud;
            foundAddress = query.byteAt(0);
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" a board answers the address query") +
                    (gateway ? QString() : QStringLiteral(": it is station ") + QString::number(foundAddress)));
            break;
        }
        if (heard == Heard::Garbled) {
            garbledRates.push_back(baud);
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" the address query got a garbled answer (") +
                    query.status() +
                    QStringLiteral("): several boards answering at once, or a board at another rate"));
        } else {
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" no answer to the address query"));
        }
        if (query.portLost) {
            Finding(QStringLiteral("port ") + link.portName() + QStringLiteral(": it went away"));
            return kExitNoAnswer;
        }
    }
    if (foundBaud != 0 && foundBaud != line.baud() && line.baudGiven)
        Finding(QStringLiteral("wrong rate: the board runs at ") + Rate(foundBaud) + QStringLiteral(", not at ") +
                Rate(line.baud()));

    // 3. A sweep when the query failed: at the rates whose answers were garbled, or else at the first.
    std::vector<int> sweptAt;
    std::vector<int> stations;
    QString foundStations; // the sweep's boards, as read's --station takes several
    if (foundBaud == 0 && !stop.requested()) {
        sweptAt = garbledRates.empty() ? std::vector<int>{rates.front()} : garbledRates;
        for (const int baud : sweptAt) {
            if (!link.open(baud))
                break;
            for (const int station : options.stations) {
                QCoreApplication::processEvents();
                if (stop.requested())
                    break;
                Console::live(QStringLiteral("doctor: sweep at %1 baud, station %2").arg(baud).arg(station));
                const BoardAnswer answer = link.ask(km::MeasurementReadHeader(std::uint8_t(station), 0x03, 0, 1),
                                                    options.sweepTimeout, 0);
                Console::endLive();
                if (HeardIn(answer) == Heard::Board) {
                    stations.push_back(station);
                    if (foundBaud == 0)
                        foundBaud = baud;
                } else if (HeardIn(answer) == Heard::Garbled) {
                    Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" station ") + QString::number(station) +
                            QStringLiteral(" gave a garbled answer: two boards on this address?"));
                }
            }
            if (!stations.empty())
                break;
        }
        if (!stations.empty()) {
            QStringList names;
            for (const int s : stations)
                names << QString::number(s);
            Finding(QStringLiteral("the sweep at ") + Rate(foundBaud) + QStringLiteral(" found ") +
                    Console::counted(long(stations.size()), "board", "boards") + QStringLiteral(": station ") +
                    names.join(QStringLiteral(", ")));
            foundAddress = stations.front();
            foundStations = names.join(QLatin1Char(','));
        } else if (!stop.requested()) {
            QStringList names;
            for (const int b : sweptAt)
                names << QString::number(b);
            Finding(QStringLiteral("the sweep of ") + Console::counted(long(options.stations.size()), "station", "stations") +
                    QStringLiteral(" at ") + names.join(QStringLiteral(", ")) +
                    QStringLiteral(" baud found no board: check the wiring (A and B swapped?), the board's power, ") +
                    QStringLiteral("and the other rates with km7420t-cli scan --baud all --stations 1-247"));
        }
    }
    link.close();

    // 4. What a gateway means for the address.
    if (gateway && foundBaud != 0 && stations.empty()) {
        Finding(QStringLiteral("through a Modbus TCP gateway the answer carries the unit asked, not the board's "
                               "address: find it with a sweep, or reach the converter as rtu-tcp:// if it "
                               "carries RTU frames"));
        Console::out(QStringLiteral("km7420t-cli scan --port ") + given + QStringLiteral(" --stations 1-247\n"));
        return kExitOk;
    }
    if (foundBaud == 0 || foundAddress < 0) {
        if (stop.requested())
            Console::error(QStringLiteral("doctor stopped"));
        return kExitNoAnswer;
    }
    QString command = QStringLiteral("km7420t-cli read --port ") + given;
    if (!converter)
        command += QStringLiteral(" --baud ") + QString::number(foundBaud);
    command += QStringLiteral(" --station ") +
               (foundStations.isEmpty() ? QString::number(foundAddress) : foundStations);
    Console::out(command + QLatin1Char('\n'));
    return kExitOk;
}
