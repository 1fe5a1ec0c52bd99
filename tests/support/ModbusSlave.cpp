#include "ModbusSlave.h"

#include <modbus/modbus.h>

#include <poll.h>
#include <unistd.h>

ModbusSlave::ModbusSlave(int fd, int station) : m_fd(fd)
{
    // The device name is never opened: the fd is handed over with modbus_set_socket, and the RTU backend
    // only read()s and write()s it.
    m_ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (m_ctx == nullptr)
        return;
    modbus_set_slave(m_ctx, station);
    modbus_set_socket(m_ctx, fd);
    modbus_set_indication_timeout(m_ctx, 1, 0); // never block for ever on a line gone quiet
    m_map = modbus_mapping_new(0, 0, kHoldingRegisters, 0);
}

ModbusSlave::~ModbusSlave()
{
    stop();
    if (m_map != nullptr)
        modbus_mapping_free(m_map);
    if (m_ctx != nullptr) {
        modbus_set_socket(m_ctx, -1); // the fd is the caller's; modbus_free must not close it
        modbus_free(m_ctx);
    }
}

void ModbusSlave::setHoldingRegister(int addr, std::uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_map != nullptr && addr >= 0 && addr < kHoldingRegisters)
        m_map->tab_registers[addr] = value;
}

std::uint16_t ModbusSlave::holdingRegister(int addr) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_map == nullptr || addr < 0 || addr >= kHoldingRegisters)
        return 0;
    return m_map->tab_registers[addr];
}

bool ModbusSlave::start()
{
    return isValid() && m_thread.start([this] { run(); });
}

void ModbusSlave::stop() { m_thread.stop(); }

void ModbusSlave::run()
{
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!m_thread.stopping()) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_thread.wakeFd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, 1000);
        if (m_thread.stopping())
            break;
        if (ready <= 0)
            continue;
        if ((fds[0].revents & POLLIN) == 0) {
            // Hang-up or a closed fd: nothing to serve, but do not spin on it.
            if (fds[0].revents != 0)
                ::usleep(10000);
            continue;
        }
        // The first byte is in; libmodbus gathers the rest of the frame with its byte time-out.
        const int length = modbus_receive(m_ctx, request);
        if (length <= 0)
            continue; // another station's request, a bad CRC, or a frame cut short
        const int n = m_served.load() + 1;
        if (m_wireBaud > 0) {
            // The request (8 bytes) and a read's answer (5 + 2N) or a write's echo (8), 10 bits a byte.
            const int replyBytes = request[1] == 0x03 ? 5 + 2 * request[5] : 8;
            ::usleep(useconds_t((8 + replyBytes) * 10'000'000LL / m_wireBaud));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (onRequest)
                onRequest(n, m_map->tab_registers);
            // Counted before the answer goes out: the master may read it and look at the count before this
            // thread runs again.
            m_served.store(n);
            // libmodbus hands the whole answer to one write().
            modbus_reply(m_ctx, request, length, m_map);
        }
        if (onReplied)
            onReplied(n);
    }
}
