// km7420t-sim: a stand-in for the KM7420T display board on a serial line, for demos and tests.
#include "BoardModel.h"
#include "Crc16.h"
#include "Faults.h"
#include "SimLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The one piece of state shared with the signal handler. SimLine's receive, echo and transmit take
// it by reference and check it in their waiting loops, so a signal ends the main loop by making
// receive return false, and the program then leaves through the normal destructors. volatile
// sig_atomic_t is the type a handler may write without a data race on the main flow.
volatile std::sig_atomic_t g_stop = 0;

// Only sets the flag, because almost nothing else may be called from a signal handler; closing the
// line and removing the link are left to the destructors in main.
void onStopSignal(int) { g_stop = 1; }

// The command line after parse has checked it. Board values and fault settings sit in their own
// structs, because makeBoards copies the first for each board while main's loop applies most of
// the second to each request.
struct Options {
    BoardSettings board;
    Faults faults;
    // Holds at least one address: addressList fails on an empty item, and without --address this
    // default stays. parse and the loop in main rely on that when they take the front element.
    std::vector<int> addresses{1}; // one board per address, all on the one line
    std::string device;
    std::string link;
    // -1 means the option was not given. 0 cannot serve for that, since port 0 asks the system for
    // a free port; the tests for these two fields are therefore >= 0.
    int tcpPort = -1;    // Modbus TCP gateway on 127.0.0.1
    int rtuTcpPort = -1; // transparent converter on 127.0.0.1
    bool askedUnit = true; // the gateway answers under the unit asked, not the board's address
    bool pacing = true;
    bool echo = false;
    int echoStopAfter = -1; // the adapter's echo stops after this many frames; -1: it never does
    int turnaroundMs = 0;
    int latencyMs = 0; // behind a converter: the network's time back to the master
    bool verbose = false;
};

// Kept by hand beside the code: the option names must match the chain in parse, the fault names
// those in addFaults, and the defaults quoted here repeat the initialisers in Options,
// BoardSettings and Faults. A change to one of them needs the same change in this text.
const char* const Usage = R"(Usage: km7420t-sim [options]

A Modbus RTU slave that behaves like the KM7420T display board. It creates a pseudo-terminal
(or serves --device) and prints the path on one line: "PTY /dev/pts/N" or "DEVICE <path>".
Behind a converter it listens on 127.0.0.1 instead and prints the URL the tool takes:
"LISTEN tcp://127.0.0.1:PORT" or "LISTEN rtu-tcp://127.0.0.1:PORT".
SIGINT or SIGTERM stops it.

Line:
  --address LIST         bus address of the board, 1-250 (default 1); a list such as 1,2,7 or 1-4
                         puts several boards on the line, each with its own values and drift. Every
                         board answers the address query (station 250), so with several their answers
                         collide and come back garbled, as on a real line
  --tcp PORT             be a Modbus TCP gateway with the board behind it, on 127.0.0.1:PORT (0: any
                         free port)
  --tcp-unit asked|board the unit a --tcp gateway answers under: the one it was asked (default, as the
                         Modbus TCP standard has it; the board's address does not reach the
                         network) or the board's own address from its reply
  --rtu-tcp PORT         be a transparent converter carrying RTU frames over TCP, on 127.0.0.1:PORT;
                         behind either, the replies keep the serial side's pace at --baud
  --latency-ms N         with --tcp or --rtu-tcp: the converter's network latency; each reply reaches the
                         client N ms after the serial side has finished it (default 0; 20 is realistic)
  --baud N               2400, 4800, 9600, 19200 or 38400 (default 9600); also held in register 11. A
                         write of one of these rates to register 11 moves the board to it from the next
                         request on (its echo still goes at the old rate), behind a converter too
  --device PATH          serve this serial device instead of a new pseudo-terminal
  --link PATH            make PATH a symbolic link to the pseudo-terminal (replaced if it exists, removed
                         at exit), so a COM name stays valid across restarts of the simulator
  --no-pacing            send replies at once instead of at the baud rate's character time
  --echo                 the line's adapter echoes: every request comes back at once, before any
                         answer, as a two-wire RS-485 adapter that hears itself returns it (not with --tcp);
                         with --fault silence an adapter that echoes with no board behind it
  --echo-stop-after N    the adapter echoes the first N frames the tool sends, then no more, while the
                         board goes on answering (implies --echo)
  --turnaround-ms N      the board's think time before it answers (default 0)
