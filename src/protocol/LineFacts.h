#pragma once

#include <chrono>

namespace km {

// How the frames of one line travel, which decides how an answer is told from what else comes.
enum class Framing {
    Rtu,          // RTU on a serial line (or a pseudo-terminal): the 3.5-character silence ends a frame
    RtuConverter, // RTU carried unchanged through a transparent serial-to-Ethernet converter: no
                  // transaction id, and the network's latency hides the wire's timing
    ModbusTcp,    // a Modbus TCP gateway: each reply carries the request's transaction id
};

// A converter's serial side runs at a rate the network does not tell; the board's fastest bounds how soon
// a reply can cross that wire.
constexpr int kFastestSerialBaud = 38400;

// What the transport knows of the line it opened: the framing, and the timing it can vouch for.
struct LineFacts {
    Framing framing = Framing::Rtu;
    // Framing::Rtu: the serial line's own rate; 0 when it has no wire time of its own (a pseudo-terminal
    // carries bytes at once, whatever its settings).
    int wireBaud = 0;
    // Time beyond the serial line's own that a reply may take to come back: the network's share.
    std::chrono::microseconds network{0};

    // A Modbus TCP gateway answers under the unit it was asked, whatever address the board answered
    // under on its serial side: the address query's answer then tells nothing of the board's address.
    bool hidesBoardAddress() const { return framing == Framing::ModbusTcp; }
    bool operator==(const LineFacts& other) const
    {
        return framing == other.framing && wireBaud == other.wireBaud && network == other.network;
    }
    bool operator!=(const LineFacts& other) const { return !(*this == other); }
};

} // namespace km
