#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"
#include "cli/output/ReportStep.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// One parameter write as `set` makes it: the checks of a typed value, then the write to 0x0A00 + k and
// the read-back of register k + 5, where the board shows it. `set`, `calibrate` and `commission` all
// write through here.
namespace ParameterWrite
{

struct Checked {
    bool ok = false;
    std::uint16_t encoded = 0; // the register value the checks and the scaling made of the text
    QString note;              // what the board will hold, when the value was rounded to fit
    QString refusal;           // why it is not sent, when !ok
};
// The checks of parameter row k on the typed value: the one its meaning needs (board::CheckParameterValue),
// and a value that reads back as itself.
Checked Check(int k, const QString& value);
// Why what the board shows at `position` is no parameter to write: it measures it.
QString NotAParameter(int position);

struct Result {
    bool ok = false;
    QByteArray echoProbeSent; // the read that told whether the line echoes, when it was not known yet
    QByteArray echoProbeReply;
    QByteArray writeSent; // the frames, as they went out and came back
    QByteArray writeReply;
    QByteArray readBackSent;
    QByteArray readBackReply;
    // Only one copy of the write came back: the board's answer, or the adapter's echo. Unless the
    // read-back showed the value, the board may or may not hold it.
    bool onlyCopy = false;
    int raw = -1;      // the register read back, -1 when not read
    QString shown;     // its text as the value grid shows it: "1.60"
    QString failure;   // what went wrong, when !ok
    QStringList notes; // said on the way: the board's new line speed
    QString hint;      // what to try, after the failure
};
// Writes `encoded` to row k of the board at `station` and reads it back; after a new line speed the
// read-back is asked at that speed and the link stays there. On a line whose echo is not known yet a
// read goes first, which tells.
Result Write(BoardLink& link, std::uint8_t station, int k, std::uint16_t encoded);

// The write as a step of a report: both frames each way, the value read back, pass or fail.
ReportStep Step(const QString& what, const Result& result);

} // namespace ParameterWrite
