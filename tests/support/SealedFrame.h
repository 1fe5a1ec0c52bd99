#pragma once

#include <QByteArray>

// Frames as a Modbus peer seals them: the bytes, then their CRC-16/MODBUS, low byte first. The CRC is
// computed bit by bit here, apart from the codec under test, so tests and benchmarks judge replies with
// a procedure of their own.
inline quint16 ModbusCrc(const QByteArray& bytes, qsizetype count)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < count; ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
inline quint16 ModbusCrc(const QByteArray& bytes) { return ModbusCrc(bytes, bytes.size()); }

inline QByteArray Sealed(QByteArray body)
{
    const quint16 crc = ModbusCrc(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}
inline QByteArray Sealed(const char* hex) { return Sealed(QByteArray::fromHex(hex)); }

// The frame with its last two bytes replaced by the CRC of the rest.
inline QByteArray Resealed(const QByteArray& frame) { return Sealed(frame.left(frame.size() - 2)); }

// True when the last two bytes are the CRC of the rest.
inline bool HasGoodCrc(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    const quint16 crc = ModbusCrc(frame, frame.size() - 2);
    return quint8(frame[frame.size() - 2]) == (crc & 0xFF) && quint8(frame[frame.size() - 1]) == (crc >> 8);
}