Measurements:
  --temperature-start C  air temperature to start from, for example -5.25 (default 21.5)
  --humidity-start P     relative humidity to start from (default 45)
  --co2-start PPM        CO2 to start from (default 650)
  --soil-reading N       raw soil probe reading in register 9 (default 2352)
  --no-drift             keep the measurements still
  --drift-interval-ms N  how often the measurements move (default 1000)
  --seed N               seed of the drift (default 7420)
A pseudo-terminal also carries the line speed the tool set: when it is not the board's rate, the
board hears garbage and answers nothing, as a real board would.
Faults (may be combined, separated by commas or given repeatedly):
  --fault silence        take no request: no answer, nothing stored
  --fault split          send each reply in pieces (--split-bytes N, default 3; --split-gap-ms N, default 100)
  --fault bad-crc        corrupt the reply's CRC
  --fault exception      answer every request with an exception: 04 (slave device failure), or the code
                         given with --exception-code N (1-11, the codes Modbus numbers)
  --fault stray          put line noise (FF 00) before each reply
  --fault other-station  answer under another station's address
  --fault offset-ignored the readings leave the calibration registers out (they are stored and read
                         back as ever): a board whose offsets do not act
  --fault baud-at-restart
                         a write to register 11 is stored, but the board goes on at its old rate, as
                         one that takes a new rate only at its next power-up
  --fault duplicate      send the reply twice: the copy right behind it, or --duplicate-gap-ms N later
  --fault late           hold the reply back --late-ms N (default 800) beyond its time: a very late reply
                         that comes after the master's deadline
  --fault stale-first    before the right reply, send the previous reply on the line again (an old frame,
                         then the right one); nothing extra before the first reply
  --fault junk-after     junk bytes follow the reply in the same write, through --tcp in the same TCP
                         segment as the answer: --junk-bytes N bytes FF (default 7), which never start a
                         Modbus TCP header, or the bytes --junk-hex HEX gives (for example 0007000000)
  --fault-count N        the faults hit only the first N requests (default 0: all)
  --fault-after N        the first N requests are answered well, the faults begin with the next (a
                         board that stops answering: --fault silence --fault-after N); a fault of
                         one reply hits exactly one with --fault-after N --fault-count 1
  --fault-station A      the faults hit only the board at address A, counting only its requests
Other:
  --verbose              log every frame to stderr
  --help                 show this text
  --version              show the version
)";

// Ends the process with status 2, which tells a wrong command line from a failure at run time
// (status 1, from main's catch). std::exit does not unwind the stack, so it belongs to argument
// handling, before the line and its link exist.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "km7420t-sim: %s\n(see km7420t-sim --help)\n", message.c_str());
    std::exit(2);
}

// Converts the whole argument or does not return. The bounds are inclusive, and callers keep them
// within the range of int, so their casts from long lose nothing.
long integerArgument(const std::string& option, const char* text, long low, long high)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text catches an argument without digits, such as an empty one, and a non-zero *end
    // catches trailing characters, as in "12x".
    if (errno || end == text || *end || value < low || value > high)
        fail(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// Takes what strtod takes, so "-5.25" and "1e2" both pass. It checks the form only; a range is the
// caller's business.
double realArgument(const std::string& option, const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end)
        fail(option + " needs a number");
    return value;
}

