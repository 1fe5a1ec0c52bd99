#pragma once

// The frame codec's vectors as plain data: the Qt Test suite (tst_codec) turns them into its rows, and the
// Qt-free runner of the Windows protocol build checks the same ones. The CRCs come from an independent
// CRC-16/MODBUS calculator; rows are named by the full frame on the wire.
#include "protocol/RequestFrame.h"

#include <vector>

namespace vectors {

struct CrcVector {
    const char* frame; // the eight bytes in hex
    km::RequestHeader header;
    int crc; // as the CRC-16/MODBUS value: its low-order byte is sent first
    int byte6;
    int byte7;
};

inline const std::vector<CrcVector>& Crc()
{
    static const std::vector<CrcVector> rows = {
        {"0103000000130407", {0x01, 0x03, 0x00, 0x00, 0x00, 0x13}, 0x0704, 0x04, 0x07},
        {"0103000900015408", {0x01, 0x03, 0x00, 0x09, 0x00, 0x01}, 0x0854, 0x54, 0x08},
        {"FA03000000019181", {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x8191, 0x91, 0x81},
        {"01060B0000020A2F", {0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}, 0x2F0A, 0x0A, 0x2F},
        {"01060A0925804120", {0x01, 0x06, 0x0A, 0x09, 0x25, 0x80}, 0x2041, 0x41, 0x20},
        {"000000000000001B", {0, 0, 0, 0, 0, 0}, 0x1B00, 0x00, 0x1B},
        {"FFFFFFFFFFFF0194", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x9401, 0x01, 0x94},
        {"01060A0000960A7C", {0x01, 0x06, 0x0A, 0x00, 0x00, 0x96}, 0x7C0A, 0x0A, 0x7C},
        {"02060A073039EFF2", {0x02, 0x06, 0x0A, 0x07, 0x30, 0x39}, 0xF2EF, 0xEF, 0xF2},
        {"01060B0000054BED", {0x01, 0x06, 0x0B, 0x00, 0x00, 0x05}, 0xED4B, 0x4B, 0xED},
        {"020300090001543B", {0x02, 0x03, 0x00, 0x09, 0x00, 0x01}, 0x3B54, 0x54, 0x3B},
        {"010300000002C40B", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, 0x0BC4, 0xC4, 0x0B},
    };
    return rows;
}

struct HexVector {
    int value;
    const char* text;
};

inline const std::vector<HexVector>& Hex()
{
    static const std::vector<HexVector> rows = {
        {0, "00"}, {10, "0A"}, {15, "0F"}, {16, "10"}, {171, "AB"}, {255, "FF"},
    };
    return rows;
}

struct ReplyLengthVector {
    int registers;
    int length;
};

inline const std::vector<ReplyLengthVector>& ReplyLength()
{
    static const std::vector<ReplyLengthVector> rows = {{1, 7}, {19, 43}, {30, 65}, {255, 515}};
    return rows;
}

struct CatalogueVector {
    const char* name;
    km::RequestHeader header;
    const char* echo;
};

inline const std::vector<CatalogueVector>& Catalogue()
{
    static const std::vector<CatalogueVector> rows = {
        {"measurement", km::MeasurementReadHeader(1, 3, 0, 19), "01 03 00 00 00 13 04 07 "},
        {"low voltage, station 1", km::VoltageReadHeader(1), "01 03 00 09 00 01 54 08 "},
        {"voltage, station 2", km::VoltageReadHeader(2), "02 03 00 09 00 01 54 3B "},
        {"parameter row 0", km::ParameterWriteHeader(1, 0, 150), "01 06 0A 00 00 96 0A 7C "},
        {"parameter row 7", km::ParameterWriteHeader(2, 7, 12345), "02 06 0A 07 30 39 EF F2 "},
        {"parameter row 9", km::ParameterWriteHeader(1, 9, 9600), "01 06 0A 09 25 80 41 20 "},
        {"address read", km::AddressReadHeader(), "FA 03 00 00 00 01 91 81 "},
        {"address change", km::AddressChangeHeader(1, 5), "01 06 0B 00 00 05 4B ED "},
    };
    return rows;
}

// CRC-16/MODBUS of the ASCII digits "123456789": the algorithm's published check value.
constexpr const char* kCheckInput = "123456789";
constexpr int kCheckValue = 0x4B37;

} // namespace vectors
