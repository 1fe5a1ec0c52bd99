/*
 * Adds the two sweep options to a command and reads them into `stations` and `timeout`, refusing
 * at the first bad value.
 */
#include "cli/lineuse/SweepOptions.h"

#include "cli/lineuse/Duration.h"
#include "cli/lineuse/StationList.h"

void SweepOptions::addTo(CommandParser& command, const QString& stationsHelp, const QString& defaultStations)
{
    command.addOption({QStringLiteral("stations"), stationsHelp, QStringLiteral("list"), defaultStations});
    command.addOption({QStringLiteral("sweep-timeout"),
                       QStringLiteral("Time each swept station is given to start its answer (default 50ms)."),
                       QStringLiteral("duration"), QStringLiteral("50ms")});
}

bool SweepOptions::read(const QCommandLineParser& parser, QString& error)
{
    const QString stationText = parser.value(QStringLiteral("stations"));
    // Without the option and without a default the text is empty, and `stations` stays as it was.
    // A default is parsed like typed text. An empty value given on purpose also goes to
    // ParseStations(), which refuses it instead of silently skipping the sweep.
    if (!stationText.isEmpty() || parser.isSet(QStringLiteral("stations"))) {
        const auto parsed = ParseStations(stationText);
        if (!parsed) {
            // Built by concatenation: the text is the user's and may hold a "%1" of its own.
            error = QStringLiteral("--stations takes stations 1 to 255 such as 1-247 or 1-10,37, not \"") +
                    stationText + QLatin1Char('"');
            return false;
        }
        stations = *parsed;
    }
    // Read on every call, since the declared default "50ms" takes the same path as a typed
    // duration.
    const auto parsedTimeout = ReadDuration(QStringLiteral("--sweep-timeout"),
                                            parser.value(QStringLiteral("sweep-timeout")), kAllowanceRange, error);
    if (!parsedTimeout)
        return false;
    timeout = *parsedTimeout;
    return true;
}
