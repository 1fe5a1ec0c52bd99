// Reference: a libmodbus master's one way on a pseudo-terminal. The bench board (a libmodbus slave on
// the master side) answers each read at once; measured is the time from the return of the board's write
// to the return of modbus_read_registers, as the window's reply -> grid is. Prints "p50 p99" in ms.
// Usage: km-ref-modbus-oneway READS
#include "BenchBoard.h"

#include "Pty.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    const int reads = argc > 1 ? std::atoi(argv[1]) : 1000;
    PtyPair pty;
    BenchBoard board(pty.masterFd(), 1, reads + 16);
    if (!pty.isValid() || !board.start())
        return 1;
    modbus_t* ctx = modbus_new_rtu(pty.slavePath().toLocal8Bit().constData(), 9600, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0)
        return 1;
    std::vector<double> ms;
    std::uint16_t registers[19];
    for (int n = 1; n <= reads; ++n) {
        if (modbus_read_registers(ctx, 0, 19, registers) != 19)
            continue;
        const std::int64_t done = NowNs();
        std::int64_t written;
        while ((written = board.replyWritten(n)) == 0)
            std::this_thread::yield();
        ms.push_back(double(done - written) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the window's rest between reads
    }
    modbus_close(ctx);
    modbus_free(ctx);
    board.stop();
    if (ms.empty())
        return 1;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) { return ms[std::min(ms.size() - 1, std::size_t(p / 100 * double(ms.size())))]; };
    std::printf("%.4f %.4f\n", at(50), at(99));
    return 0;
}
