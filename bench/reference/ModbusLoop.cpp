// Reference: a libmodbus master reading the 19 measurement registers once a second, as a logger would.
// Usage: km-ref-modbus-loop DEVICE BAUD   (runs until killed)
#include <modbus/modbus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0)
        return 1;
    std::uint16_t registers[19];
    for (;;) {
        if (modbus_read_registers(ctx, 0, 19, registers) == 19)
            std::printf("%u\n", unsigned(registers[0]));
        std::fflush(stdout);
        sleep(1);
    }
}
