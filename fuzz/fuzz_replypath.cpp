// The reply path of the window, driven as a line and a technician would drive it: requests of every kind
// with fuzzed field texts, reply bytes in arbitrary chunks, line events and deadlines, all into the real
// handlers on the fake serial component. Beyond "no crash" it checks what the window promises:
//   - a field (grid, voltages, address) changes only when an exchange ends on a whole frame that an
//     independent check (its own CRC, station, function and length rules) accepts, and a grid cell then
//     holds the decode of that frame's register;
//   - the lamp is green after an exchange only when that check accepted the frame, and red otherwise;
//   - bytes that come while nothing is outstanding go into no field;
//   - a command refused by a field test leaves no byte on the line.
//
// Input: a stream of operations, one byte each, followed by their operands.

#include "FuzzInput.h"
#include "HandlerBench.h"
#include "SealedFrame.h"
#include "board/BoardMap.h"
#include "protocol/RequestFrame.h"
#include "window/ReadingLook.h"
#include "window/ReplyHandler.h"
#include "window/config/Configuration.h"
#include "window/polling/Polling.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Input = FuzzInput;

// A short field text: mostly numbers, sometimes anything.
QString FieldText(Input& in)
{
    const std::uint8_t kind = in.byte();
    if (kind < 200)
        return QString::number(int(kind) - (kind & 1 ? 0 : 10)); // -10..199
    static const char* const odd[] = {"", "abc", "1.9", "2.5", "-0.5", "300", "9600", "1e2", " 7 ", "0"};
    return QString::fromLatin1(odd[kind % 10]);
}

int At(const QByteArray& b, int i) { return std::uint8_t(b[i]); }

// The independent judgement: is `reply` the whole, correct answer to `request`?
bool Acceptable(const QByteArray& request, const QByteArray& reply)
{
    const int function = At(request, 1);
    const bool echo = function == 6;
    const int registers = At(request, 4) << 8 | At(request, 5);
    const int length = echo ? 8 : 2 * registers + 5;
    if (reply.size() != length || length < 5)
        return false;
    if (!HasGoodCrc(reply))
        return false;
    const int station = At(reply, 0);
    const bool anyStation = At(request, 0) == 250 && function == 3;
    const bool newStation = echo && At(request, 2) == 0x0B && At(request, 3) == 0 && station == At(request, 5);
    if (!anyStation && !newStation && station != At(request, 0))
        return false;
    if (At(reply, 1) != function)
        return false;
    // A write is answered by the echo of its register and value.
    return echo ? reply.mid(2, 4) == request.mid(2, 4) : At(reply, 2) == 2 * registers;
}

struct Snapshot {
    QStringList fields;
    explicit Snapshot(const Controls& ui)
    {
        for (const QLineEdit* box : ui.txtValue)
            fields << box->text();
        fields << ui.txtVoltageL->text() << ui.txtVoltageH->text() << ui.txtSetID[0]->text();
    }
};

// A broken promise is a crash for the fuzzer, which keeps the input; the line-coverage build only replays
// a corpus and goes on.
// The clock the exchange reads: the input moves it on.
std::chrono::microseconds g_now{0};

void Fail(const char* what, const QByteArray& request, const QByteArray& reply)
{
    std::fprintf(stderr, "INVARIANT: %s\n  request %s\n  reply   %s\n", what, request.toHex(' ').constData(),
                 reply.toHex(' ').constData());
#ifndef KM_FUZZ_REPLAY
    std::abort();
#endif
}

// One bench for the whole run (building its fields is most of the cost of an input), brought back to a
// freshly opened port before each input.
HandlerBench& Bench()
{
    static HandlerBench* bench = [] {
        auto* b = new HandlerBench;
        QObject::connect(&b->serial, &SerialComponent::OnComm, [b] { ReplyHandler(b->ctx); });
        QObject::connect(&b->exchange, &LineExchange::decided, [b] { DeadlineHandler(b->ctx); });
        // The input plays the time: no event loop runs here.
        b->exchange.setClock([] { return g_now; });
        return b;
    }();
    return *bench;
}

void Reset(HandlerBench& b)
{
    // No event loop runs here: hand out what the fields posted, so it does not pile up from input to input.
    QCoreApplication::sendPostedEvents();
    b.exchange.clearQueue();
    // Whatever the last input left outstanding or held is over an hour later.
    g_now += std::chrono::hours(1);
    b.exchange.poll();
    g_now += std::chrono::hours(1);
    b.exchange.poll();
    b.state = ToolState{};
    b.serial.setPortOpen(false);
    b.openPort();
    b.serial.written.clear();
    b.messages.clear();
    b.lamp.shown = LampColour::Green;
    b.ui.txtState->clear();
    b.ui.txtCommand->clear();
    for (QLineEdit* box : b.ui.txtValue) {
        box->setText(QStringLiteral("0"));
        SetReadingLook(box, ReadingLook::Current);
    }
    b.ui.txtVoltageL->setText(QStringLiteral("2352"));
    b.ui.txtVoltageH->setText(QStringLiteral("352"));
}

