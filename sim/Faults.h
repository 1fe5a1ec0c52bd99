#pragma once

#include <cstdint>
#include <vector>

// Misbehaviour the simulated board shows on demand, so that tests and demos can see how the tool copes.
struct Faults {
    bool silence = false;      // requests are not taken at all: no answer, nothing stored
    bool split = false;        // the reply goes out in pieces of splitBytes with splitGapMs between them
    bool badCrc = false;       // the reply's CRC is wrong
    bool exception = false;    // every request is answered with exception exceptionCode (default 04)
    bool stray = false;        // line noise (FF 00) precedes the reply
    bool otherStation = false; // the reply carries another station's address (with a matching CRC)
    // Faults of how one reply reaches the master, as a converter or a busy line shows them:
    bool duplicate = false;  // the reply comes twice, the copy duplicateGapMs after the first
    bool late = false;       // the reply is held back lateMs beyond its time: past the master's deadline
    bool staleFirst = false; // the line's previous reply comes again first, then the right one
    bool junkAfter = false;  // junk bytes follow the reply in the same write (the same TCP segment)

    // Not faults of the replies but of the board: its readings do not take the calibration registers
    // in (they are stored and read back all the same), as a board whose offsets do not act; it stores a
    // new baud rate but goes on at the old one, as a board that takes it only at its next power-up.
    bool offsetIgnored = false;
    bool baudAtRestart = false;

    int splitBytes = 3;
    int splitGapMs = 100;
    int exceptionCode = 4; // slave device failure
    int duplicateGapMs = 0; // 0: the copy right behind the reply, after the frame's silent interval
    int lateMs = 800;
    std::vector<std::uint8_t> junk = std::vector<std::uint8_t>(7, 0xFF); // no offset starts a Modbus TCP header
    int count = 0; // faults apply to the first `count` requests only; 0 means to all
    int after = 0; // the first `after` requests are answered well, the faults begin with the next one
    int station = 0; // faults hit only the board at this address (and count only its requests); 0: any

    bool any() const
    {
        return silence || split || badCrc || exception || stray || otherStation || duplicate || late ||
               staleFirst || junkAfter;
    }
};
