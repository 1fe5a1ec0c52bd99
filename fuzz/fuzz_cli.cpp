// The command line's own parsing, everything km7420t-cli does before it opens a port, and the reading it
// prints from a judged reply. Beyond "no crash" it checks what the command promises scripts:
//   - a duration is accepted only as an ASCII number with ms, s, min or h (or none), is then the value of
//     that number in that unit, never negative nor beyond a week, and its own spelling reads back to it;
//   - a subcommand's line either runs with every value in range (station 1..255, one of the five baud
//     rates, or all five for the scan, retries 0..100, COMn or a device path, the command's own options
//     within theirs), or stops with status 0 and its help, or with status 2 and its usage message,
//     never anything else;
//   - a reading of a register-read reply that the reply rules accepted shows each position as the board
//     map decodes it, and its JSON and CSV carry exactly the positions of the reply, with the map's keys,
//     names and units and the decoded numbers.
//
// Input: byte 0 picks one of the three; the rest spells a duration, a command line or a reply.

#include "FuzzInput.h"
#include "SealedFrame.h"
#include "board/BoardMap.h"
#include "board/Numbers.h"
#include "cli/commands/AddressCommand.h"
#include "cli/commands/CommandLine.h"
#include "cli/commands/DoctorCommand.h"
#include "cli/commands/ReadCommand.h"
#include "cli/commands/ScanCommand.h"
#include "cli/commands/SetCommand.h"
#include "cli/commands/WatchCommand.h"
#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/Duration.h"
#include "cli/output/Reading.h"
#include "cli/system/Console.h"
#include "protocol/ReplyRules.h"
#include "protocol/RequestFrame.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using Input = FuzzInput;

std::string g_context;

// A broken promise is a crash for the fuzzer, which keeps the input. The line-coverage build only replays
// a corpus and goes on, so that a known finding does not cut the replay short.
void Fail(const char* what)
{
    std::fprintf(stderr, "INVARIANT: %s\n  %s\n", what, g_context.c_str());
#ifndef KM_FUZZ_REPLAY
    std::abort();
#endif
}

#define CHECK(condition, what) \
    do {                       \
        if (!(condition)) {    \
            Fail(what);        \
            return;            \
        }                      \
    } while (0)

// ---- durations

constexpr long long kLongestMs = 8760LL * 3600000; // a year

// The duration grammar read by hand: blanks, ASCII digits with at most one decimal part, blanks, a
// unit, blanks. Nothing when the text is not one.
std::optional<long long> ExpectedDuration(const QString& text)
{
    // Blanks are the ASCII ones: space, tab, new line, vertical tab, form feed, carriage return.
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    int i = 0;
    const int n = int(text.size());
    while (i < n && blank(text[i]))
        ++i;
    const auto ascii = [&](int at) { return at < n && text[at] >= u'0' && text[at] <= u'9'; };
    const int start = i;
    while (ascii(i))
        ++i;
    if (i == start)
        return std::nullopt;
    if (i < n && text[i] == u'.') {
        if (!ascii(i + 1))
            return std::nullopt;
        i += 2;
        while (ascii(i))
            ++i;
    }
    const std::string number = text.mid(start, i - start).toStdString();
    while (i < n && blank(text[i]))
        ++i;
    int j = n;
    while (j > i && blank(text[j - 1]))
        --j;
    const QString unit = text.mid(i, j - i);
    double scale = 0;
    // A number without its unit is refused, 0 aside.
    if (unit.isEmpty() && std::strtod(number.c_str(), nullptr) != 0.0)
        return std::nullopt;
    if (unit.isEmpty() || unit == QLatin1String("ms"))
        scale = 1;
    else if (unit == QLatin1String("s"))
        scale = 1000;
    else if (unit == QLatin1String("min"))
        scale = 60000;
    else if (unit == QLatin1String("h"))
        scale = 3600000;
    else
        return std::nullopt;
    const double ms = std::round(std::strtod(number.c_str(), nullptr) * scale);
    if (!std::isfinite(ms) || ms > double(kLongestMs))
        return std::nullopt;
    return static_cast<long long>(ms);
}