// "1,2,7" or "1-4" or both ("1-3,9"): each address once, in the order given.
std::vector<int> addressList(const std::string& option, const std::string& list)
{
    std::vector<int> addresses;
    std::size_t begin = 0;
    // <= rather than < lets a trailing comma produce one more, empty item: "1,2," reaches
    // integerArgument with an empty string and fails, where < would accept it silently. An empty
    // list fails the same way.
    while (begin <= list.size()) {
        const std::size_t comma = list.find(',', begin);
        const std::string item = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        // The search starts at the second character, so a leading minus stays part of the number:
        // "-3" is read as -3 and refused for its range, not split into an empty start and 3.
        const std::size_t dash = item.find('-', 1);
        const int low = int(integerArgument(option, item.substr(0, dash).c_str(), 1, 250));
        // The range's start is the lower bound for its end, so "4-1" is refused while "4-4" gives
        // the single address 4. Without a dash the item is a range of one.
        const int high = dash == std::string::npos ? low
                                                   : int(integerArgument(option, item.substr(dash + 1).c_str(), low, 250));
        for (int a = low; a <= high; ++a) {
            // Two boards at one address would both answer every request to it and garble each
            // other's replies. The check covers overlapping ranges too: "1-3,2" fails at 2.
            if (std::find(addresses.begin(), addresses.end(), a) != addresses.end())
                fail(option + " names address " + std::to_string(a) + " twice");
            addresses.push_back(a);
        }
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return addresses;
}

// Switches on the named faults and leaves the others as they are, so repeated --fault options add
// up. An empty item, from an empty list or a stray comma, ends as an unknown fault. A new fault
// that acts on replies must also be added to Faults::any(), or main's loop will not apply it.
void addFaults(Faults& faults, const std::string& list)
{
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t comma = list.find(',', begin);
        const std::string name = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (name == "silence")
            faults.silence = true;
        else if (name == "split")
            faults.split = true;
        else if (name == "bad-crc")
            faults.badCrc = true;
        else if (name == "exception")
            faults.exception = true;
        else if (name == "stray")
            faults.stray = true;
        else if (name == "other-station")
            faults.otherStation = true;
        else if (name == "offset-ignored")
            faults.offsetIgnored = true;
        else if (name == "baud-at-restart")
            faults.baudAtRestart = true;
        else if (name == "duplicate")
            faults.duplicate = true;
        else if (name == "late")
            faults.late = true;
        else if (name == "stale-first")
            faults.staleFirst = true;
        else if (name == "junk-after")
            faults.junkAfter = true;
        else
            fail("unknown fault \"" + name + "\"");
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
}

// "0007000000" or "00 07 00 00 00": one to 255 bytes.
std::vector<std::uint8_t> hexArgument(const std::string& option, const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    // The upper half of a byte waiting for its second digit, or -1 between bytes. Spaces are
    // skipped without touching it, so "0 7" still gives the one byte 07.
    int high = -1;
    for (const char c : text) {
        if (c == ' ')
            continue;
        const char* digits = "0123456789abcdef";
        const char* at = std::strchr(digits, std::tolower(static_cast<unsigned char>(c)));
        // strchr also finds the terminating zero of the digit string, so a zero character would
        // otherwise count as digit 16.
        if (c == 0 || !at)
            fail(option + " takes hex digits, two a byte");
        const int digit = int(at - digits);
        if (high < 0) {
            high = digit;
            continue;
        }
        // For "1f" the stored 1 is shifted to 0x10 and joined with 15, which gives 0x1F.
        bytes.push_back(std::uint8_t(high << 4 | digit));
        high = -1;
    }
    // A digit still waiting here means an odd number of them, so "000" is refused rather than
    // padded.
    if (high >= 0 || bytes.empty() || bytes.size() > 255)
        fail(option + " takes one to 255 bytes, two hex digits each");
    return bytes;
}

// Reads the options from left to right, so a later value replaces an earlier one, while --fault
// adds up. Checks that involve more than one option wait until the loop is done and so do not
// depend on the order given. --help and --version exit as soon as they are reached.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument as the option's value and moves i past it, which is why it
        // captures by reference. The argument is taken whatever it looks like, so negative numbers
        // work: "--temperature-start -5.25" needs no special form.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (option == "--version") {
            std::printf("km7420t-sim %s\n", KM_VERSION);
            std::exit(0);
        } else if (option == "--address") {
            o.addresses = addressList(option, value());
        } else if (option == "--tcp") {
            o.tcpPort = int(integerArgument(option, value(), 0, 65535));
        } else if (option == "--tcp-unit") {
            const std::string unit = value();
            if (unit != "asked" && unit != "board")
                fail("--tcp-unit takes asked or board");
            o.askedUnit = unit == "asked";
        } else if (option == "--rtu-tcp") {
            o.rtuTcpPort = int(integerArgument(option, value(), 0, 65535));
        } else if (option == "--baud") {
            o.board.baud = int(integerArgument(option, value(), 1200, 115200));
        } else if (option == "--device") {
            o.device = value();
        } else if (option == "--link") {
            o.link = value();
        } else if (option == "--no-pacing") {
            o.pacing = false;
        } else if (option == "--echo") {
            o.echo = true;
        } else if (option == "--echo-stop-after") {
            // 0 is allowed and differs from the default -1: echo is then on, but main's test
            // framesEchoed < 0 fails from the first frame, so none is echoed.
            o.echoStopAfter = int(integerArgument(option, value(), 0, 2147483647));
            o.echo = true;
        } else if (option == "--latency-ms") {
            o.latencyMs = int(integerArgument(option, value(), 0, 60000));
        } else if (option == "--turnaround-ms") {
            o.turnaroundMs = int(integerArgument(option, value(), 0, 10000));
        } else if (option == "--temperature-start") {
            o.board.temperatureStart = realArgument(option, value());
            if (o.board.temperatureStart < -300 || o.board.temperatureStart > 300)
                fail("--temperature-start must lie within -300 to 300");
        } else if (option == "--humidity-start") {
            o.board.humidityStart = realArgument(option, value());
        } else if (option == "--co2-start") {
            o.board.co2Start = int(integerArgument(option, value(), 0, 65534));
        } else if (option == "--soil-reading") {
            o.board.soilReading = int(integerArgument(option, value(), 0, 65535));
        } else if (option == "--no-drift") {
            o.board.drift = false;
        } else if (option == "--drift-interval-ms") {
            o.board.driftIntervalMs = int(integerArgument(option, value(), 10, 3600000));
        } else if (option == "--seed") {
            o.board.seed = unsigned(integerArgument(option, value(), 0, 2147483647));
        } else if (option == "--fault") {
            addFaults(o.faults, value());
        } else if (option == "--split-bytes") {
            o.faults.splitBytes = int(integerArgument(option, value(), 1, 255));
        } else if (option == "--split-gap-ms") {
            o.faults.splitGapMs = int(integerArgument(option, value(), 0, 60000));
        } else if (option == "--exception-code") {
            o.faults.exceptionCode = int(integerArgument(option, value(), 1, 11));
        } else if (option == "--duplicate-gap-ms") {
            o.faults.duplicateGapMs = int(integerArgument(option, value(), 0, 60000));
        } else if (option == "--late-ms") {
            o.faults.lateMs = int(integerArgument(option, value(), 0, 60000));
        } else if (option == "--junk-bytes") {
            // Sets only what the junk is; the fault itself still needs --fault junk-after. The
            // same holds for the split, late, duplicate and exception values. --junk-hex writes
            // the same field, so the last of the two wins.
            o.faults.junk.assign(std::size_t(integerArgument(option, value(), 1, 255)), 0xFF);
        } else if (option == "--junk-hex") {
            o.faults.junk = hexArgument(option, value());
        } else if (option == "--fault-count") {
            o.faults.count = int(integerArgument(option, value(), 0, 2147483647));
        } else if (option == "--fault-after") {
            o.faults.after = int(integerArgument(option, value(), 0, 2147483647));
        } else if (option == "--fault-station") {
            o.faults.station = int(integerArgument(option, value(), 1, 250));
        } else if (option == "--verbose" || option == "-v") {
            o.verbose = true;
        } else {
            fail("unknown option " + option);
        }
    }
    if (!o.link.empty() && !o.device.empty())
        fail("--link is for the pseudo-terminal; --device names the line already");
    // Each test counts as 0 or 1, so a sum above 1 means two lines were asked for. A sum of 0 is
    // the normal case and leads to a new pseudo-terminal.
    if (int(!o.device.empty()) + int(o.tcpPort >= 0) + int(o.rtuTcpPort >= 0) > 1)
        fail("one line at a time: --device, --tcp or --rtu-tcp");
    if (!o.link.empty() && (o.tcpPort >= 0 || o.rtuTcpPort >= 0))
        fail("--link is for the pseudo-terminal; a converter is reached by its URL");
    if (o.latencyMs > 0 && o.tcpPort < 0 && o.rtuTcpPort < 0)
        fail("--latency-ms is the converter's: give it with --tcp or --rtu-tcp");
    // Keeps the settings consistent with the list; makeBoards sets the address again for each
    // board.
    o.board.address = o.addresses.front();
    // The range check at --baud lets through numbers between the rates, such as 10000, and rates
    // SimLine knows but this board does not offer, such as 1200; this switch narrows them to the
    // five allowed.
    switch (o.board.baud) {
    case 2400: case 4800: case 9600: case 19200: case 38400: break;
    default: fail("--baud must be 2400, 4800, 9600, 19200 or 38400");
    }
    return o;
}

