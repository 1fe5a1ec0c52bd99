#pragma once

#include "protocol/ReplyRules.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// How one request ended: the verdict on the bytes that came back, and the bytes themselves.
struct BoardAnswer {
    km::ReplyVerdict verdict;
    QByteArray bytes;
    int attempts = 0;
    bool portLost = false; // the adapter went away: nothing more can be sent

    bool ok() const { return verdict.ok(); }
    // "ok", "timeout", "torn", "bad-crc", "wrong-station", "exception 4", ...
    QString status() const
    {
        // One shared "ok" text: a long watch keeps a status for every poll of its picture.
        static const QString okWord = QStringLiteral("ok");
        return ok() ? okWord : QString::fromStdString(km::StatusWord(verdict, std::size_t(bytes.size())));
    }
    std::uint8_t byteAt(int i) const { return static_cast<std::uint8_t>(bytes.at(i)); }
    // Register j of a register-read reply (big-endian pairs after the byte count).
    int registerAt(int j) const { return byteAt(3 + 2 * j) * 256 + byteAt(4 + 2 * j); }
};
