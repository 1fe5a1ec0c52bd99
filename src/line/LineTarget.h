#pragma once

#include "line/LineTransport.h"

#include <QString>

#include <memory>

// Where the line to the board runs: a COM name, a serial device, a Modbus TCP gateway
// (tcp://HOST[:PORT], port 502 unless given) or a transparent converter that carries the RTU frames over
// a TCP connection (rtu-tcp://HOST:PORT).
struct LineTarget {
    enum class Kind { ComName, Device, ModbusTcp, RtuOverTcp };
    Kind kind = Kind::ComName;
    int comPort = 0;   // ComName
    QString device;    // Device
    QString host;      // ModbusTcp, RtuOverTcp
    quint16 port = 0;  // ModbusTcp, RtuOverTcp

    bool isNetwork() const { return kind == Kind::ModbusTcp || kind == Kind::RtuOverTcp; }
    // The target as the user writes it: "COM3", "/dev/ttyUSB0", "tcp://10.0.0.5:502".
    QString text() const;
};

constexpr quint16 kModbusTcpPort = 502;

// Reads "COMn" (n from 1 to 255), a device path (anything with a '/' that is no URL) or one of the two
// URLs; false with a message for anything else, so nothing is ever opened on a guess.
bool ParseLineTarget(const QString& text, LineTarget& target, QString& error);

// The transport that reaches the target, closed.
std::unique_ptr<LineTransport> MakeLineTransport(const LineTarget& target);