void Run(Input& in)
{
    HandlerBench& b = Bench();
    Reset(b);
    QByteArray request; // the frame outstanding, as it went on the line
    QByteArray lastWrite; // the write before it: the board's copy of it may still come
    QByteArray arrived; // every byte delivered since it went out

    for (int step = 0; step < 64 && in.more(); ++step) {
        const Snapshot before(b.ui);
        const bool wasOutstanding = b.exchange.outstanding();
        const qsizetype sentBefore = b.serial.written.size();
        const qsizetype messagesBefore = b.messages.size();
        bool delivered = false;

        switch (in.byte() % 6) {
        case 0: { // a command, once the line is free: the window's commands wait for it in the exchange's
                  // queue, through an answer, a hold after a miss and the frame silence after the answer
            if (!b.exchange.idle())
                break;
            b.ui.txtStationID->setText(FieldText(in));
            b.ui.txtDataLength->setText(FieldText(in));
            b.ui.txtFunID->setText(in.byte() & 1 ? "4" : "3");
            b.ui.txtSetID[0]->setText(FieldText(in));
            b.ui.txtSetID[1]->setText(FieldText(in));
            const int command = in.byte() % 6;
            const int k = in.byte() % board::kParameterRows;
            b.ui.txtValue[std::size_t(k + 5)]->setText(FieldText(in));
            const Snapshot typed(b.ui);
            switch (command) {
            case 0: MeasurementRead(b.ctx); break;
            case 1: ReadReferenceVoltage(b.ctx, ctVoltLow); break;
            case 2: ReadReferenceVoltage(b.ctx, ctVoltHigh); break;
            case 3: ParameterWrite(b.ctx, k); break;
            case 4: AddressRead(b.ctx); break;
            default: AddressChange(b.ctx); break;
            }
            if (b.messages.size() != messagesBefore && b.serial.written.size() != sentBefore)
                Fail("a refused command put bytes on the line", b.serial.written.last(), {});
            if (b.serial.written.size() != sentBefore) {
                if (request.size() > 1 && At(request, 1) == 6)
                    lastWrite = request;
                request = b.serial.written.last();
                arrived.clear();
            }
            if (Snapshot(b.ui).fields != typed.fields)
                Fail("sending changed a field", request, {});
            continue;
        }
        case 1: { // bytes from the line, in a chunk of any size
            const QByteArray chunk = in.bytes(in.byte() % 48);
            arrived += chunk;
            b.serial.deliver(chunk);
            delivered = true;
            break;
        }
        case 2: { // the correct answer, or one with a byte changed and a CRC that matches it again
            if (request.isEmpty())
                break;
            const std::uint8_t tweak = in.byte();
            const std::uint8_t change = in.byte();
            QByteArray body = request.left(2);
            if (At(request, 1) == 6) {
                body = request.left(6);
            } else {
                const int n = std::min(At(request, 5), 125);
                body += char(2 * n);
                for (int i = 0; i < 2 * n; ++i)
                    body += char(in.byte());
            }
            if (tweak & 1)
                body[int(tweak >> 1) % body.size()] = char(std::uint8_t(body[int(tweak >> 1) % body.size()]) ^ change);
            const QByteArray reply = Sealed(body);
            arrived += reply;
            b.serial.deliver(reply);
            delivered = true;
            break;
        }
        case 3:
            b.serial.raiseError(SerialComponent::comEventFrame);
            break;
        case 4: // time passes: a deadline, a hold, a gap
            g_now += std::chrono::milliseconds(1 + in.byte() * 4);
            b.exchange.poll();
            break;
        default:
            b.serial.setRThreshold(in.byte() % 70);
            break;
        }

        const bool concluded = wasOutstanding && !b.exchange.outstanding();
        const QStringList after = Snapshot(b.ui).fields;
        if (!concluded) {
            if (after != before.fields)
                Fail(wasOutstanding ? "a field changed before the reply was judged"
                                    : "bytes nobody asked for reached a field",
                     request, arrived);
            if (delivered && !wasOutstanding && b.serial.written.size() != sentBefore)
                Fail("received bytes sent something", request, arrived);
            continue;
        }
        // The exchange ended. The receive box shows every byte taken; the frame judged is what is left once
        // an adapter's copies of the request (and the board's late copy of the write before it) are
        // dropped, and nothing else may be left out.
        const QByteArray shown = QByteArray::fromHex(b.ui.txtState->toPlainText().toLatin1());
        const QByteArray judged = b.exchange.reply();
        if (shown.size() <= km::kLongestExchange) {
            if (!shown.endsWith(judged))
                Fail("the receive box does not end with the frame judged", request, shown);
            QByteArray left = shown.left(shown.size() - judged.size());
            if (!lastWrite.isEmpty() && left.startsWith(lastWrite))
                left.remove(0, lastWrite.size());
            while (!left.isEmpty() && left.startsWith(request))
                left.remove(0, request.size());
            if (!left.isEmpty())
                Fail("bytes other than copies of a request were left out of the judgement", request, shown);
        }
        const bool good = Acceptable(request, judged);
        if (good != (b.lamp.shown == LampColour::Green))
            Fail(good ? "a correct reply did not turn the lamp green" : "a refused reply turned the lamp green",
                 request, judged);
        if (!good && after != before.fields)
            Fail("a refused reply reached a field", request, judged);
        if (good && b.state.CmdType == ctMeasure) {
            for (int k = 0; k < board::kPositions && 3 + 2 * k + 1 < judged.size() - 2; ++k) {
                const int raw = At(judged, 3 + 2 * k) << 8 | At(judged, 4 + 2 * k);
                if (b.ui.txtValue[std::size_t(k)]->text() != board::DecodeRegister(k, raw))
                    Fail("a grid cell is not the decode of the reply", request, judged);
            }
        }
        if (request.size() > 1 && At(request, 1) == 6)
            lastWrite = request;
        request.clear();
        arrived.clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_replypath";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    Input in(data, size);
    Run(in);
    return 0;
}
