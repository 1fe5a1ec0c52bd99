#include "ModbusTcpServer.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ModbusTcpServer::ModbusTcpServer()
{
    // Port 0: the system picks a free one, so parallel tests never collide.
    m_ctx = modbus_new_tcp("127.0.0.1", 0);
    m_map = modbus_mapping_new(0, 0, 64, 0);
}

ModbusTcpServer::~ModbusTcpServer()
{
    stop();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_map != nullptr)
        modbus_mapping_free(m_map);
    if (m_ctx != nullptr)
        modbus_free(m_ctx);
}

void ModbusTcpServer::setHoldingRegister(int addr, std::uint16_t value)
{
    if (m_map != nullptr && addr >= 0 && addr < 64)
        m_map->tab_registers[addr] = value;
}

bool ModbusTcpServer::start()
{
    if (m_ctx == nullptr || m_map == nullptr || !m_thread.isValid() || m_thread.running())
        return false;
    m_listen = modbus_tcp_listen(m_ctx, 1);
    if (m_listen < 0)
        return false;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return false;
    m_port = ntohs(bound.sin_port);
    return m_thread.start([this] { run(); });
}

void ModbusTcpServer::stop() { m_thread.stop(); }

void ModbusTcpServer::run()
{
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    int client = -1;
    while (!m_thread.stopping()) {
        pollfd fds[2] = {{client >= 0 ? client : m_listen, POLLIN, 0}, {m_thread.wakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || m_thread.stopping())
            continue;
        if (client < 0) {
            client = ::accept(m_listen, nullptr, nullptr);
            if (client >= 0)
                modbus_set_socket(m_ctx, client);
            continue;
        }
        const int length = modbus_receive(m_ctx, request);
        if (length < 0) {
            // The client went away: wait for the next one.
            ::close(client);
            client = -1;
            continue;
        }
        if (length == 0)
            continue;
        // Counted before the answer goes out: the client may read it and look at the count before this
        // thread runs again.
        const int n = m_served.load() + 1;
        m_served.store(n);
        modbus_reply(m_ctx, request, length, m_map);
        if (m_closeAfter > 0 && n >= m_closeAfter) {
            // Gone from the network before the client hears the hang-up, so that its reopen is refused
            // however soon it comes.
            ::close(m_listen);
            m_listen = -1;
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
            return;
        }
    }
    if (client >= 0)
        ::close(client);
    modbus_set_socket(m_ctx, -1);
}
