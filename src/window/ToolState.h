#pragma once

#include <QString>

#include <cstdint>

// Kind of the outstanding request: tells the reply handler where the answer goes. 0 until the first one.
enum RequestKind : std::int16_t {
    ctMeasure = 1,    // value grid
    ctVoltLow = 3,    // txtVoltageL
    ctVoltHigh = 4,   // txtVoltageH
    ctAddrChange = 5, // address fields, from the echo of the change
    ctAddrEcho = 6,   // address fields, from reply byte 0
};

// The one state record of the tool, owned by the window. Fields are read and written directly.
struct ToolState {
    std::int16_t CommNum = 0;  // port last applied, 1 = COM1
    std::int32_t CommRate = 0; // baud rate
    bool PollEnabled = false;  // a timer tick may start a measurement read
    QString SendHex;           // echo of the last request
    std::int16_t CmdType = 0;  // RequestKind of the outstanding request
    std::int16_t RecLength = 0;
    std::int32_t RecvCount = 0; // serial events since startup or since polling was started, from 1
};
