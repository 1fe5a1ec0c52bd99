#pragma once

#include <QString>
#include <QStringList>

// One step of a board's commissioning as its report tells it: what was asked, the frames that went out
// and came back, what the board showed afterwards, and whether the step passed.
struct ReportStep {
    QString what;         // "write temperature-offset 1.60"
    QStringList sent;     // the request frames in hex, "01 06 0A 00 00 A0 88 56"
    QStringList received; // the reply frames in hex, "(nothing)" for a silent board
    QString readBack;     // what the board showed afterwards: "1.60", "temperature 23.10 ℃"
    bool pass = false;
    QString note; // the failure's message, or what the step found
};

#include <QByteArray>

// A frame as a report shows it: "01 06 0A 00 00 A0 88 56", or "(nothing)".
inline QString ReportHex(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QStringLiteral("(nothing)") : QString::fromLatin1(bytes.toHex(' ').toUpper());
}