// Writes to stderr, so that stdout carries just the line that names the PTY, device or URL for a
// program that reads it. The note brings its own leading spaces.
void logFrame(const char* direction, const std::vector<std::uint8_t>& bytes, const char* note = "")
{
    std::fprintf(stderr, "%s", direction);
    for (std::uint8_t b : bytes)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "%s\n", note);
}

// The reply as a faulty board would send it.
std::vector<std::uint8_t> damage(std::vector<std::uint8_t> reply, const Faults& faults, int address)
{
    if (reply.empty())
        return reply;
    // The steps depend on their order. The address change recomputes the CRC, so it must come
    // before badCrc, which it would otherwise repair; and the noise goes in last, because reply[0]
    // must still be the station when it is replaced.
    if (faults.otherStation) {
        // Gives the next address and wraps at the top: 1 becomes 2, 249 becomes 250, and 250
        // becomes 1. The result stays within 1 to 250 and differs from the board's own.
        reply[0] = std::uint8_t(address % 250 + 1);
        resealCrc(reply);
    }
    // XOR with a non-zero mask changes the byte whatever it holds, so a correct CRC cannot survive
    // this step.
    if (faults.badCrc)
        reply.back() ^= 0x5A;
    if (faults.stray)
        reply.insert(reply.begin(), {0xFF, 0x00});
    return reply;
}

