#include "cli/procedures/Diagnosis.h"

#include "cli/lineuse/FailureText.h"
#include "cli/procedures/StationSweep.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"
#include "cli/system/PortSurvey.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

void Finding(const QString& text) { Console::out(text + QLatin1Char('\n')); }

QString Rate(int baud) { return QString::number(baud) + QStringLiteral(" baud"); }

QString Names(const std::vector<int>& numbers, const QString& separator)
{
    QStringList names;
    for (const int n : numbers)
        names << QString::number(n);
    return names.join(separator);
}

} // namespace

int Diagnosis::run()
{
    if (!checkPort())
        return kExitNoAnswer;
    if (!queryRates())
        return kExitNoAnswer;
    if (m_foundBaud == 0 && !m_link.stopAsked())
        sweep();
    m_link.close();
    return conclude();
}

bool Diagnosis::checkPort()
{
    if (!m_link.open(m_plan.line.baud())) {
        Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": ") + FailureText::OpenTrouble(m_link));
        if (m_link.stopAsked())
            Console::error(QStringLiteral("doctor stopped"));
        else
            Finding(QStringLiteral("nothing was sent: mend the port, then run km7420t-cli doctor --port ") +
                    m_plan.line.port + QStringLiteral(" again"));
        return false;
    }
    m_converter = m_link.throughConverter();
    m_gateway = m_link.hidesBoardAddress();
    if (m_converter) {
        Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": the converter took the connection"));
        return true;
    }
    // The open kept to the rule `ports` lists by (a lock file, an exclusive flock, the tty's exclusive
    // mode); another program that has the line open without any of them is named as the listing names it.
    const QString shared = PortSurvey::SharedText(PortSurvey::OpenElsewhere(m_link.device()));
    Finding(QStringLiteral("port ") + m_link.portName() +
            QStringLiteral(": a serial device, opened, not held by another program") +
            (shared.isEmpty() ? QString() : QStringLiteral("; ") + shared));
    return true;
}

void Diagnosis::tellLine(const BoardAnswer& answer)
{
    if (answer.echoed && !m_echoTold) {
        m_echoTold = true;
        Finding(QStringLiteral("the adapter echoes every request (a two-wire RS-485 adapter that hears itself): "
                               "harmless, the tool drops the echo"));
    }
    if (m_link.fasterThanWire() && !m_fastTold) {
        m_fastTold = true;
        Finding(QStringLiteral("the line answers sooner than any wire could carry the frames: a software bridge or "
                               "a simulator, whose own timing the tool trusts"));
    }
}

bool Diagnosis::queryRates()
{
    // Through a converter the converter's serial side sets the rate, and the tool cannot change it from
    // the network.
    m_rates = m_plan.line.bauds;
    if (m_converter) {
        m_rates.resize(1);
        Finding(QStringLiteral("through a converter the baud rate is the converter's own, set on the converter: "
                               "asked once"));
    }
    for (const int baud : m_rates) {
        QCoreApplication::processEvents();
        if (m_link.stopAsked())
            break;
        if (!m_link.open(baud)) {
            Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": would not open again at ") +
                    Rate(baud));
            break;
        }
        Console::live(QStringLiteral("doctor: address query at ") + Rate(baud));
        const BoardAnswer query = m_link.ask(km::AddressReadHeader());
        Console::endLive();
        tellLine(query);
        const StationSweep::Heard heard = StationSweep::HeardIn(query);
        if (heard == StationSweep::Heard::Board) {
            m_foundBaud = baud;
            m_foundAddress = StationSweep::AnsweringStation(query);
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" a board answers the address query") +
                    (m_gateway ? QString() : QStringLiteral(": it is station ") + QString::number(m_foundAddress)) +
                    (query.late() ? QStringLiteral(", late: ") + query.lateText() : QString()));
            break;
        }
        if (heard == StationSweep::Heard::Garbled) {
            m_garbledRates.push_back(baud);
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" the address query got a garbled answer (") +
                    query.status() +
                    QStringLiteral("): several boards answering at once, or a board at another rate"));
        } else if (!query.refusal.isEmpty()) {
            // Something came and was set aside: never "no answer".
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" the address query was not answered: ") +
                    query.refusal);
        } else {
            Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" no answer to the address query"));
        }
        if (query.portLost) {
            Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": it went away"));
            return false;
        }
    }
    if (m_foundBaud != 0 && m_foundBaud != m_plan.line.baud() && m_plan.line.baudGiven)
        Finding(QStringLiteral("wrong rate: the board runs at ") + Rate(m_foundBaud) + QStringLiteral(", not at ") +
                Rate(m_plan.line.baud()));
    return true;
}

