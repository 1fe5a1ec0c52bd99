// km7420t-sim: a stand-in for the KM7420T display board on a serial line, for demos and tests.
#include "BoardModel.h"
#include "Crc16.h"
#include "Faults.h"
#include "SimLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

struct Options {
    BoardSettings board;
    Faults faults;
    std::string device;
    bool pacing = true;
    int turnaroundMs = 0;
    bool verbose = false;
};

const char* const Usage = R"(Usage: km7420t-sim [options]

A Modbus RTU slave that behaves like the KM7420T display board. It creates a pseudo-terminal
(or serves --device) and prints the path on one line: "PTY /dev/pts/N" or "DEVICE <path>".
SIGINT or SIGTERM stops it.

Line:
  --address N            bus address of the board, 1-250 (default 1)
  --baud N               2400, 4800, 9600, 19200 or 38400 (default 9600); also held in register 11
  --device PATH          serve this serial device instead of a new pseudo-terminal
  --no-pacing            send replies at once instead of at the baud rate's character time
  --turnaround-ms N      the board's think time before it answers (default 0)
Measurements:
  --temperature-start C  air temperature to start from, for example -5.25 (default 21.5)
  --humidity-start P     relative humidity to start from (default 45)
  --co2-start PPM        CO2 to start from (default 650)
  --soil-reading N       raw soil probe reading in register 9 (default 2352)
  --no-drift             keep the measurements still
  --drift-interval-ms N  how often the measurements move (default 1000)
  --seed N               seed of the drift (default 7420)
Faults (may be combined, separated by commas or given repeatedly):
  --fault silence        take no request: no answer, nothing stored
  --fault split          send each reply in pieces (--split-bytes N, default 3; --split-gap-ms N, default 100)
  --fault bad-crc        corrupt the reply's CRC
  --fault exception      answer every request with exception 04 (slave device failure)
  --fault stray          put line noise (FF 00) before each reply
  --fault other-station  answer under another station's address
  --fault-count N        the faults hit only the first N requests (default 0: all)
Other:
  --verbose              log every frame to stderr
  --help                 show this text
)";

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "km7420t-sim: %s\n(see km7420t-sim --help)\n", message.c_str());
    std::exit(2);
}

long integerArgument(const std::string& option, const char* text, long low, long high)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        fail(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

double realArgument(const std::string& option, const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end)
        fail(option + " needs a number");
    return value;
}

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
        else
            fail("unknown fault \"" + name + "\"");
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (option == "--address") {
            o.board.address = int(integerArgument(option, value(), 1, 250));
        } else if (option == "--baud") {
            o.board.baud = int(integerArgument(option, value(), 1200, 115200));
        } else if (option == "--device") {
            o.device = value();
        } else if (option == "--no-pacing") {
            o.pacing = false;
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
        } else if (option == "--fault-count") {
            o.faults.count = int(integerArgument(option, value(), 0, 2147483647));
        } else if (option == "--verbose" || option == "-v") {
            o.verbose = true;
        } else {
            fail("unknown option " + option);
        }
    }
    switch (o.board.baud) {
    case 2400: case 4800: case 9600: case 19200: case 38400: break;
    default: fail("--baud must be 2400, 4800, 9600, 19200 or 38400");
    }
    return o;
}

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
    if (faults.otherStation) {
        reply[0] = std::uint8_t(address % 250 + 1);
        resealCrc(reply);
    }
    if (faults.badCrc)
        reply.back() ^= 0x5A;
    if (faults.stray)
        reply.insert(reply.begin(), {0xFF, 0x00});
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        SimLine line(options.board.baud, options.pacing);
        BoardModel board(options.board);
        if (options.device.empty())
            std::printf("PTY %s\n", line.openPseudoTerminal().c_str());
        else {
            line.openDevice(options.device);
            std::printf("DEVICE %s\n", options.device.c_str());
        }
        std::fflush(stdout);
        if (options.verbose)
            std::fprintf(stderr, "km7420t-sim: station %d, %d baud%s\n", board.address(), options.board.baud,
                         options.pacing ? "" : ", no pacing");

        int requestsSeen = 0;
        SimLine::Frame frame;
        while (line.receive(frame, g_stop, std::chrono::milliseconds(100))) {
            board.advance(SimLine::Clock::now());
            if (frame.bytes.empty())
                continue;
            if (!hasValidCrc(frame.bytes)) {
                if (options.verbose)
                    logFrame("<-", frame.bytes, "   (bad CRC, ignored)");
                continue;
            }
            if (!board.isAddressed(frame.bytes)) {
                if (options.verbose)
                    logFrame("<-", frame.bytes, "   (other station, ignored)");
                continue;
            }
            ++requestsSeen;
            const bool faulty =
                options.faults.any() && (options.faults.count == 0 || requestsSeen <= options.faults.count);
            Faults active = faulty ? options.faults : Faults{};
            if (options.verbose)
                logFrame("<-", frame.bytes, active.silence ? "   (silence fault: not taken)" : "");
            if (active.silence)
                continue;

            const int address = board.address(); // before an address change takes effect
            std::vector<std::uint8_t> reply =
                active.exception ? board.failureReply(frame.bytes) : board.answer(frame.bytes);
            reply = damage(std::move(reply), active, address);
            if (options.verbose)
                logFrame("->", reply);
            line.transmit(reply, frame.wireEnd, std::chrono::milliseconds(options.turnaroundMs),
                          active.split ? active.splitBytes : 0, std::chrono::milliseconds(active.splitGapMs),
                          g_stop);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "km7420t-sim: %s\n", error.what());
        return 1;
    }
    if (options.verbose)
        std::fprintf(stderr, "km7420t-sim: stopped\n");
    return 0;
}
