/*
 * Turns typed reference values into offsets on the board and proves them by polling again.
 * parseReferences builds the list, parseTolerances then adjusts entries in it, and calibrate works
 * in a fixed order: poll, plan every offset, write them one by one, poll again, judge each
 * reading. Up to the end of planning nothing but reads goes out. After that, a failed write or
 * second poll takes back each offset the board may have taken, while a failed check takes back
 * just its own. Steps are added to the outcome as they happen, so an early return still reports
 * what was done.
 */
#include "cli/procedures/Calibration.h"

#include "board/BoardMap.h"
#include "board/Numbers.h"
#include "cli/lineuse/CommandParser.h"
#include "cli/lineuse/FailureText.h"
#include "cli/lineuse/RequestFrames.h"
#include "cli/lineuse/TextScan.h"
#include "cli/output/Reading.h"
#include "cli/procedures/ParameterWrite.h"
#include "cli/system/Console.h"
#include "cli/system/ExitCode.h"

#include <algorithm>
#include <cmath>

namespace
{

QString UnitOf(int position)
{
    const QString unit = QString::fromUtf8(board::Positions()[std::size_t(position)].unit);
    return unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
}

int DecimalsOf(int position)
{
    return board::Positions()[std::size_t(position)].decimals;
}

// A mean or a residual one decimal finer than the board shows, so that a half step is visible.
QString Fine(double value, int position)
{
    return QString::number(value, 'f', DecimalsOf(position) + 1);
}

QString Shown(double value, int position)
{
    return QString::number(value, 'f', DecimalsOf(position));
}

// N measurement reads one after the other; false at the first that is not answered, with its message.
bool Poll(BoardLink& link, std::uint8_t station, int samples, const QString& what,
          std::vector<Reading>& readings, ReportStep& step)
{
    const km::RequestHeader read = RequestFrames::MeasurementRead(station);
    step.what = what;
    step.sent << ReportHex(RequestFrames::Frame(read)) + QStringLiteral(" (x%1)").arg(samples);
    for (int i = 0; i < samples; ++i) {
        const BoardAnswer answer = link.ask(read);
        // An answer that is in order but holds fewer values than the board has positions fails the
        // poll as well: later code picks values by position without checking the count again.
        if (!answer.ok() || Reading(answer).count() < board::kPositions) {
            step.received << ReportHex(answer.bytes);
            step.note = FailureText::Failure(
                link, station, QStringLiteral("poll %1 of %2").arg(i + 1).arg(samples), answer);
            return false;
        }
        if (i == samples - 1)
            step.received << ReportHex(answer.bytes) + QStringLiteral(" (the last of %1)").arg(samples);
        readings.emplace_back(answer);
    }
    step.pass = true;
    return true;
}

board::SampleStats StatsAt(const std::vector<Reading>& readings, int position)
{
    std::vector<double> values;
    for (const Reading& reading : readings)
        values.push_back(reading.number(position));
    return board::StatsOf(values);
}

QString Key(int row)
{
    return QString::fromUtf8(board::Parameter(row).shownAt.key);
}

} // namespace

// The first slip ends the parse. The list then still holds the pairs read before it, so it may be
// used only when no message is returned.
std::optional<QString> Calibration::parseReferences(const QString& text,
                                                         std::vector<Reference>& references)
{
    references.clear();
    if (text.trimmed().isEmpty())
        return QStringLiteral(
            "--reference takes READING=VALUE pairs, for example temperature=23.10,humidity=45.0");
    // A comma separates pairs, so a decimal comma is refused: temperature=23,10 splits into
    // temperature=23 and 10, and the second has no equals sign. An empty item, as after a trailing
    // comma, fails the same way.
    for (const QString& item : text.split(QLatin1Char(','))) {
        const int equals = int(item.indexOf(QLatin1Char('=')));
        const QString key = item.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : item.mid(equals + 1).trimmed();
        const auto quantity = board::CalibratedQuantityByKey(key);
        if (equals < 0 || !quantity)
            return QStringLiteral("--reference takes %1 (READING=VALUE), not \"%2\"")
                .arg(board::CalibratedQuantityKeys(), item);
        for (const Reference& earlier : references)
            if (earlier.key == key)
                return QStringLiteral("--reference names %1 twice").arg(key);
        // NaN has to be stopped here: it compares false with both limits below and would pass as
        // in range.
        if (!Numbers::IsNumeric(value) || !std::isfinite(Numbers::ToDouble(value)))
            return QStringLiteral("the reference %1 \"%2\" is not a number").arg(key, value);
        const double number = Numbers::ToDouble(value);
        const int position = quantity->position;
        // Beyond what the quantity can be, the reference is a slip (a typo, another unit).
        if (number < quantity->lowest || number > quantity->highest)
            return QStringLiteral("the reference %1 %2 is outside what %1 can be: %3 to %4%5")
                .arg(key, value, Shown(quantity->lowest, position), Shown(quantity->highest, position),
                     UnitOf(position));
        references.push_back({key, *quantity, number, value, quantity->tolerance});
    }
    return std::nullopt;
}

