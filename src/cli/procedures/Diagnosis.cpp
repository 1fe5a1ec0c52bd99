#include "cli/procedures/Diagnosis.h"

#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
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

bool Refused(const BoardAnswer& answer)
{
    return answer.verdict.status == km::ReplyStatus::Exception;
}

// "exception 2 (illegal data address)": the Modbus standard's name of the code, where it has one.
QString ExceptionText(int code)
{
    static const char* const names[] = {nullptr,
                                        "illegal function",
                                        "illegal data address",
                                        "illegal data value",
                                        "slave device failure",
                                        "acknowledge",
                                        "slave device busy"};
    QString text = QStringLiteral("exception ") + QString::number(code);
    if (code > 0 && code < int(std::size(names)))
        text += QStringLiteral(" (") + QLatin1String(names[code]) + QLatin1Char(')');
    return text;
}

QString RefusesTheRead(int code)
{
    return QStringLiteral("answers, refuses the read with ") + ExceptionText(code);
}

} // namespace

int Diagnosis::run()
{
    if (!checkPort())
        return kExitNoAnswer;
    // Every probe goes at another rate or to another station than the one before it, so a probe that
    // nothing answered is not waited out: its late answer could not be taken for the next one's.
    m_link.setSweeping(true);
    const bool lineKept = queryRates();
    if (lineKept && m_foundBaud == 0 && !m_link.stopAsked())
        sweep();
    m_link.setSweeping(false);
    m_link.close();
    return lineKept ? conclude() : kExitNoAnswer;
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
    int unwaited = 0; // the rate of the query before, when nothing came and its hold was not waited out
    for (const int baud : m_rates) {
        QCoreApplication::processEvents();
        if (m_link.stopAsked())
            break;
        Asked asked = queryAt(baud);
        bool waitedOut = false;
        // Garbage right after a query that was not waited out may be that query's answer come late at its
        // own rate (a board slower than --timeout), read at this one: the rate before is asked again, and
        // waited out this time.
        if (asked == Asked::Garbled && unwaited != 0 && !m_link.stopAsked()) {
            Finding(QStringLiteral("asking at ") + Rate(unwaited) +
                    QStringLiteral(
                        " again, waiting for a late answer: what came may be a slow board's, at its rate"));
            m_link.setSweeping(false);
            asked = queryAt(unwaited);
            m_link.setSweeping(true);
            waitedOut = true;
        }
        if (asked == Asked::Found || asked == Asked::NotOpened)
            break;
        if (asked == Asked::PortLost)
            return false;
        unwaited = asked == Asked::Silent && !waitedOut ? baud : 0;
    }
    if (m_foundBaud != 0 && m_foundBaud != m_plan.line.baud() && m_plan.line.baudGiven)
        Finding(QStringLiteral("wrong rate: the board runs at ") + Rate(m_foundBaud) + QStringLiteral(", not at ") +
                Rate(m_plan.line.baud()));
    return true;
}

Diagnosis::Asked Diagnosis::queryAt(int baud)
{
    if (!m_link.open(baud)) {
        Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": would not open again at ") +
                Rate(baud));
        return Asked::NotOpened;
    }
    Console::live(QStringLiteral("doctor: address query at ") + Rate(baud));
    const BoardAnswer query = m_link.ask(km::AddressReadHeader());
    Console::endLive();
    tellLine(query);
    const StationSweep::Heard heard = StationSweep::HeardIn(query);
    if (heard == StationSweep::Heard::Board) {
        m_foundBaud = baud;
        if (Refused(query) && !m_gateway) {
            // The refusal carries the board's address: the read the last line offers tells whether it
            // refuses every read, or only this one.
            tryTheRead(StationSweep::AnsweringStation(query), baud, query.verdict.exceptionCode);
            return Asked::Found;
        }
        m_foundAddress = StationSweep::AnsweringStation(query);
        Finding(
            QStringLiteral("at ") + Rate(baud) +
            (m_gateway && Refused(query)
                 ? QStringLiteral(" a board ") + RefusesTheRead(query.verdict.exceptionCode)
                 : QStringLiteral(" a board answers the address query")) +
            (m_gateway ? QString() : QStringLiteral(": it is station ") + QString::number(m_foundAddress)) +
            (query.late() ? QStringLiteral(", late: ") + query.lateText() : QString()));
        return Asked::Found;
    }
    m_lastQueryBaud = baud;
    if (heard == StationSweep::Heard::Garbled) {
        m_garbledRates.push_back(baud);
        Finding(QStringLiteral("at ") + Rate(baud) +
                QStringLiteral(" the address query got a garbled answer (") + query.status() +
                QStringLiteral("): several boards answering at once, or a board at another rate"));
    } else if (Refused(query)) {
        // A gateway's own exception: no board behind it answered.
        Finding(QStringLiteral("at ") + Rate(baud) +
                QStringLiteral(" the gateway answers the address query with ") + query.status() +
                QStringLiteral(": no board behind it responded"));
    } else if (!query.refusal.isEmpty()) {
        // Something came and was set aside: never "no answer".
        Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" the address query was not answered: ") +
                query.refusal);
    } else {
        Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" no answer to the address query"));
    }
    if (query.portLost) {
        Finding(QStringLiteral("port ") + m_link.portName() + QStringLiteral(": it went away"));
        return Asked::PortLost;
    }
    if (heard == StationSweep::Heard::Garbled)
        return Asked::Garbled;
    const bool nothingCame =
        query.bytes.isEmpty() && query.refusal.isEmpty() && !query.echoed && !query.lateAfter;
    return nothingCame ? Asked::Silent : Asked::Other;
}

