#pragma once

#include "protocol/ReplyRules.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// How one request ended: the verdict on the bytes that came back, and the bytes themselves.
struct BoardAnswer {
    km::ReplyVerdict verdict;
    QByteArray bytes;
    int attempts = 0;
    bool portLost = false; // the adapter went away: nothing more can be sent
    // The board answered after the deadline (while the line was held for it): when its first late byte
    // came, counted from the request, and what it sent. Used for nothing but the report.
    std::optional<std::chrono::milliseconds> lateAfter;
    std::chrono::milliseconds deadline{0};
    QByteArray lateBytes;
    bool lateIsAnswer = false; // the late bytes are a whole, correct reply; else noise or a broken frame
    bool echoed = false;       // the adapter echoed the request before the answer
    // A write to which only one copy of the request came back: the board's answer, or the adapter's echo
    // with no board behind it. Never a write the board is known to have taken.
    bool onlyCopy = false;
    QString refusal;           // why a frame that came was not taken for the answer (the last such)
    QByteArray refusedBytes;   // that frame, as it came
    qint64 bytesBeyond = 0;    // bytes that came beyond those kept in `bytes` (a line that babbles)
    qint64 lateBeyond = 0;     // the same for lateBytes

    // Stations whose answers to earlier requests came late through a Modbus TCP gateway, told by their
    // transaction ids: they are there, though they missed their deadlines.
    std::vector<int> lateStations;

    bool ok() const { return verdict.ok(); }
    // The board took the write: its answer, not merely a copy that may be the adapter's.
    bool taken() const { return ok() && !onlyCopy; }
    bool late() const { return !ok() && lateAfter.has_value() && lateIsAnswer; }
    // Bytes came after the deadline (or after a broken frame) that are no reply to the request.
    bool noiseAfter() const { return !ok() && lateAfter.has_value() && !lateIsAnswer; }
    // "ok", "late", "timeout", "torn", "bad-crc", "wrong-station", "exception 4", ...
    QString status() const
    {
        // One shared "ok" text: a long watch keeps a status for every poll of its picture.
        static const QString okWord = QStringLiteral("ok");
        static const QString lateWord = QStringLiteral("late");
        if (ok())
            return okWord;
        return late() ? lateWord : QString::fromStdString(km::StatusWord(verdict, std::size_t(bytes.size())));
    }
    // "the board answered 652 ms after the request, 135 ms past its 517 ms deadline: raise --timeout"
    QString lateText() const
    {
        if (!late())
            return QString();
        return QStringLiteral("the board answered %1 ms after the request, %2 ms past its %3 ms deadline: "
                              "raise --timeout")
            .arg(lateAfter->count())
            .arg((*lateAfter - deadline).count())
            .arg(deadline.count());
    }
    std::uint8_t byteAt(int i) const { return static_cast<std::uint8_t>(bytes.at(i)); }
    // Register j of a register-read reply (big-endian pairs after the byte count).
    int registerAt(int j) const { return byteAt(3 + 2 * j) * 256 + byteAt(4 + 2 * j); }
};