// Runs after parseReferences, as it can only change entries already there. Tolerances before a
// slip have been set by the time the message is returned, so the list is not to be used after one.
std::optional<QString> Calibration::parseTolerances(const QString& text, std::vector<Reference>& references)
{
    QStringList named;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const int equals = int(item.indexOf(QLatin1Char('=')));
        const QString key = item.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : item.mid(equals + 1).trimmed();
        if (equals < 0 || !board::CalibratedQuantityByKey(key))
            return QStringLiteral("--tolerance takes %1 (READING=RESIDUAL), not \"%2\"")
                .arg(board::CalibratedQuantityKeys(), item);
        if (named.contains(key))
            return QStringLiteral("--tolerance names %1 twice").arg(key);
        named << key;
        const auto reference = std::find_if(references.begin(), references.end(),
                                            [&](const Reference& r) { return r.key == key; });
        if (reference == references.end())
            return QStringLiteral("--tolerance names %1, which --reference does not calibrate").arg(key);
        const int position = reference->quantity.position;
        // From one step of the reading (less, and the offset's own rounding could fail a good board) to
        // the offset's whole range.
        const double lowest = board::Resolution(position);
        const double number = Numbers::IsNumeric(value) ? Numbers::ToDouble(value) : -1;
        // The slack of 1e-9 lets a typed single step pass when its double differs from the
        // computed one in the last bits. Written as a negated in-range test, the condition also
        // refuses NaN, which a test for below or above would let through.
        if (!(number >= lowest - 1e-9 && number <= double(board::kCorrectionLimit)))
            return QStringLiteral("--tolerance takes a residual for %1 from %2 to %3%4, not \"")
                       .arg(key, Shown(lowest, position), Shown(double(board::kCorrectionLimit), position),
                            UnitOf(position)) +
                   value + QLatin1Char('"');
        reference->tolerance = number;
    }
    return std::nullopt;
}