// What the faults of one reply do to it, for the log.
std::string shapeNote(const Faults& active)
{
    std::string note;
    // The first part opens the bracket and later ones follow a semicolon; the return closes it
    // only if there was a part. Late and duplicate together give "   (late fault: held 800 ms;
    // duplicate fault: sent twice)".
    const auto add = [&](const std::string& part) { note += (note.empty() ? "   (" : "; ") + part; };
    if (active.late)
        add("late fault: held " + std::to_string(active.lateMs) + " ms");
    if (active.staleFirst)
        add("stale-first fault: the line's previous reply first");
    if (active.duplicate)
        add("duplicate fault: sent twice");
    if (active.junkAfter)
        add("junk-after fault: " + std::to_string(active.junk.size()) + " junk bytes behind it");
    return note.empty() ? note : note + ")";
}

// The boards on the line, the first as --address's first entry with the start values given, the others
// a little apart from it and with a drift of their own.
std::vector<std::unique_ptr<BoardModel>> makeBoards(const Options& options)
{
    std::vector<std::unique_ptr<BoardModel>> boards;
    for (std::size_t i = 0; i < options.addresses.size(); ++i) {
        BoardSettings settings = options.board;
        settings.address = options.addresses[i];
        settings.seed = options.board.seed + unsigned(i);
        settings.temperatureStart += 0.75 * double(i);
        settings.humidityStart += 2.0 * double(i);
        settings.co2Start += 25 * int(i);
        // These two faults belong to a board for its whole life, not to single replies. They are
        // therefore fixed here, Faults::any() leaves them out, and --fault-count and --fault-after
        // have no effect on them; only --fault-station selects the board.
        const bool aimed = options.faults.station == 0 || options.faults.station == settings.address;
        settings.offsetIgnored = options.faults.offsetIgnored && aimed;
        settings.baudAtRestart = options.faults.baudAtRestart && aimed;
        boards.push_back(std::make_unique<BoardModel>(settings));
    }
    return boards;
}