void Diagnosis::sweep()
{
    m_sweptAt = m_garbledRates.empty() ? std::vector<int>{m_rates.front()} : m_garbledRates;
    for (const int baud : m_sweptAt) {
        if (!m_link.open(baud))
            break;
        StationSweep::Sweep plan;
        plan.stations = m_plan.stations;
        plan.timeout = m_plan.sweepTimeout;
        plan.label = QStringLiteral("doctor: sweep at ") + Rate(baud);
        const StationSweep::Outcome outcome =
            StationSweep::Run(m_link, plan, [&](int station, const BoardAnswer& answer) {
                tellLine(answer);
                const StationSweep::Heard heard = StationSweep::HeardIn(answer);
                if (heard == StationSweep::Heard::Board && answer.late())
                    m_late.push_back(station);
                if (heard == StationSweep::Heard::Garbled) {
                    Console::endLive();
                    Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" station ") + QString::number(station) +
                            QStringLiteral(" gave a garbled answer: two boards on this address?"));
                }
                return heard == StationSweep::Heard::Board;
            });
        Console::endLive();
        m_late.insert(m_late.end(), outcome.lateBoards.begin(), outcome.lateBoards.end());
        if (!outcome.boards.empty()) {
            m_swept = outcome.boards;
            m_foundBaud = baud;
            break;
        }
        if (outcome.stopped)
            break;
    }
    if (!m_swept.empty()) {
        Finding(QStringLiteral("the sweep at ") + Rate(m_foundBaud) + QStringLiteral(" found ") +
                Console::counted(long(m_swept.size()), "board", "boards") + QStringLiteral(": station ") +
                Names(m_swept, QStringLiteral(", ")));
        m_foundAddress = m_swept.front();
        // A late answer shows that its board is there; the deadline was too short for it.
        if (!m_late.empty())
            Finding(QStringLiteral("station ") + Names(m_late, QStringLiteral(", ")) +
                    QStringLiteral(" answered after the sweep's deadline (a slow board, or a busy gateway or "
                                   "converter): it is there; give it more time with --timeout"));
    } else if (!m_link.stopAsked()) {
        Finding(QStringLiteral("the sweep of ") +
                Console::counted(long(m_plan.stations.size()), "station", "stations") + QStringLiteral(" at ") +
                Names(m_sweptAt, QStringLiteral(", ")) +
                QStringLiteral(" baud found no board: check the wiring (A and B swapped?), the board's power, ") +
                QStringLiteral("and the other rates with km7420t-cli scan --baud all --stations 1-247"));
    }
}

int Diagnosis::conclude()
{
    const QString& given = m_plan.line.port;
    // What a gateway means for the address.
    if (m_gateway && m_foundBaud != 0 && m_swept.empty()) {
        Finding(QStringLiteral("through a Modbus TCP gateway the answer carries the unit asked, not the board's "
                               "address: find it with a sweep, or reach the converter as rtu-tcp:// if it "
                               "carries RTU frames"));
        Console::out(QStringLiteral("km7420t-cli scan --port ") + given + QStringLiteral(" --stations 1-247\n"));
        return kExitOk;
    }
    if (m_foundBaud == 0 || m_foundAddress < 0) {
        if (m_link.stopAsked())
            Console::error(QStringLiteral("doctor stopped"));
        return kExitNoAnswer;
    }
    QString command = QStringLiteral("km7420t-cli read --port ") + given;
    if (!m_converter)
        command += QStringLiteral(" --baud ") + QString::number(m_foundBaud);
    command += QStringLiteral(" --station ") +
               (m_swept.empty() ? QString::number(m_foundAddress) : Names(m_swept, QStringLiteral(",")));
    Console::out(command + QLatin1Char('\n'));
    return kExitOk;
}