// Needs samples of at least 1, since the last reading is taken without a check for an empty list,
// and references that stay in place during the call, since the plan points into them. The exit
// code keeps its default of 1 on each early return except the one for a refused offset.
Calibration::Outcome Calibration::calibrate(BoardLink& link, std::uint8_t station,
                                                      const std::vector<Reference>& references, int samples)
{
    Outcome out;
    std::vector<Reading> before;
    ReportStep pollBefore;
    const bool polled =
        Poll(link, station, samples, QStringLiteral("read %1 polls before").arg(samples), before, pollBefore);
    out.steps.push_back(pollBefore);
    if (!polled) {
        out.failure = pollBefore.note;
        return out;
    }

    // Every new offset is worked out and checked before the first is written.
    struct Planned {
        const Reference* reference;
        board::SampleStats before;
        // The register value as read, used to restore the offset exactly; oldText is for the
        // messages.
        int oldRaw;
        QString oldText;
        QString newText;
        std::uint16_t encoded;
        // True while the board may hold the new offset, confirmed or not; it decides what
        // rollBackAll takes back.
        bool written = false;
    };
    std::vector<Planned> planned;
    QStringList found;
    for (const Reference& reference : references) {
        const int position = reference.quantity.position;
        const int row = reference.quantity.offsetRow;
        // The polls carry the parameters too, at positions shifted by a constant, so the offset in
        // force comes from the last poll and needs no read of its own.
        const int shownAt = row + board::kParameterPositionOffset;
        const board::SampleStats stats = StatsAt(before, position);
        const Reading& last = before.back();
        const QString newText =
            board::CalibratedOffset(row, last.number(shownAt), reference.value, stats.mean);
        const ParameterWrite::Checked checked = ParameterWrite::Check(row, newText);
        found << QStringLiteral("%1 mean %2%3 (spread %4), offset %5")
                     .arg(reference.key, Fine(stats.mean, position), UnitOf(position),
                          Shown(stats.spread(), position), last.text(shownAt));
        // One refusal ends the whole calibration: with temperature accepted and humidity refused,
        // neither is written, because the writes start only after this loop.
        if (!checked.ok) {
            out.exitCode = kExitUsage;
            out.failure = QStringLiteral("%1 would need the offset %2 to show %3 (it shows %4 on average): ")
                              .arg(reference.key, newText, reference.text, Fine(stats.mean, position)) +
                          checked.refusal + QStringLiteral("; nothing was written");
            // back() is still the step of the polls here, so its text has to be set before the
            // refused step is added.
            out.steps.back().readBack = found.join(QStringLiteral("; "));
            ReportStep refused;
            refused.what = QStringLiteral("work out %1").arg(Key(row));
            refused.note = out.failure;
            out.steps.push_back(refused);
            return out;
        }
        planned.push_back(
            {&reference, stats, last.raw(shownAt), last.text(shownAt), newText, checked.encoded});
    }
    out.steps.back().readBack = found.join(QStringLiteral("; "));

    // Writes the old register value back as a step of its own and returns the reason extended by
    // how that went. The cast gives a negative value its 16-bit form, so -5 would go out as 65531.
    // A failed attempt clears written too, so rollBackAll does not repeat it.
    const auto rollBack = [&](Planned& p, const QString& why) {
        const int row = p.reference->quantity.offsetRow;
        const ParameterWrite::Result back =
            ParameterWrite::Write(link, station, row, std::uint16_t(p.oldRaw));
        out.steps.push_back(
            ParameterWrite::Step(QStringLiteral("write the old %1 %2 back").arg(Key(row), p.oldText), back));
        QString text = why;
        if (back.ok)
            text += QStringLiteral(": wrote the old %1 %2 back").arg(Key(row), p.oldText);
        else
            text += QStringLiteral(": the old %1 %2 could not be written back, the board may hold %3: ")
                        .arg(Key(row), p.oldText, p.newText) +
                    back.failure;
        p.written = false;
        return text;
    };
    const auto rollBackAll = [&](const QString& why) {
        QStringList texts{why};
        for (Planned& p : planned)
            if (p.written)
                texts << rollBack(p,
                                  QStringLiteral("%1 unconfirmed").arg(Key(p.reference->quantity.offsetRow)));
        return texts.join(QStringLiteral("\n  "));
    };

    for (Planned& p : planned) {
        const int row = p.reference->quantity.offsetRow;
        const ParameterWrite::Result result = ParameterWrite::Write(link, station, row, p.encoded);
        out.steps.push_back(ParameterWrite::Step(
            QStringLiteral("write %1 %2 (was %3)").arg(Key(row), p.newText, p.oldText), result));
        // A write the board echoed may have been taken even when its read-back failed, and so may one of
        // which a single copy came back (the board's answer, or the adapter's echo).
        p.written = !result.writeReply.isEmpty() || result.onlyCopy;
        // The first failure ends the writing. With three offsets, the first confirmed and the
        // second echoed but not read back, both are restored, and the third, not yet sent, is left
        // alone.
        if (!result.ok) {
            out.failure = rollBackAll(result.failure);
            return out;
        }
    }

    std::vector<Reading> after;
    ReportStep pollAfter;
    const bool polledAfter =
        Poll(link, station, samples, QStringLiteral("read %1 polls after").arg(samples), after, pollAfter);
    // Kept as an index, not a reference: the checks below add steps, and a growing vector may move
    // its elements.
    const std::size_t afterIndex = out.steps.size();
    out.steps.push_back(pollAfter);
    if (!polledAfter) {
        // Without the second polls nothing shows that the readings followed, so even confirmed
        // offsets are taken back.
        out.failure = rollBackAll(pollAfter.note);
        return out;
    }

    QStringList shownAfter;
    QStringList failures;
    out.exitCode = kExitOk;
    for (Planned& p : planned) {
        const Reference& reference = *p.reference;
        const int position = reference.quantity.position;
        const board::SampleStats stats = StatsAt(after, position);
        const board::CalibrationCheck check =
            board::CheckCalibration(reference.value, stats, reference.tolerance);
        // A call with several strings fills the lowest places left, so %1 to %3 go first, then the
        // poll count into %4, then %5 to %8. Reordering the calls would shift the values.
        out.results << QStringLiteral(
                           "%1: before %2%3 (mean of %4 polls, spread %5), reference %6, offset %7 -> %8")
                           .arg(reference.key, Fine(p.before.mean, position), UnitOf(position))
                           .arg(samples)
                           .arg(Shown(p.before.spread(), position), reference.text, p.oldText, p.newText);
        out.results << QStringLiteral("%1: after %2%3 (spread %4), residual %5%3 (allowed %6)")
                           .arg(reference.key, Fine(stats.mean, position), UnitOf(position),
                                Shown(stats.spread(), position), Fine(check.residual, position),
                                Shown(check.allowed, position));
        shownAfter << QStringLiteral("%1 %2%3, residual %4")
                          .arg(reference.key, Fine(stats.mean, position), UnitOf(position),
                               Fine(check.residual, position));
        ReportStep checkStep;
        checkStep.what =
            QStringLiteral("check %1 against the reference %2").arg(reference.key, reference.text);
        checkStep.readBack = QStringLiteral("before %1, after %2, residual %3 (allowed %4)")
                                 .arg(Fine(p.before.mean, position), Fine(stats.mean, position),
                                      Fine(check.residual, position), Shown(check.allowed, position));
        checkStep.pass = check.holds;
        if (!check.holds) {
            const QString why =
                QStringLiteral("the shown %1 did not follow its offset (residual %2%3, allowed %4%3)")
                    .arg(reference.key, Fine(check.residual, position), UnitOf(position),
                         Shown(check.allowed, position));
            checkStep.note = why;
            // Added before the roll-back, which adds a step itself, so the report shows the check
            // and then the write that follows from it.
            out.steps.push_back(checkStep);
            // Just this offset goes back; those of readings that pass their check stay on the
            // board. One run can therefore end with a failure and still leave some offsets
            // changed.
            failures << rollBack(p, why);
            out.exitCode = kExitNoAnswer;
        } else {
            out.steps.push_back(checkStep);
        }
    }
    out.steps[afterIndex].readBack = shownAfter.join(QStringLiteral("; "));
    out.failure = failures.join(QStringLiteral("\n"));
    return out;
}

void Calibration::addSamplesOption(CommandParser& command)
{
    command.addOption({QStringLiteral("samples"),
                       QStringLiteral("Polls to average, before and after (default %1).").arg(kDefaultSamples),
                       QStringLiteral("N")});
}

// On a refusal samples has already been overwritten, so the caller must not go on with it.
std::optional<QString> Calibration::readSamples(CommandParser& command, int& samples)
{
    if (!command.parser().isSet(QStringLiteral("samples")))
        return std::nullopt;
    const QString text = command.parser().value(QStringLiteral("samples"));
    TextScan scan(text);
    const int digits = scan.digits(4);
    samples = text.toInt();
    // The digit scan is stricter than toInt, which also accepts a sign or surrounding spaces: +5
    // converts to 5 but is refused here because it does not start with a digit.
    if (digits == 0 || !scan.atEnd() || samples < 1 || samples > kMostSamples)
        return QStringLiteral("--samples takes a whole number from 1 to %1, not \"").arg(kMostSamples) + text +
               QLatin1Char('"');
    return std::nullopt;
}
