#pragma once

#include <QByteArray>
#include <QString>

// What the value grid has just gone through, told to whoever follows the readings (the live trend): a
// reply decoded into it, a measurement read that renewed nothing (the grid turned stale), or the line
// lost (the grid turned stale at once). Sent by the reply handler alone, the one way bytes come in.
struct MeasurementNotice {
    enum class Kind { Reading, Unanswered, LineLost };
    Kind kind = Kind::Reading;
    QByteArray reply; // Reading: the reply whose registers the grid now shows
    QString status;   // Unanswered: the verdict in a word ("timeout", "torn", "bad-crc", ...)
};
