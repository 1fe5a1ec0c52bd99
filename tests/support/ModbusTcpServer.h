#pragma once

#include "PeerThread.h"

#include <atomic>
#include <cstdint>

struct _modbus;
struct _modbus_mapping_t;

// An independent Modbus TCP server (libmodbus) on 127.0.0.1 at a port the system picks, standing in for a
// Modbus TCP gateway with a board behind it. It serves holding registers 0..63, one client at a time, on
// a thread of its own between start() and stop(). closeAfter(n) makes it hang up once it has answered n
// requests and take no connection after, as a gateway that drops off the network does.
class ModbusTcpServer
{
public:
    ModbusTcpServer();
    ~ModbusTcpServer();
    ModbusTcpServer(const ModbusTcpServer&) = delete;
    ModbusTcpServer& operator=(const ModbusTcpServer&) = delete;

    // Listens and starts serving; false when the socket could not be made.
    bool start();
    void stop();
    int port() const { return m_port; }

    // Set before start(); the value is read and written from the server's thread only afterwards.
    void setHoldingRegister(int addr, std::uint16_t value);
    void closeAfter(int replies) { m_closeAfter = replies; }
    // Requests answered so far, each counted before its answer is written, so whoever has read an answer
    // sees it counted.
    int requestsServed() const { return m_served.load(); }

private:
    void run();

    _modbus* m_ctx = nullptr;
    _modbus_mapping_t* m_map = nullptr;
    int m_listen = -1;
    int m_port = 0;
    int m_closeAfter = 0;
    std::atomic<int> m_served{0};
    PeerThread m_thread;
};
