/*
 * Declares the shared line options on a parser and turns what was typed into the fields of
 * LineOptions. read() takes port, baud, stations, trace, timeout and retries in that order and
 * stops at the first value it refuses, so the fields after it keep what they held before. The
 * caller sets stationTaken and stationList beforehand, because read() bases its station checks on
 * them. Of the port only the text is kept: target() parses it again at each call, and comPort()
 * and devicePath() each pick their part from that result.
 */
#include "cli/lineuse/LineOptions.h"

#include "board/BoardMap.h"
#include "cli/lineuse/Duration.h"
#include "cli/lineuse/StationList.h"
#include "line/TcpTransport.h"
#include "protocol/RequestFrame.h"

#include <algorithm>

namespace {

// Feeds both the help text and the refusal of a wrong rate, so the two follow board::kBaudRates
// without being edited.
QString BaudList()
{
    QStringList rates;
    for (const int rate : board::kBaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

// Both bounds are included and blanks around the number are dropped; empty text fails. `value` is
// written even when the answer is false (0 for text that is no number), so a caller must not use
// it then.
bool WholeNumber(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

void LineOptions::addTo(QCommandLineParser& parser, Bauds bauds, bool station)
{
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("Serial port: COMn (the window's COM names; on Linux the link COMn in "
                                     "~/.config/km7420t-tool/ports, or the converter a file COMn there "
                                     "names, else /dev/ttyS<n-1>; one that named a link or a file names "
                                     "only that while the command runs), a device path such as /dev/ttyUSB0, a "
                                     "Modbus TCP gateway tcp://HOST[:PORT] (port 502 unless given) or a "
                                     "converter carrying RTU frames over TCP rtu-tcp://HOST:PORT. "
                                     "Default COM1."),
                      QStringLiteral("port"), QStringLiteral("COM1")});
    // No default is given to the parser: read() tells a missing --baud by isSet() and reports it
    // in baudGiven, so that each command can choose its own default.
    parser.addOption({QStringLiteral("baud"),
                      bauds == Bauds::OneOrAll
                          ? QStringLiteral("Line speed: %1, or all (default all).").arg(BaudList())
                          : QStringLiteral("Line speed: %1 (default 9600).").arg(BaudList()),
                      QStringLiteral("rate")});
    // A command that passes false here must also set stationTaken to false before read().
    // Otherwise the undeclared option reads as empty text, which ParseStations() refuses.
    if (station)
        parser.addOption(
            {QStringLiteral("station"),
             QStringLiteral("Bus address of the board, 1-255 but 250 (default 1). read and watch "
                            "take several boards on one line: a list and ranges such as 1,2,7 "
                            "or 1-4."),
             QStringLiteral("address"), QStringLiteral("1")});
    parser.addOption(
        {QStringLiteral("timeout"),
         QStringLiteral("Time the board is given to start its answer, beyond the request's and "
                        "the reply's time on the wire (ms, s; default %1, and %2 more through a "
                        "converter for the network; given, it covers the network too).")
             .arg(DurationText(std::chrono::duration_cast<std::chrono::milliseconds>(km::kBoardTurnaround)),
                  DurationText(TcpTransport::kNetworkAllowance)),
         QStringLiteral("duration")});
    parser.addOption({QStringLiteral("retries"),
                      QStringLiteral("Send an unanswered request again up to this many times (default 0)."),
                      QStringLiteral("count"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("trace"),
                      QStringLiteral("Print every frame to standard error: milliseconds since the start, "
                                     "direction, the bytes, and the verdict (ok, timeout, torn, bad-crc, "
                                     "late, ...).")});
}

bool LineOptions::read(const QCommandLineParser& parser, Bauds allowed, QString& error)
{
    port = parser.value(QStringLiteral("port"));
    // Parsed only to check the text and get the reason for a refusal; the result is dropped, since
    // target() works it out again.
    LineTarget named;
    QString why;
    if (!ParseLineTarget(port, named, why)) {
        error = QStringLiteral("--port: %1").arg(why);
        return false;
    }

    baudGiven = parser.isSet(QStringLiteral("baud"));
    const QString baudText = parser.value(QStringLiteral("baud"));
    if (!baudGiven) {
        // 9600 as the window starts; the scan asks every rate unless told one.
    } else if (baudText == QLatin1String("all") && allowed == Bauds::OneOrAll) {
        // Table order is kept, so baud() then returns the first rate of the table.
        bauds.assign(board::kBaudRates.begin(), board::kBaudRates.end());
    } else {
        // The limits of WholeNumber() only sort out what is no plausible number; the table
        // decides. 9601 passes the first test, matches no entry and is refused.
        int rate = 0;
        bool known = false;
        if (WholeNumber(baudText, 1, 1000000, rate))
            for (const int r : board::kBaudRates)
                known = known || r == rate;
        if (!known) {
            // The three texts go in with a single arg() call, which replaces all places at once,
            // so a "%1" typed by the user is printed as it stands.
            error = QStringLiteral("--baud takes %1%2, not \"%3\"")
                        .arg(BaudList(), allowed == Bauds::OneOrAll ? QStringLiteral(" or all") : QString(),
                             baudText);
            return false;
        }
        bauds = {rate};
    }

    if (stationTaken && !readStations(parser, error))
        return false;
    trace = parser.isSet(QStringLiteral("trace"));

    if (parser.isSet(QStringLiteral("timeout"))) {
        // Read only when given, so that without --timeout the turnaround keeps its preset and
        // timeoutGiven stays false. ReadDuration() gets `error` itself, hence the bare return
        // below.
        const auto timeout =
            ReadDuration(QStringLiteral("--timeout"), parser.value(QStringLiteral("timeout")), kAllowanceRange, error);
        if (!timeout)
            return false;
        // Milliseconds widen to the field's microseconds without loss: 50 ms is stored as 50000.
        turnaround = *timeout;
        timeoutGiven = true;
    }

    // Needs no isSet(): the declared default "0" goes through the same check as a typed value.
    if (!WholeNumber(parser.value(QStringLiteral("retries")), 0, 100, retries)) {
        error = QStringLiteral("--retries takes a whole number from 0 to 100, not \"%1\"")
                    .arg(parser.value(QStringLiteral("retries")));
        return false;
    }
    return true;
}

bool LineOptions::readStations(const QCommandLineParser& parser, QString& error)
{
    // Station 0 is the broadcast address: boards take a broadcast without answering it.
    const QString stationText = parser.value(QStringLiteral("station"));
    const auto parsed = ParseStations(stationText);
    if (!parsed) {
        error = QStringLiteral("--station takes a bus address from 1 to 255, not \"") + stationText +
                QLatin1Char('"') + (stationList ? QStringLiteral(" (several: 1,2,7 or 1-4)") : QString());
        return false;
    }
    // The narrowing to eight bits loses nothing, because ParseStations() lets through only 1 to
    // 255.
    stations.assign(parsed->begin(), parsed->end());
    // Counts stations after duplicates are gone, so "3,3" or "5-5" is one station and is accepted
    // even where a list is not.
    if (stations.size() > 1 && !stationList) {
        // Built by concatenation: the text is the user's and may hold a "%1" of its own.
        error = QStringLiteral("--station takes one bus address here (read and watch take several), not \"") +
                stationText + QLatin1Char('"');
        return false;
    }
    // Runs on the expanded list, so a range that merely crosses 250 is refused as a whole:
    // "249-251" fails on its second station.
    for (const int station : stations)
        if (const QString refusal = StationRefusal(station); !refusal.isEmpty()) {
            error = QStringLiteral("--station ") + refusal;
            return false;
        }
    return true;
}

// Falls back to a default target because `port` is a public field and may have been replaced since
// read() checked it.
LineTarget LineOptions::target() const
{
    LineTarget named;
    QString why;
    if (!ParseLineTarget(port, named, why))
        return LineTarget();
    return named;
}

int LineOptions::comPort() const
{
    const LineTarget named = target();
    return named.kind == LineTarget::Kind::ComName ? named.comPort : 0;
}

QString LineOptions::devicePath() const
{
    const LineTarget named = target();
    return named.kind == LineTarget::Kind::Device ? named.device : QString();
}