// Replies that leave several boards at once collide on the line: the receiver sees their bits mixed
// (a low level wins on RS-485), which is never a frame with a good CRC.
std::vector<std::uint8_t> collide(const std::vector<std::vector<std::uint8_t>>& replies)
{
    std::vector<std::uint8_t> mixed;
    for (const auto& reply : replies) {
        // The part a shorter reply does not cover is filled with 0xFF, the neutral value for AND,
        // so the tail of the longest reply comes through unchanged.
        if (mixed.size() < reply.size())
            mixed.resize(reply.size(), 0xFF);
        for (std::size_t i = 0; i < reply.size(); ++i)
            mixed[i] &= reply[i];
    }
    // The mix can still be a good frame, for instance when the replies are identical; flipping one
    // bit of the CRC keeps the promise that a collision is not readable. The check needs four
    // bytes to succeed, so back() is not reached on an empty mix.
    if (hasValidCrc(mixed))
        mixed.back() ^= 0x01;
    return mixed;
}

// Points `link` at `target`, replacing whatever was there, in one step: a tool that opens the link
// meanwhile sees the old line or the new one, never none.
void makeLink(const std::string& link, const std::string& target)
{
    // The temporary name lies beside the link, because rename replaces its target in one step only
    // within one file system. The process id keeps simulators running at the same time apart.
    const std::string temporary = link + ".km7420t-sim-" + std::to_string(getpid());
    // symlink fails if the name exists, so a leftover from an earlier process with the same id is
    // cleared first; that there is usually nothing to remove does not matter.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno and hide the real cause.
        const std::string why = std::strerror(errno);
        unlink(temporary.c_str());
        throw std::runtime_error("cannot link " + link + " to " + target + ": " + why);
    }
}

// Removes the link at exit when it still names this simulator's line.
void removeLink(const std::string& link, const std::string& target)
{
    char buffer[4096];
    // readlink does not end the text with a zero, so the string is built from the returned length.
    // On failure n is -1 and nothing is removed.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, std::size_t(n)) == target)
        unlink(link.c_str());
}

// Removes the link when it goes out of scope, before the line it names is closed: a link that outlived
// its pseudo-terminal would name the next program's that gets the same number, and a watch following the
// link would talk to that program's line.
struct LinkRemoval {
    std::string link;
    std::string target;
    ~LinkRemoval()
    {
        if (!link.empty())
            removeLink(link, target);
    }
};

} // namespace