void CheckDuration(const QString& text)
{
    g_context = "duration \"" + text.toStdString() + "\"";
    const auto parsed = ParseDuration(text);
    const auto expected = ExpectedDuration(text);
    CHECK(parsed.has_value() == expected.has_value(),
          parsed ? "a duration outside the grammar was accepted" : "a duration of the grammar was refused");
    if (!parsed)
        return;
    CHECK(parsed->count() >= 0 && parsed->count() <= kLongestMs,
          "an accepted duration is negative or beyond a week");
    CHECK(parsed->count() == *expected, "a duration is not the value of its number in its unit");
    const QString spelled = DurationText(*parsed);
    g_context += ", spelled \"" + spelled.toStdString() + "\"";
    const auto back = ParseDuration(spelled);
    CHECK(back && *back == *parsed, "the spelling of a duration does not read back as it");
}

QString DurationTokens(Input& in)
{
    // Digits, units and near-units, signs and exponents, blanks ASCII and not, digits that are not ASCII,
    // and the week on either side of its limit.
    static const char* const tokens[] = {
        "0",         "1",   "2",   "3",     "4",      "5",         "6",         "7",      "8",      "9",
        "00",        ".",   " ",   "\t",    "ms",     "s",         "min",       "h",      "m",      "sec",
        "hr",        "d",   "-",   "+",     "e",      "\n",        "MS",        "\u00A0", "\u0663", "\uFF13",
        "999999999", "1e3", "168", "10080", "604800", "604800000", "604800001", "0.0005", "0.5",    "0.4999"};
    QString text;
    while (in.more()) {
        const std::uint8_t b = in.byte();
        text += QString::fromUtf8(tokens[b % (sizeof tokens / sizeof tokens[0])]);
    }
    return text;
}

// ---- command lines

