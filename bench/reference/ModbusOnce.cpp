// Reference: a one-shot libmodbus read of the 19 measurement registers, printed one a line.
// Usage: km-ref-modbus-once DEVICE BAUD
#include <modbus/modbus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0)
        return 1;
    std::uint16_t registers[19];
    const int n = modbus_read_registers(ctx, 0, 19, registers);
    for (int k = 0; k < n; ++k)
        std::printf("%d %u\n", k, unsigned(registers[k]));
    modbus_close(ctx);
    modbus_free(ctx);
    return n == 19 ? 0 : 1;
}