void Diagnosis::tryTheRead(int station, int baud, int queryException)
{
    m_foundAddress = station;
    const BoardAnswer read = m_link.ask(RequestFrames::MeasurementRead(std::uint8_t(station)));
    tellLine(read);
    if (read.ok()) {
        Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" station ") + QString::number(station) +
                QStringLiteral(" refuses the address query with ") + ExceptionText(queryException) +
                QStringLiteral(", and answers the read"));
        return;
    }
    // The address query is a read of register 0 too: what the board said to it stands when the read at its
    // own station brought nothing clearer.
    const int code = Refused(read) ? read.verdict.exceptionCode : queryException;
    m_refusals.push_back({station, code});
    Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" station ") + QString::number(station) +
            QLatin1Char(' ') + RefusesTheRead(code));
}

void Diagnosis::sweep()
{
    m_sweptAt = m_garbledRates.empty() ? std::vector<int>{m_rates.front()} : m_garbledRates;
    std::vector<int> found;
    bool queryLate = false;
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
                if (heard == StationSweep::Heard::Board && Refused(answer))
                    m_refusals.push_back({station, answer.verdict.exceptionCode});
                if (heard == StationSweep::Heard::Garbled) {
                    Console::endLive();
                    Finding(QStringLiteral("at ") + Rate(baud) + QStringLiteral(" station ") + QString::number(station) +
                            QStringLiteral(" gave a garbled answer: two boards on this address?"));
                }
                return heard == StationSweep::Heard::Board;
            });
        Console::endLive();
        m_late.insert(m_late.end(), outcome.lateBoards.begin(), outcome.lateBoards.end());
        // The address query's answer, missed at its deadline, came while the sweep ran at its rate.
        queryLate = queryLate || (baud == m_lastQueryBaud &&
                                  std::find(outcome.lateBefore.begin(), outcome.lateBefore.end(),
                                            int(km::kAddressReadStation)) != outcome.lateBefore.end());
        if (!outcome.boards.empty()) {
            found = outcome.boards;
            m_foundBaud = baud;
            break;
        }
        if (outcome.stopped)
            break;
    }
    if (queryLate)
        Finding(QStringLiteral("at ") + Rate(m_lastQueryBaud) +
                QStringLiteral(
                    " the address query's answer came after its deadline, while the sweep ran: a board "
                    "is there, slower than --timeout allows"));
    if (!found.empty()) {
        Finding(QStringLiteral("the sweep at ") + Rate(m_foundBaud) + QStringLiteral(" found ") +
                Console::counted(long(found.size()), "board", "boards") + QStringLiteral(": station ") +
                Names(found, QStringLiteral(", ")));
        for (const int station : found)
            if (std::none_of(m_refusals.begin(), m_refusals.end(),
                             [&](const Refusal& r) { return r.station == station; }))
                m_swept.push_back(station);
        for (const Refusal& refusal : m_refusals)
            Finding(QStringLiteral("station ") + QString::number(refusal.station) + QLatin1Char(' ') +
                    RefusesTheRead(refusal.exception));
        m_foundAddress = found.front();
        // A late answer shows that its board is there; the deadline was too short for it.
        if (!m_late.empty())
            Finding(QStringLiteral("station ") + Names(m_late, QStringLiteral(", ")) +
                    QStringLiteral(" answered after the sweep's deadline (a slow board, or a busy gateway or "
                                   "converter): it is there; give it more time with --timeout"));
    } else if (queryLate) {
        Finding(
            QStringLiteral("no station answered the sweep in time: give the board more time with --timeout "
                           "and --sweep-timeout"));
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
    if (m_gateway && m_foundBaud != 0 && m_swept.empty() && m_refusals.empty()) {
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
    const QString line =
        QStringLiteral("--port ") + given +
        (m_converter ? QString() : QStringLiteral(" --baud ") + QString::number(m_foundBaud));
    // The boards that give the read: the one the address query found, or those of the sweep.
    const bool queryBoardReads =
        m_swept.empty() && std::none_of(m_refusals.begin(), m_refusals.end(),
                                        [&](const Refusal& r) { return r.station == m_foundAddress; });
    if (!queryBoardReads && m_swept.empty()) {
        // No command of this tool reads such a board: what works is reaching it.
        const Refusal& refusal = m_refusals.front();
        Console::out(QStringLiteral("what works: ") + line + QStringLiteral(" --station ") +
                     QString::number(refusal.station) +
                     QStringLiteral(" reach the board, which refuses the read with ") +
                     ExceptionText(refusal.exception) +
                     // No such function or registers: the board is not the kind this tool knows.
                     (refusal.exception == 1 || refusal.exception == 2
                          ? QStringLiteral(": a board of another kind, or of another firmware")
                          : QString()) +
                     QLatin1Char('\n'));
        return kExitNoAnswer;
    }
    Console::out(QStringLiteral("km7420t-cli read ") + line + QStringLiteral(" --station ") +
                 (queryBoardReads ? QString::number(m_foundAddress) : Names(m_swept, QStringLiteral(","))) +
                 QLatin1Char('\n'));
    return kExitOk;
}