// Opens one line, announces it on stdout and serves it until a signal comes. Each frame passes a
// chain of filters: echo, CRC, line speed, station, fault window. What remains is answered by the
// addressed boards, damaged or mixed as asked, and sent by SimLine in the shape the faults call
// for. A frame that fails a filter is dropped with continue and gets no reply.
int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    // Writing to a TCP client that has gone would otherwise kill the process. With the signal
    // ignored, write fails instead, writeAll returns false, and the next receive notices the
    // hang-up and waits for a new client.
    std::signal(SIGPIPE, SIG_IGN);

    std::string pty;
    int status = 0;
    try {
        SimLine line(options.board.baud, options.pacing);
        LinkRemoval linkRemoval; // after the line, so that it goes before it
        line.setLatency(std::chrono::milliseconds(options.latencyMs));
        const std::vector<std::unique_ptr<BoardModel>> boards = makeBoards(options);
        if (options.tcpPort >= 0 || options.rtuTcpPort >= 0) {
            const bool mbap = options.tcpPort >= 0;
            const int port = line.listenTcp(mbap ? options.tcpPort : options.rtuTcpPort, mbap);
            line.setAnswerUnderAskedUnit(options.askedUnit);
            std::printf("LISTEN %s://127.0.0.1:%d\n", mbap ? "tcp" : "rtu-tcp", port);
        } else if (options.device.empty()) {
            pty = line.openPseudoTerminal();
            if (!options.link.empty()) {
                makeLink(options.link, pty);
                linkRemoval.link = options.link; // set in place: a temporary would remove it at once
                linkRemoval.target = pty;
            }
            std::printf("PTY %s\n", pty.c_str());
        } else {
            line.openDevice(options.device);
            std::printf("DEVICE %s\n", options.device.c_str());
        }
        // Into a pipe or file stdout is fully buffered, so without this a program waiting for the
        // path or port would see nothing until exit. The line is already open here and can be used
        // as soon as the text arrives.
        std::fflush(stdout);
        if (options.verbose)
            for (const auto& board : boards)
                std::fprintf(stderr, "km7420t-sim: station %d, %d baud%s%s\n", board->address(), options.board.baud,
                             options.pacing ? "" : ", no pacing",
                             options.latencyMs > 0
                                 ? (", " + std::to_string(options.latencyMs) + " ms network latency").c_str()
                                 : "");

        int requestsSeen = 0;
        int framesEchoed = 0;
        SimLine::Frame frame;
        // receive also returns true with no bytes after 100 ms of quiet. That tick keeps the
        // measurements moving while nobody asks, which is why advance comes before the test for an
        // empty frame.
        while (line.receive(frame, g_stop, std::chrono::milliseconds(100))) {
            for (const auto& board : boards)
                board->advance(SimLine::Clock::now());
            if (frame.bytes.empty())
                continue;
            // The adapter hears whatever the tool sends, whoever it is for and whether the board answers.
            if (options.echo && (options.echoStopAfter < 0 || framesEchoed < options.echoStopAfter)) {
                line.echo(frame.bytes, g_stop);
                ++framesEchoed;
                if (options.verbose)
                    logFrame("~>", frame.bytes,
                             framesEchoed == options.echoStopAfter ? "   (the adapter's echo; its last)"
                                                                   : "   (the adapter's echo)");
            }
            // Drops damaged frames before anything reads the station byte; a frame that passes has
            // at least four bytes, so bytes[0] further down exists.
            if (!hasValidCrc(frame.bytes)) {
                if (options.verbose)
                    logFrame("<-", frame.bytes, "   (bad CRC, ignored)");
                continue;
            }
            // Characters sent at another speed than a board's reach it as garbage; it cannot tell a request.
            const int lineBaud = line.clientBaud();
            // On a pseudo-terminal only boards running at the client's rate take part: if one
            // board has moved to 19200 and the client stays at 9600, just the others hear it. 0
            // means the rate cannot be seen, and all boards hear the frame; -1 matches none.
            std::vector<BoardModel*> hearing;
            for (const auto& board : boards)
                if (lineBaud == 0 || board->baud() == lineBaud)
                    hearing.push_back(board.get());
            if (hearing.empty()) {
                if (options.verbose)
                    std::fprintf(stderr, "<- (%zu bytes at %d baud; the board runs at %d baud: garbage, ignored)\n",
                                 frame.bytes.size(), lineBaud, boards.front()->baud());
                continue;
            }
            std::vector<BoardModel*> addressed;
            for (BoardModel* board : hearing)
                if (board->isAddressed(frame.bytes))
                    addressed.push_back(board);
            if (addressed.empty()) {
                if (options.verbose)
                    logFrame("<-", frame.bytes, "   (other station, ignored)");
                continue;
            }
            // With --fault-station, only the requests to that board count and only they meet the faults.
            const bool eligible = options.faults.station == 0 || frame.bytes[0] == options.faults.station;
            if (eligible)
                ++requestsSeen;
            // The place of this request within the faulty stretch, starting at 1. With
            // --fault-after 2 --fault-count 1, the third request gives 3 - 2 = 1 and is hit, while
            // the second gives 0 and the fourth gives 2, so both are answered well.
            const int intoFaults = requestsSeen - options.faults.after;
            const bool faulty = options.faults.any() && eligible && intoFaults > 0 &&
                                (options.faults.count == 0 || intoFaults <= options.faults.count);
            // A request outside the stretch gets a default Faults with all switches off, so the
            // code below tests only active and need not ask again whether the request is faulty.
            Faults active = faulty ? options.faults : Faults{};
            if (options.verbose)
                logFrame("<-", frame.bytes, active.silence ? "   (silence fault: not taken)" : "");
            // Must come before the boards are asked, because answer() is what carries out a write;
            // a silent board has to leave its registers as they were.
            if (active.silence)
                continue;

            // The reply goes out at the rate the board ran at when the request came, whatever it writes.
            const int replyBaud = addressed.front()->baud();
            std::vector<std::vector<std::uint8_t>> replies;
            for (BoardModel* board : addressed) {
                // Needed by damage for the other-station fault, which must differ from the address
                // the request was sent to even if the request itself writes a new one.
                const int address = board->address(); // before an address change takes effect
                std::vector<std::uint8_t> reply = active.exception
                                                      ? board->failureReply(frame.bytes, active.exceptionCode)
                                                      : board->answer(frame.bytes);
                if (!reply.empty())
                    replies.push_back(damage(std::move(reply), active, address));
            }
            // A single reply goes through untouched. No reply at all, as when a board stays silent
            // on a request, also goes to collide and comes back empty.
            std::vector<std::uint8_t> reply = replies.size() == 1 ? replies.front() : collide(replies);
            if (options.verbose && replies.size() > 1)
                std::fprintf(stderr, "   (%zu boards answer at once: their replies collide)\n", replies.size());
            SimLine::Shape shape;
            shape.turnaround = std::chrono::milliseconds(options.turnaroundMs);
            if (active.split) {
                shape.pieceBytes = active.splitBytes;
                shape.pieceGap = std::chrono::milliseconds(active.splitGapMs);
            }
            if (active.late)
                shape.hold = std::chrono::milliseconds(active.lateMs);
            shape.previousFirst = active.staleFirst;
            shape.twice = active.duplicate;
            shape.twiceGap = std::chrono::milliseconds(active.duplicateGapMs);
            if (active.junkAfter)
                shape.trailer = active.junk;
            if (options.verbose)
                logFrame("->", reply, shapeNote(active).c_str());
            // The boards on one line may have drifted to different rates, so the pace left over
            // from the previous request need not be this board's.
            line.setBaud(replyBaud);
            line.transmit(reply, frame.wireEnd, shape, g_stop);
            for (BoardModel* board : addressed)
                if (board->baud() != replyBaud && options.verbose)
                    std::fprintf(stderr, "km7420t-sim: station %d now at %d baud\n", board->address(), board->baud());
            // The line's pace is the boards': one that moved to a new rate takes the next request at it.
            line.setBaud(addressed.front()->baud());
        }
    } catch (const std::exception& error) {
        // Failures to open the line or make the link, and read or poll errors during service, end
        // here. By now the try block's objects are destroyed, so the link is removed and the line
        // closed before the message appears.
        std::fprintf(stderr, "km7420t-sim: %s\n", error.what());
        status = 1;
    }
    if (options.verbose && status == 0)
        std::fprintf(stderr, "km7420t-sim: stopped\n");
    return status;
}