const char* const kCommands[] = {"read", "watch", "set", "address", "scan", "doctor"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

// Each option with a value with the values near its edges, so that --option=value lines get past the
// parser as often as they get stopped by it.
struct OptionValues {
    const char* option;
    const char* values; // separated by "|"
};
const OptionValues kOptionValues[] = {
    {"--port",
     "COM1|COM3|COM25|COM26|COM0|com7|COM255|COM256|COM007|COM|COM1\n|/dev/ttyUSB0|/dev/null/x|ttyS0|"
     "tcp://10.0.0.5|tcp://h:1502|rtu-tcp://h:4001|rtu-tcp://h|tcp://:502|tcp://h:0|tcp://h:70000|"
     "udp://h:1|TCP://[::1]:5|tcp://u@h:1|tcp://h:1/x|"},
    {"--baud", "2400|4800|9600|19200|38400|1200|all|ALL|0|-1||9600.0"},
    {"--station", "0|1|2|247|250|251|255|256|-1|+3| 7 |0x10||1,2,7|1-4|4-1|1,1|1-|0-3|250-256"},
    {"--timeout", "500ms|2s|1.5min|8h|0ms|1x|169h|168h|-1||0|5sec"},
    {"--retries", "0|1|2|99|100|101|-1|+3| 7 |abc|"},
    {"--format", "table|csv|json|xml||JSON"},
    {"--set", "0|1|247|250|251|255|-1|abc|1.5|"},
    {"--stations", "1-247|1-10,37|5-3|1-|,|1--2|0-3|250-255|1|255|256|-1|"},
    {"--sweep-timeout", "50ms|0|-5ms|1h|169h|x"},
    {"--interval", "1s|0|0ms|-1s|2.5min|1e3"},
    {"--duration", "8h|0|0s|90s|168h|169h|-1"},
    {"--count", "0|1|100|-1|9999999999|99999999999999999999|abc|1.5"},
    {"--csv", "log.csv||/nonexistent/x.csv"},
    {"--plot", "x.png|x.PNG|x.jpg|/nonexistent/x.png|"},
    {"--plot-size", "1200x800|320x240|319x240|10000x10000|10001x10|abc"},
    {"--help", "1|"},
    {"--list", "1|"},
    {"--force", "1|"},
};
constexpr int kOptionValueCount = int(sizeof kOptionValues / sizeof kOptionValues[0]);

QStringList Vocabulary()
{
    QStringList words = {
        // options of every command
        "--port", "--baud", "--station", "--timeout", "--retries", "--help", "-h", "-?", "--help-all",
        "--format", "--list", "--set", "--stations", "--sweep-timeout", "--interval", "--duration", "--count",
        "--csv", "--plot", "--plot-size", "--", "-", "-port", "-station", "--bogus", "-x", "--force",
        "--append", "--overwrite", "--trace", "--port", "--station", "--baud", "--plot-size", "--set",
        // their values
        "COM1", "COM3", "COM25", "COM26", "COM0", "com7", "COM255", "COM256", "COM007", "COM", "COM1\n",
        "/dev/ttyUSB0", "/dev/null/x", "ttyS0", "2400", "4800", "9600", "19200", "38400", "1200", "all",
        "ALL", "0", "1", "2", "99", "100", "101", "247", "250", "251", "255", "256", "-1", "-1.5", "-.5",
        "1.5", "+3", " 7 ", "0x10", "1e2", "", "500ms", "2s", "1.5min", "8h", "0ms", "1x", "169h", "168h",
        "table", "csv", "json", "xml", "1-247", "1-10,37", "5-3", "1-", ",", "1--2", "0-3", "250-255",
        "1200x800", "320x240", "319x240", "10000x10000", "x.png", "x.PNG", "x.jpg", "/nonexistent/x.png",
        "log.csv", "9999999999", "-0", "abc", "温度值", "\u00A0"};
    for (const board::Position& position : board::Positions())
        words << QString::fromUtf8(position.key);
    return words;
}

QStringList Tokens(Input& in)
{
    static const QStringList vocabulary = Vocabulary();
    QStringList tokens;
    while (in.more() && tokens.size() < 24) {
        const std::uint8_t b = in.byte();
        if (b < 140) {
            tokens << vocabulary[b % vocabulary.size()];
        } else if (b < 230) { // --option=value, the one way to give an option a value that starts with "-"
            const OptionValues& option = kOptionValues[(b - 140) % kOptionValueCount];
            const QStringList values = QString::fromUtf8(option.values).split(QLatin1Char('|'));
            tokens << QString::fromLatin1(option.option) + QLatin1Char('=') +
                          values[in.byte() % values.size()];
        } else { // raw bytes
            tokens << QString::fromUtf8(in.bytes(in.byte() % 12));
        }
    }
    return tokens;
}

bool KnownBaud(int rate)
{
    return std::find(board::kBaudRates.begin(), board::kBaudRates.end(), rate) != board::kBaudRates.end();
}

bool AllBauds(const std::vector<int>& bauds)
{
    return bauds == std::vector<int>(board::kBaudRates.begin(), board::kBaudRates.end());
}

void CheckLine(const LineOptions& line, bool scan)
{
    CHECK(line.station() >= 1 && line.station() <= 255, "an accepted station is outside 1..255");
    CHECK(std::find(line.stations.begin(), line.stations.end(), 250) == line.stations.end(),
          "station 250, the address query's, was accepted as a station");
    if (scan) {
        CHECK((line.bauds.size() == 1 && line.baudGiven && KnownBaud(line.bauds[0])) || AllBauds(line.bauds),
              "the scan runs at a rate that is not one of the five, nor at all five");
    } else {
        CHECK(line.bauds.size() == 1 && KnownBaud(line.bauds[0]), "an accepted rate is not one of the five");
        CHECK(line.baudGiven || line.bauds[0] == 9600, "the rate is not 9600 when none was given");
    }
    CHECK(line.retries >= 0 && line.retries <= 100, "accepted retries are outside 0..100");
    CHECK(line.turnaround.count() >= 0, "an accepted timeout is negative");
    if (line.comPort() != 0) {
        // "COMn", any case, n in decimal digits with its value the port.
        const QString port = line.port.trimmed();
        bool ok = false;
        const int n = port.mid(3).toInt(&ok);
        CHECK(line.devicePath().isEmpty(), "a COM port comes with a device path");
        CHECK(line.comPort() >= 1 && line.comPort() <= 255, "an accepted COM port is outside 1..255");
        CHECK(port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && ok && n == line.comPort(),
              "the COM port is not the number given");
    } else if (line.target().isNetwork()) {
        const QString port = line.port.trimmed().toLower();
        CHECK(line.devicePath().isEmpty() && !line.target().host.isEmpty() && line.target().port > 0 &&
                  (port.startsWith(QLatin1String("tcp://")) || port.startsWith(QLatin1String("rtu-tcp://"))),
              "a converter's URL without a host, a port or its scheme was accepted");
    } else {
        CHECK(!line.devicePath().isEmpty() && line.devicePath() == line.port.trimmed() &&
                  line.port.contains(QLatin1Char('/')),
              "a port that is neither COMn, a device path nor a converter's URL was accepted");
    }
    CHECK(!line.stations.empty() && line.stations.front() == line.station(), "the stations do not begin with the station");
}

// The option names given before "--" (an option's value, spaced or after "=", is no name). On an
// accepted line no option that takes a value comes twice: one of the two would be dropped unsaid.
const QStringList& Flags()
{
    static const QStringList flags = {"help",  "h",      "?",         "help-all", "list",
                                      "force", "append", "overwrite", "trace"};
    return flags;
}

QStringList GivenOptions(const QStringList& arguments)
{
    const QStringList& flags = Flags();
    QStringList given;
    for (int i = 2; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (!a.startsWith(QLatin1Char('-')) || a.size() < 2 || a[1].isDigit() || a[1] == QLatin1Char('.'))
            continue;
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        given << name;
        if (!a.contains(QLatin1Char('=')) && !flags.contains(name))
            ++i; // its value
    }
    return given;
}

void CheckGivenOnce(const QStringList& arguments)
{
    const QStringList& flags = Flags();
    const QStringList given = GivenOptions(arguments);
    for (const QString& name : given)
        CHECK(flags.contains(name) || given.count(name) == 1, "an option given twice was accepted");
    CHECK(!given.contains(QStringLiteral("plot-size")) || given.contains(QStringLiteral("plot")),
          "--plot-size was accepted without --plot");
}

// The command's status and words: accepted lines say nothing, help says its text on standard output,
// usage errors say "km7420t-cli <command>: ..." on standard error and end with status 2.
void CheckOutcome(const QString& command, const std::optional<int>& done, const Console::Capture& said)
{
    if (!done) {
        CHECK(said.out.isEmpty() && said.err.isEmpty(), "an accepted command line printed something");
        return;
    }
    CHECK(*done == 0 || *done == 2, "a command line ended before the port with a status other than 0 or 2");
    if (*done == 0) {
        CHECK(!said.out.isEmpty() && said.err.isEmpty(), "status 0 before the port without help or a list");
    } else {
        CHECK(said.out.isEmpty(), "a usage error printed on standard output");
        CHECK(said.err.startsWith(QStringLiteral("km7420t-cli: %1: ").arg(command)) &&
                  said.err.endsWith(QStringLiteral("(see km7420t-cli %1 --help)\n").arg(command)),
              "a usage error without the command's message");
    }
}

void CheckCommandLine(Input& in)
{
    const std::uint8_t pick = in.byte();
    QString word;
    if (pick < 240) {
        word = QString::fromLatin1(kCommands[pick % kCommandCount]);
    } else {
        static const char* const others[] = {"help", "--help", "-h", "--version", "", "-x", "reads", "READ"};
        word = QString::fromLatin1(others[pick % 8]);
    }
    const QStringList arguments = QStringList{QStringLiteral("km7420t-cli"), word} + Tokens(in);
    g_context = "arguments";
    for (const QString& a : arguments)
        g_context += " [" + a.toStdString() + "]";

    Console::Capture said;
    Console::captureInto(&said);
    std::optional<int> done;
    if (word == QLatin1String("read")) {
        ReadCommand::Options options;
        done = ReadCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckLine(options.line, false);
        CHECK(options.format == QLatin1String("table") || options.format == QLatin1String("csv") ||
                  options.format == QLatin1String("json"),
              "read accepted a format other than table, csv or json");
    } else if (word == QLatin1String("set")) {
        SetCommand::Options options;
        done = SetCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckLine(options.line, false);
        CHECK(options.row >= 0 && options.row < board::kParameterRows,
              "set accepted a row outside the table");
        CHECK(board::ParameterByKey(options.key) == options.row, "set writes another row than its key's");
        const board::EncodedParameter encoded = board::EncodeParameter(options.row, options.value);
        CHECK(encoded.error == board::ParameterError::None && encoded.value == options.encoded,
              "set sends a value the parameter's checks refuse or encode otherwise");
        CHECK(board::ReadBackOf(options.row, options.value, options.encoded).kind != board::ReadBack::Other,
              "set sends a value that would not read back as itself");
    } else if (word == QLatin1String("address")) {
        AddressCommand::Options options;
        done = AddressCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckLine(options.line, false);
        if (options.change) {
            CHECK(options.change->error == board::AddressError::None, "address sends a refused change");
            CHECK(options.change->oldAddress == options.line.station(), "the change is not of --station");
            CHECK(options.change->newAddress >= 1 && options.change->newAddress <= board::kHighestAddress,
                  "the new address is outside 1..250");
        }
    } else if (word == QLatin1String("scan")) {
        ScanCommand::Options options;
        done = ScanCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckLine(options.line, true);
        CheckGivenOnce(arguments);
        CHECK(options.line.baudGiven || AllBauds(options.line.bauds), "the scan without --baud skips a rate");
        std::set<int> seen;
        for (const int station : options.stations) {
            CHECK(station >= 1 && station <= 255, "the sweep passes a station outside 1..255");
            CHECK(seen.insert(station).second, "the sweep passes a station twice");
        }
        CHECK(options.sweepTimeout.count() >= 0, "a negative sweep deadline");
    } else if (word == QLatin1String("watch")) {
        WatchCommand::Options options;
        done = WatchCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckLine(options.line, false);
        CheckGivenOnce(arguments);
        CHECK(options.interval.count() >= 0, "a negative interval");
        CHECK(!options.duration || options.duration->count() > 0, "a watch of no duration");
        CHECK(options.count >= 0, "a negative count");
        CHECK(!(options.duration && options.count > 0), "both --duration and --count");
        CHECK(options.plotPath.isEmpty() ||
                  options.plotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive),
              "a picture that is not a .png file");
        CHECK(options.plotSize.width() >= 320 && options.plotSize.height() >= 240 &&
                  options.plotSize.width() <= 10000 && options.plotSize.height() <= 10000,
              "a picture size out of range");
    } else if (word == QLatin1String("doctor")) {
        DoctorCommand::Options options;
        done = DoctorCommand::parse(arguments, options);
        Console::captureInto(nullptr);
        CheckOutcome(word, done, said);
        if (done)
            return;
        CheckGivenOnce(arguments);
        CHECK(!GivenOptions(arguments).contains(QStringLiteral("station")), "doctor took a --station");
        // Every rate once, the one given (or 9600) first.
        std::vector<int> rates = options.line.bauds;
        CHECK(!rates.empty() && rates.front() == (options.line.baudGiven ? options.line.baud() : 9600) &&
                  KnownBaud(rates.front()),
              "doctor does not ask the rate given first");
        std::sort(rates.begin(), rates.end());
        CHECK(AllBauds(rates), "doctor does not ask every rate once");
        CHECK(options.line.retries >= 0 && options.line.retries <= 100,
              "accepted retries are outside 0..100");
    } else {
        // Not a command: the overview and 0 for help and the version, else status 2.
        const int status = CommandLine::run(arguments);
        Console::captureInto(nullptr);
        const bool help = word == QLatin1String("help") || word == QLatin1String("--help") ||
                          word == QLatin1String("-h") || word == QLatin1String("--version");
        CHECK(status == (help ? 0 : 2), "the overview's status is wrong");
        CHECK(help ? (!said.out.isEmpty() && said.err.isEmpty())
                   : (said.out.isEmpty() && !said.err.isEmpty()),
              "the overview went to the wrong stream");
    }
}

