#pragma once

#include <chrono>
#include <cstdint>
#include <csignal>
#include <string>
#include <vector>

// The simulator's end of the serial line: a pseudo-terminal it creates, or a device it is given.
//
// Requests are framed by the Modbus RTU silent interval (3.5 character times, 1.75 ms above 19200 baud).
// With pacing on, the line behaves like a real one at the selected baud rate: a request is taken to end
// when its last character would have left the wire, and the reply's bytes go out one character time
// (10 bits: start, 8 data, stop) apart.
class SimLine
{
public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        std::vector<std::uint8_t> bytes;
        Clock::time_point wireEnd; // when the last character was (or would have been) received
    };

    // How one reply leaves the board and reaches the master: the board's think time, and what the line
    // or the converter between them does to it.
    struct Shape {
        std::chrono::microseconds turnaround{0};
        std::chrono::milliseconds hold{0};     // held back this long beyond its time (a very late reply)
        int pieceBytes = 0;                    // > 0: sent in pieces of this many bytes...
        std::chrono::milliseconds pieceGap{0}; // ...this far apart
        bool previousFirst = false;            // the line's previous reply goes again before this one
        bool twice = false;                    // the reply goes again after itself...
        std::chrono::milliseconds twiceGap{0}; // ...this long after the frame's silent interval
        std::vector<std::uint8_t> trailer;     // junk in the same write as the reply's last byte
    };

    SimLine(int baud, bool pacing);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Creates a pseudo-terminal and returns the path of its terminal side; throws on failure.
    std::string openPseudoTerminal();
    // Opens and configures a serial device (raw, 8N1 at the baud rate); throws on failure.
    void openDevice(const std::string& path);
    // Listens on 127.0.0.1 at `port` (0: the system picks one) as a serial-to-Ethernet converter with the
    // board on its serial side: RTU frames pass unchanged (mbap false), or a Modbus TCP gateway takes MBAP
    // requests and answers each under its transaction id (mbap true). One client at a time; a new
    // connection takes the line over. Returns the port; throws on failure.
    int listenTcp(int port, bool mbap);
    // Modbus TCP: a gateway answers under the unit it was asked, as the Modbus TCP standard has it and
    // most gateways do, whatever address the board answered under on the serial side; `false` puts the
    // board's own address into the reply's unit instead, as a few gateways do.
    void setAnswerUnderAskedUnit(bool asked) { m_askedUnit = asked; }

    // Waits until a frame is complete or `stop` is set; false when stopped.
    bool receive(Frame& frame, const volatile std::sig_atomic_t& stop, Clock::duration idleTick);

    // Sends the reply as the board would: after the silent interval and the turnaround, paced when
    // pacing is on, shaped as `shape` says. Behind a converter each byte reaches the master the
    // converter's latency after it left the serial side.
    void transmit(const std::vector<std::uint8_t>& reply, Clock::time_point requestEnd, const Shape& shape,
                  const volatile std::sig_atomic_t& stop);

    // Sends the bytes back at once, as a two-wire RS-485 adapter that hears its own request returns it
    // before any answer. Nothing on a Modbus TCP gateway, which carries no serial bytes back.
    void echo(const std::vector<std::uint8_t>& request, const volatile std::sig_atomic_t& stop);

    // The pace of the serial side from now on: a board that changed its baud rate answers at the new one.
    void setBaud(int baud);
    int baud() const { return m_baud; }
    // Behind a converter: how long the network takes to carry what the serial side sent back to the master.
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }

    // The speed the client set on the line, when it can be seen: on a pseudo-terminal the master side
    // reads the terminal settings of the side the tool opened. 0 when unknown (a real device).
    int clientBaud() const;

    std::chrono::nanoseconds characterTime() const { return m_character; }
    std::chrono::nanoseconds silentInterval() const { return m_silence; }

private:
    bool writeAll(const std::uint8_t* bytes, std::size_t count);
    bool receiveTcp(Frame& frame, const volatile std::sig_atomic_t& stop, Clock::duration idleTick);
    bool takeMbapRequest(Frame& frame);
    // One frame of a reply, as the master receives it.
    struct Sent {
        std::vector<std::uint8_t> rtu; // as the board sent it on the serial side
        std::uint16_t transaction = 0; // Modbus TCP: the request it answered
        std::uint8_t unit = 0;
    };
    // Sends one frame whose first character starts at `at` on the serial side; returns when its last
    // character has left it.
    Clock::time_point sendFrame(const Sent& frame, Clock::time_point at, const Shape& shape,
                                const std::vector<std::uint8_t>& trailer, const volatile std::sig_atomic_t& stop);
    Clock::time_point sendMbap(const Sent& frame, Clock::time_point at, const std::vector<std::uint8_t>& trailer,
                               const volatile std::sig_atomic_t& stop);
    void dropClient();

    int m_fd = -1;
    int m_keepOpen = -1; // the pty's own terminal side, held so the line survives clients coming and going
    int m_listen = -1;   // TCP: the listening socket; m_fd is then the connected client, or -1
    bool m_mbap = false;
    std::vector<std::uint8_t> m_mbapBytes; // Modbus TCP: a request not yet whole
    std::uint16_t m_transaction = 0;      // Modbus TCP: the request being answered
    std::uint8_t m_unit = 0;              // Modbus TCP: the unit it asked
    bool m_askedUnit = true;
    bool m_pseudoTerminal = false;
    bool m_pacing = true;
    int m_baud = 9600;
    std::chrono::nanoseconds m_character;
    std::chrono::nanoseconds m_silence;
    std::chrono::milliseconds m_latency{0};
    Sent m_previous; // the last reply sent, for a line that sends it again
};
