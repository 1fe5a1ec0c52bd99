#pragma once

#include "PeerThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct _modbus;
struct _modbus_mapping_t;

// An independent Modbus RTU slave (libmodbus) playing the board on a pseudo-terminal's master fd. It
// serves holding registers 0x0000..0x0BFF, so the measurement block, the parameter registers 0x0A00 + k
// and the address register 0x0B00 all exist. libmodbus checks every request's CRC and ignores requests for
// other stations, so an answer proves the request on the wire was a correct frame.
// Runs on a thread of its own between start() and stop(); register access is safe from the test thread.
class ModbusSlave
{
public:
    static constexpr int kHoldingRegisters = 0x0C00;

    ModbusSlave(int fd, int station);
    ~ModbusSlave(); // stops the thread; the fd stays open (it belongs to the caller)
    ModbusSlave(const ModbusSlave&) = delete;
    ModbusSlave& operator=(const ModbusSlave&) = delete;

    bool isValid() const { return m_ctx != nullptr && m_map != nullptr; }

    void setHoldingRegister(int addr, std::uint16_t value);
    std::uint16_t holdingRegister(int addr) const;

    // Requests answered so far (valid frames for this station, exception replies included), each counted
    // before its answer is written, so whoever has read an answer sees it counted.
    int requestsServed() const { return m_served.load(); }

    // Optional, set before start(); both run on the slave's thread for each request it answers, n counting
    // from 1. onRequest comes before the answer and may rewrite the holding registers (or take its time,
    // as a slow board does); onReplied comes once the answer's write() has returned.
    std::function<void(int n, std::uint16_t* holdingRegisters)> onRequest;
    std::function<void(int n)> onReplied;

    // Set before start(): answer no sooner than the request and its reply take on a wire at `baud`, as
    // a board behind a real converter does (0, the default: at once, as on a bare pseudo-terminal).
    void setWireBaud(int baud) { m_wireBaud = baud; }

    bool start();
    void stop();

private:
    void run();

    _modbus* m_ctx = nullptr;
    _modbus_mapping_t* m_map = nullptr;
    mutable std::mutex m_mutex;
    std::atomic<int> m_served {0};
    int m_fd = -1;
    int m_wireBaud = 0;
    PeerThread m_thread;
};
