/*
 * Declares the serial line's options and turns their text into checked values. addTo() registers
 * them before parsing; read() takes them afterwards and stops at the first bad one with a message
 * in error. Fields ahead of the bad one are already overwritten by then, so the object is fit for
 * use only after read() returns true. Both need the same Bauds choice, which decides whether "all"
 * is offered and accepted.
 */
#include "cli/LineOptions.h"

#include "board/BoardMap.h"
#include "cli/Duration.h"

#include <QRegularExpression>

namespace {

// Help and error message draw on the same table that read() checks against, so a rate added there
// appears in both.
QString BaudList()
{
    QStringList rates;
    for (const int rate : board::kBaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

// The value is written even when the result is false: 0 for text that is no number, the number
// itself when it is out of range. Blanks around the number are accepted.
bool WholeNumber(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

void LineOptions::addTo(QCommandLineParser& parser, Bauds bauds)
{
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("Serial port: COMn (the window's COM names; on Linux the link COMn in "
                                     "~/.config/km7420t-tool/ports, else /dev/ttyS<n-1>) or a device path "
                                     "such as /dev/ttyUSB0. Default COM1."),
                      QStringLiteral("port"), QStringLiteral("COM1")});
    // The default stands in the help text only; without the option, read() leaves bauds as it was.
    parser.addOption({QStringLiteral("baud"),
                      bauds == Bauds::OneOrAll
                          ? QStringLiteral("Line speed: %1, or all (default all).").arg(BaudList())
                          : QStringLiteral("Line speed: %1 (default 9600).").arg(BaudList()),
                      QStringLiteral("rate")});
    parser.addOption({QStringLiteral("station"),
                      QStringLiteral("Bus address of the board, 1-255 (default 1)."),
                      QStringLiteral("address"), QStringLiteral("1")});
    // The cast drops any part of the default below a whole millisecond.
    parser.addOption(
        {QStringLiteral("timeout"),
         QStringLiteral("Time the board is given to start its answer, beyond the request's and "
                        "the reply's time on the wire (ms, s; default %1).")
             .arg(DurationText(std::chrono::duration_cast<std::chrono::milliseconds>(km::kBoardTurnaround))),
         QStringLiteral("duration")});
    parser.addOption({QStringLiteral("retries"),
                      QStringLiteral("Send an unanswered request again up to this many times (default 0)."),
                      QStringLiteral("count"), QStringLiteral("0")});
}

bool LineOptions::read(const QCommandLineParser& parser, Bauds allowed, QString& error)
{
    port = parser.value(QStringLiteral("port"));
    // "com3" gives comPort 3. COM0 and COM256 to COM999 fit the pattern but fail the range check,
    // and having no slash they end in the error.
    static const QRegularExpression comName(QStringLiteral(R"(^COM(\d{1,3})$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch com = comName.match(port);
    if (com.hasMatch() && WholeNumber(com.captured(1), 1, 255, comPort)) {
        devicePath.clear();
    } else if (port.contains(QLatin1Char('/'))) {
        // Exactly one of the two names the port: a path sets comPort to 0, a COM name clears
        // devicePath, which BoardLink::device() looks at first.
        comPort = 0;
        devicePath = port;
    } else {
        error = QStringLiteral("--port takes COMn (n from 1) or a device path, not \"%1\"").arg(port);
        return false;
    }

    baudGiven = parser.isSet(QStringLiteral("baud"));
    const QString baudText = parser.value(QStringLiteral("baud"));
    if (!baudGiven) {
        // 9600 as the window starts; the scan asks every rate unless told one.
    } else if (baudText == QLatin1String("all") && allowed == Bauds::OneOrAll) {
        bauds.assign(board::kBaudRates.begin(), board::kBaudRates.end());
    } else {
        // The range only screens out text that is no plausible number; membership in the table
        // decides.
        int rate = 0;
        bool known = false;
        if (WholeNumber(baudText, 1, 1000000, rate))
            for (const int r : board::kBaudRates)
                known = known || r == rate;
        if (!known) {
            // The three texts go in with one arg() call, so a "%1" typed by the user is not filled
            // in.
            error = QStringLiteral("--baud takes %1%2, not \"%3\"")
                        .arg(BaudList(), allowed == Bauds::OneOrAll ? QStringLiteral(" or all") : QString(),
                             baudText);
            return false;
        }
        bauds = {rate};
    }

    int value = 0;
    // Station 0 is the broadcast address: boards take a broadcast without answering it.
    if (!WholeNumber(parser.value(QStringLiteral("station")), 1, 255, value)) {
        error = QStringLiteral("--station takes a bus address from 1 to 255, not \"%1\"")
                    .arg(parser.value(QStringLiteral("station")));
        return false;
    }
    station = std::uint8_t(value);

    // Without the option, turnaround keeps its earlier value. "1.5s" gives 1500 ms, and a bare 0
    // is accepted too.
    if (parser.isSet(QStringLiteral("timeout"))) {
        const auto timeout = ParseDuration(parser.value(QStringLiteral("timeout")));
        if (!timeout) {
            error = DurationError(QStringLiteral("--timeout"), parser.value(QStringLiteral("timeout")));
            return false;
        }
        turnaround = *timeout;
    }

    // This counts repeats, not sends: with 2, BoardLink makes up to three attempts.
    if (!WholeNumber(parser.value(QStringLiteral("retries")), 0, 100, retries)) {
        error = QStringLiteral("--retries takes a whole number from 0 to 100, not \"%1\"")
                    .arg(parser.value(QStringLiteral("retries")));
        return false;
    }
    return true;
}
