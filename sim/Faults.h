#pragma once

// Misbehaviour the simulated board shows on demand, so that tests and demos can see how the tool copes.
struct Faults {
    bool silence = false;      // requests are not taken at all: no answer, nothing stored
    bool split = false;        // the reply goes out in pieces of splitBytes with splitGapMs between them
    bool badCrc = false;       // the reply's CRC is wrong
    bool exception = false;    // every request is answered with exception 04 (slave device failure)
    bool stray = false;        // line noise (FF 00) precedes the reply
    bool otherStation = false; // the reply carries another station's address (with a matching CRC)

    // Not a fault of the replies but of the board: its readings do not take the calibration registers
    // in (they are stored and read back all the same), as a board whose offsets do not act.
    bool offsetIgnored = false;

    int splitBytes = 3;
    int splitGapMs = 100;
    int count = 0; // faults apply to the first `count` requests only; 0 means to all
    int after = 0; // the first `after` requests are answered well, the faults begin with the next one
    int station = 0; // faults hit only the board at this address (and count only its requests); 0: any

    bool any() const { return silence || split || badCrc || exception || stray || otherStation; }
};
