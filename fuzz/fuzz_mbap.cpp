// The Modbus TCP codec, the only parser that faces the network, and the exchange engine on a Modbus TCP
// line, fed what a gateway (or anything listening on its port) may send, in pieces the input chooses.
//   - The stream cutter loses and invents nothing: the junk it drops, the ADUs it cuts and what it still
//     holds are the stream, in order; every ADU's length field is its length; what it holds stays below
//     one ADU's worth.
//   - The engine takes an answer only under the request's own transaction id, and only one that passes
//     the reply checks; what the receive box shows stays bounded.
#include "FuzzInput.h"
#include "protocol/ExchangeEngine.h"
#include "protocol/ModbusTcp.h"

#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CutterKeepsTheStream(FuzzInput& in)
{
    km::mbap::StreamCutter cutter;
    const int sent = 1 + in.byte() % 4;
    for (int i = 0; i < sent; ++i)
        cutter.sent(std::uint16_t(i + 1), 2 + in.byte() % 60);
    std::vector<std::uint8_t> given;
    std::vector<std::uint8_t> cut;
    while (in.more()) {
        const QByteArray piece = in.bytes(1 + in.byte() % 64);
        given.insert(given.end(), piece.begin(), piece.end());
        cutter.append(reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(piece.size()));
        km::mbap::Adu adu;
        km::Bytes junk;
        std::string why;
        for (;;) {
            const auto kind = cutter.next(adu, junk, why);
            if (kind == km::mbap::StreamCutter::Piece::None)
                break;
            if (kind == km::mbap::StreamCutter::Piece::Adu) {
                Require(adu.bytes.size() >= std::size_t(km::mbap::kHeaderBytes));
                Require(std::size_t(6 + (adu.bytes[4] << 8 | adu.bytes[5])) == adu.bytes.size());
                cut.insert(cut.end(), adu.bytes.begin(), adu.bytes.end());
            } else {
                Require(!junk.empty() && !why.empty());
                cut.insert(cut.end(), junk.begin(), junk.end());
            }
        }
        Require(cutter.pending() <= std::size_t(km::mbap::kLongestAdu));
    }
    Require(cut.size() + cutter.pending() == given.size());
    Require(std::equal(cut.begin(), cut.end(), given.begin()));
}

void EngineTakesOnlyItsAnswer(FuzzInput& in)
{
    using namespace std::chrono;
    km::ExchangeEngine engine;
    km::LineFacts facts;
    facts.framing = km::Framing::ModbusTcp;
    facts.network = milliseconds(250);
    engine.setLine(facts);
    microseconds now{0};
    std::uint16_t transaction = 0;
    while (in.more()) {
        const std::uint8_t what = in.byte();
        now += microseconds(in.byte() * 997);
        if (what < 40 && engine.isFree()) {
            const std::uint8_t station = std::uint8_t(1 + in.byte() % 4);
            const km::RequestFrame frame =
                what % 3 == 0   ? km::CompleteFrame(km::ParameterWriteHeader(station, in.byte() % 14, in.byte()))
                : what % 3 == 1 ? km::CompleteFrame(km::AddressReadHeader())
                                : km::CompleteFrame(km::MeasurementReadHeader(station, 3, 0, std::uint8_t(1 + in.byte() % 19)));
            const km::Bytes wire = engine.handOver(frame, km::ReplyTo(frame), {9600, milliseconds(100)}, now);
            engine.handedOver(now);
            ++transaction;
            Require(wire.size() == 12 && (wire[0] << 8 | wire[1]) == transaction);
        } else if (what < 80) {
            engine.tick(now);
        } else {
            const QByteArray piece = in.bytes(1 + in.byte() % 80);
            const bool wasOutstanding = engine.outstanding();
            const km::ExchangeEngine::Step step =
                engine.bytes(reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(piece.size()), now);
            if (step.decided && wasOutstanding && engine.outcome().heard == km::Heard::Answer) {
                const km::Outcome& outcome = engine.outcome();
                const km::ReplyVerdict again =
                    km::JudgeMessage(km::ReplyTo(engine.request()), outcome.reply.data(), outcome.reply.size());
                Require(again.status == outcome.verdict.status);
                Require(outcome.verdict.ok() || outcome.verdict.status == km::ReplyStatus::Exception);
            }
        }
        Require(engine.shown().size() <= 2 * std::size_t(km::kLongestExchange));
        Require(engine.outcome().reply.size() <= std::size_t(km::mbap::kLongestLength));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput cutter(data, size);
    CutterKeepsTheStream(cutter);
    FuzzInput engine(data, size);
    EngineTakesOnlyItsAnswer(engine);
    return 0;
}