// ---- readings

void CheckReading(Input& in)
{
    const std::uint8_t station = in.byte();
    const std::uint8_t function = in.byte() & 1 ? 0x04 : 0x03;
    const std::uint8_t start = in.byte();
    const std::uint8_t shape = in.byte();
    // Mostly the 19 registers of the measurement read, sometimes fewer, sometimes more than the map has.
    const int count = shape < 160 ? board::kPositions : 1 + shape % 32;
    const km::RequestHeader header = km::MeasurementReadHeader(station, function, start, std::uint8_t(count));
    const km::RequestFrame frame = km::CompleteFrame(header);
    const km::ExpectedReply expected = km::ReplyTo(frame);

    QByteArray body;
    body += char(station);
    body += char(function);
    body += char(2 * count);
    body += in.bytes(std::size_t(2 * count));
    while (body.size() < 3 + 2 * count)
        body += char(0xFF); // the board's "no value"
    QByteArray reply = Sealed(body);
    // A byte changed, then sealed again or not: the rules decide whether it is a reply.
    const std::uint8_t tweak = in.byte();
    if (tweak & 1) {
        const int at = int(tweak >> 1) % int(body.size());
        body[at] = char(std::uint8_t(body[at]) ^ std::max<std::uint8_t>(1, in.byte()));
        reply = tweak & 2 ? Sealed(body) : body + reply.right(2);
    }
    g_context = "reply " + reply.toHex(' ').toStdString();

    BoardAnswer answer;
    answer.verdict = km::JudgeReply(expected, reinterpret_cast<const std::uint8_t*>(reply.constData()),
                                    std::size_t(reply.size()));
    answer.bytes = reply;
    if (!(tweak & 1))
        CHECK(answer.ok(), "the correct reply to a read was refused");
    if (!answer.ok())
        return;

    const Reading reading(answer);
    const int pairs = std::uint8_t(reply[2]) / 2;
    CHECK(reading.count() == pairs, "the reading does not hold the reply's registers");
    const int n = std::min(pairs, board::kPositions);
    for (int k = 0; k < n; ++k) {
        const int raw = std::uint8_t(reply[3 + 2 * k]) << 8 | std::uint8_t(reply[4 + 2 * k]);
        CHECK(reading.raw(k) == raw, "a register of the reading is not the reply's");
        CHECK(reading.text(k) == board::DecodeRegister(k, raw),
              "a text of the reading is not the map's decode");
        CHECK(reading.number(k) == board::DecodedNumber(k, raw), "a number of the reading is not the map's");
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reading.json().toUtf8(), &error);
    g_context += "\n  json " + reading.json().toStdString();
    CHECK(error.error == QJsonParseError::NoError && document.isObject(),
          "the JSON of a reading does not parse");
    const QJsonObject object = document.object();
    CHECK(object.size() == n, "the JSON does not hold one member per position");
    for (int k = 0; k < n; ++k) {
        const board::Position& position = board::Positions()[std::size_t(k)];
        const QJsonValue member = object.value(QString::fromUtf8(position.key));
        CHECK(member.isObject(), "a position is missing from the JSON");
        const QJsonObject fields = member.toObject();
        CHECK(fields.size() == 3, "a JSON position holds other members than value, unit and name");
        CHECK(fields.value(QStringLiteral("value")).isDouble() &&
                  fields.value(QStringLiteral("value")).toDouble() == board::DecodedNumber(k, reading.raw(k)),
              "a JSON value is not the decoded number");
        CHECK(fields.value(QStringLiteral("unit")).toString() == QString::fromUtf8(position.unit),
              "a JSON unit is not the map's");
        CHECK(fields.value(QStringLiteral("name")).toString() == QString::fromUtf8(position.name),
              "a JSON name is not the map's");
    }

    const QStringList rows = reading.csv().split(QLatin1Char('\n'));
    g_context += "\n  csv " + reading.csv().toStdString();
    CHECK(rows.size() == n + 2 && rows.last().isEmpty(), "the CSV does not hold one row per position");
    CHECK(rows.first() == QLatin1String("key,name,value,unit"), "the CSV header is wrong");
    for (int k = 0; k < n; ++k) {
        const board::Position& position = board::Positions()[std::size_t(k)];
        CHECK(rows[k + 1] == QStringList({QString::fromUtf8(position.key), QString::fromUtf8(position.name),
                                          reading.text(k), QString::fromUtf8(position.unit)})
                                 .join(QLatin1Char(',')),
              "a CSV row is not the position's key, name, text and unit");
    }
    CHECK(reading.table().count(QLatin1Char('\n')) == n, "the table does not hold one line per position");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_cli";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        auto* a = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("km7420t-cli"));
        // As the command sets it: "." and no grouping, whatever the system's locale.
        QLocale numbers = QLocale::c();
        numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        Numbers::Locale() = numbers;
        return a;
    }();
    (void)app;
    if (size < 1)
        return 0;
    Input in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        CheckDuration(data[0] & 0x80 ? QString::fromUtf8(in.bytes(size)) : DurationTokens(in));
        break;
    case 1:
        CheckCommandLine(in);
        break;
    default:
        CheckReading(in);
        break;
    }
    return 0;
}
