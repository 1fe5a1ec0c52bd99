/*
 * Builds the commissioning report as an XHTML page, reads back from such a page whether a board
 * was done, and formats the CSV summary. BoardReport::html() writes label, result and finish time
 * into meta elements, and doneAt() parses the file as XML to find them again. The page must
 * therefore stay well-formed, and both methods must agree on the meta names, the word for a
 * finished board and the time format. Html wraps the XML writer so that text is escaped and
 * elements are closed in order.
 */
#include "cli/output/CommissionReport.h"

#include "board/BoardMap.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace
{

// These names are a file format: html() writes them and doneAt() looks for them, so after a change
// the reports already on disk would no longer count as done.
const QString kLabelMeta = QStringLiteral("km7420t-label");
const QString kResultMeta = QStringLiteral("km7420t-result");
const QString kFinishedMeta = QStringLiteral("km7420t-finished");

// Colours that read on paper as on screen; the word says it as well, for a print in black.
const QString kPassColour = QStringLiteral("#1a7f37");
const QString kFailColour = QStringLiteral("#c62828");
const QString kPassGround = QStringLiteral("#e6f4ea");
const QString kFailGround = QStringLiteral("#fdecea");
const QString kStoppedColour = QStringLiteral("#9a6700");

// "2026-12-31 18:40:12 UTC+01:00"
QString Readable(const QDateTime& time)
{
    // Works in whole minutes and splits the magnitude, so that the sign appears once: -12600
    // seconds are -210 minutes, shown as "-03:30". Splitting the negative number would put a sign
    // into both halves.
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// Every text goes through writeCharacters or an attribute, which escape it. An element is never left
// empty: the XML writer would close it as <td/>, which HTML reads as an opening tag.
class Html
{
public:
    // The writer appends straight to the caller's string, which must outlive this object.
    explicit Html(QString* out) : m_xml(out) {}
    QXmlStreamWriter& xml() { return m_xml; }
    // Attributes have to follow the start of the element at once; after any text or child the
    // writer can no longer attach them. Each open() needs its own close().
    void open(const QString& name, const QList<QPair<QString, QString>>& attributes = {})
    {
        m_xml.writeStartElement(name);
        for (const auto& a : attributes)
            m_xml.writeAttribute(a.first, a.second);
    }
    // Takes no name: it ends the innermost element still open, so a missing or extra call shifts
    // the nesting of everything after it.
    void close() { m_xml.writeEndElement(); }
    // Even an empty text makes the writer finish the opening tag, which is what keeps an element
    // from collapsing to <td/>.
    void text(const QString& text) { m_xml.writeCharacters(text); }
    // A message of several lines (a failure and what to try) keeps its lines.
    void lines(const QString& text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // The break goes between lines, never after the last. Each line is trimmed, so the
            // indentation of a follow-up line is lost.
            if (i > 0)
                m_xml.writeEmptyElement(QStringLiteral("br"));
            this->text(lines[i].trimmed());
        }
    }
    void element(const QString& name, const QString& text,
                 const QList<QPair<QString, QString>>& attributes = {})
    {
        open(name, attributes);
        this->text(text);
        close();
    }
    // Frames in one cell, a paragraph each: a long one wraps between its bytes and still reads as one.
    void frames(const QStringList& frames)
    {
        for (const QString& frame : frames)
            element(QStringLiteral("p"), frame,
                    {{QStringLiteral("style"), QStringLiteral("margin: 0 0 6px 0")}});
        // A step without frames still writes an empty text, so that the cell gets a separate
        // closing tag.
        if (frames.isEmpty())
            text(QString());
    }
    // The writer puts the attributes that follow writeEmptyElement() on that element, so nothing
    // may come between these calls.
    void meta(const QString& name, const QString& content)
    {
        m_xml.writeEmptyElement(QStringLiteral("meta"));
        m_xml.writeAttribute(QStringLiteral("name"), name);
        m_xml.writeAttribute(QStringLiteral("content"), content);
    }

private:
    QXmlStreamWriter m_xml;
};

const QList<QPair<QString, QString>> kTable{{QStringLiteral("border"), QStringLiteral("1")},
                                            {QStringLiteral("cellspacing"), QStringLiteral("0")},
                                            {QStringLiteral("cellpadding"), QStringLiteral("4")},
                                            {QStringLiteral("width"), QStringLiteral("100%")}};

QList<QPair<QString, QString>> Verdict(bool pass)
{
    return {{QStringLiteral("bgcolor"), pass ? kPassGround : kFailGround},
            {QStringLiteral("style"),
             QStringLiteral("color: %1; font-weight: bold").arg(pass ? kPassColour : kFailColour)},
            {QStringLiteral("class"), pass ? QStringLiteral("pass") : QStringLiteral("fail")}};
}

// `k` is an index into board::Positions() and must be within it. A position without a unit gets no
// trailing blank.
QString WithUnit(const QString& value, int k)
{
    const QString unit = QString::fromUtf8(board::Positions()[std::size_t(k)].unit);
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

} // namespace

// Quotes a field only when it holds a comma, a quote or a line break, or has blanks at either end
// that a reader might strip. The text 2" pipe, left becomes "2"" pipe, left"; empty text stays
// empty.
QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && text.trimmed() == text)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer ones
    // would be doubled too.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Qt's ISO format leaves the offset out for a plain local time. Converting to a fixed offset first
// puts it in the text, as in 2026-12-31T18:40:12+01:00, so the instant can be read back in another
// time zone.
QString ReportTime(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Writes the page from top to bottom in one pass, so the order of the calls is the order of the
// page and every open() is paired by hand with a close() further down.
QString BoardReport::html() const
{
    QString out;
    Html h(&out);
    h.xml().setAutoFormatting(true);
    h.xml().writeDTD(QStringLiteral("<!DOCTYPE html>"));
    h.open(QStringLiteral("html"), {{QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/1999/xhtml")},
                                    {QStringLiteral("lang"), QStringLiteral("en")}});
    h.open(QStringLiteral("head"));
    // Written without a name attribute, so doneAt() sees an empty name here and passes over it.
    h.xml().writeEmptyElement(QStringLiteral("meta"));
    h.xml().writeAttribute(QStringLiteral("charset"), QStringLiteral("utf-8"));
    // What a rerun reads back: whose report this is and whether the board was done.
    h.meta(kLabelMeta, label);
    // doneAt() compares this text with the word "done", so rewording result() would also change
    // which boards a rerun finds finished.
    h.meta(kResultMeta, result());
    // Uses ReportTime() and not Readable(), because doneAt() parses it as an ISO date.
    h.meta(kFinishedMeta, ReportTime(finished));
    h.element(QStringLiteral("title"), QStringLiteral("Commissioning report: ") + label);
    // The frames' font by name first: the PDF of the Windows build is drawn from a folder of fonts
    // that knows no "monospace".
    h.element(QStringLiteral("style"),
              QStringLiteral("body { font-family: sans-serif; } table { border-collapse: collapse; } "
                             "th { background-color: #eeeeee; text-align: left; } "
                             "td, th { vertical-align: top; } "
                             ".frames { font-family: \"DejaVu Sans Mono\", monospace; }"));
    h.close();

    h.open(QStringLiteral("body"));
    h.element(QStringLiteral("h1"), QStringLiteral("Commissioning report: ") + label);
    h.open(QStringLiteral("p"));
    // The colour follows `done` first, then `stopped`; a board that is neither is shown as failed.
    h.element(QStringLiteral("span"), result().toUpper(),
              {{QStringLiteral("id"), QStringLiteral("result")},
               {QStringLiteral("style"), QStringLiteral("font-size: x-large; font-weight: bold; color: %1")
                                             .arg(done      ? kPassColour
                                                  : stopped ? kStoppedColour
                                                            : kFailColour)}});
    // A failure text left in a report that is done is not printed.
    if (!done && !failure.isEmpty()) {
        h.text(QStringLiteral(" "));
        h.lines(failure);
    }
    h.close();

    h.open(QStringLiteral("table"), kTable);
    const auto fact = [&](const QString& name, const QString& value) {
        h.open(QStringLiteral("tr"));
        h.element(QStringLiteral("th"), name, {{QStringLiteral("width"), QStringLiteral("25%")}});
        h.element(QStringLiteral("td"), value);
        h.close();
    };
    fact(QStringLiteral("Label"), label);
    fact(QStringLiteral("Result"), result());
    fact(QStringLiteral("Started"), Readable(started));
    fact(QStringLiteral("Finished"), Readable(finished));
    fact(QStringLiteral("Port"), port);
    fact(QStringLiteral("Baud rate"), QString::number(baud));
    fact(QStringLiteral("Station"), QString::number(station));
    // Zero or less stands for a board that keeps its station; SummaryCsv() uses the same rule and
    // leaves its field empty.
    fact(QStringLiteral("New station"),
         newStation > 0 ? QString::number(newStation) : QStringLiteral("(unchanged)"));
    fact(QStringLiteral("Tool"), QStringLiteral("km7420t-cli ") + version);
    h.close();

    h.element(QStringLiteral("h2"), QStringLiteral("Steps"));
    h.open(QStringLiteral("table"), kTable);
    h.open(QStringLiteral("tr"));
    for (const char* title : {"#", "Step", "Sent", "Received", "Read back", "Result"})
        h.element(QStringLiteral("th"), QString::fromLatin1(title));
    h.close();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ReportStep& step = steps[i];
        h.open(QStringLiteral("tr"));
        h.element(QStringLiteral("td"), QString::number(i + 1));
        h.open(QStringLiteral("td"));
        h.text(step.what);
        // The note goes into the same cell as the step, below it in italics; without one no break
        // is written, so the row stays low.
        if (!step.note.isEmpty()) {
            h.xml().writeEmptyElement(QStringLiteral("br"));
            h.open(QStringLiteral("i"));
            h.lines(step.note);
            h.close();
        }
        h.close();
        h.open(QStringLiteral("td"), {{QStringLiteral("class"), QStringLiteral("frames")}});
        h.frames(step.sent);
        h.close();
        h.open(QStringLiteral("td"), {{QStringLiteral("class"), QStringLiteral("frames")}});
        h.frames(step.received);
        h.close();
        h.element(QStringLiteral("td"), step.readBack);
        h.element(QStringLiteral("td"), step.pass ? QStringLiteral("pass") : QStringLiteral("fail"),
                  Verdict(step.pass));
        h.close();
    }
    h.close();

    h.element(QStringLiteral("h2"), QStringLiteral("Values before and after"));
    // One reading is enough for the table. Only when both are missing does the sentence take its
    // place.
    if (!before && !after) {
        h.element(QStringLiteral("p"), QStringLiteral("The board was not read."));
    } else {
        h.open(QStringLiteral("table"), kTable);
        h.open(QStringLiteral("tr"));
        for (const char* title : {"Key", "Name", "Before", "After"})
            h.element(QStringLiteral("th"), QString::fromUtf8(title));
        h.close();
        for (int k = 0; k < board::kPositions; ++k) {
            const board::Position& position = board::Positions()[std::size_t(k)];
            // A reading may be missing or shorter than the table, so the count is checked before
            // the value is fetched. With 10 values, the row for k = 10 and those after it show
            // "-".
            const QString was =
                before && before->count() > k ? WithUnit(before->text(k), k) : QStringLiteral("-");
            const QString now =
                after && after->count() > k ? WithUnit(after->text(k), k) : QStringLiteral("-");
            h.open(QStringLiteral("tr"));
            h.element(QStringLiteral("td"), QString::fromUtf8(position.key));
            h.element(QStringLiteral("td"), QString::fromUtf8(position.name));
            h.element(QStringLiteral("td"), was);
            // Bold marks a change, and only when both readings exist; with one missing, its "-"
            // would differ from the values and mark rows that never changed. The displayed texts
            // are compared, so a difference too small to show is not marked.
            h.element(QStringLiteral("td"), now,
                      was != now && before && after
                          ? QList<QPair<QString, QString>>{{QStringLiteral("style"),
                                                            QStringLiteral("font-weight: bold")}}
                          : QList<QPair<QString, QString>>{});
            h.close();
        }
        h.close();
    }
    h.element(QStringLiteral("p"),
              QStringLiteral("Written by km7420t-cli %1 on %2.").arg(version, Readable(finished)),
              {{QStringLiteral("style"), QStringLiteral("color: #666666")}});
    h.close(); // body
    h.close(); // html
    h.xml().writeEndDocument();
    // Automatic formatting puts line breaks around the markup; trimming and adding one makes the
    // text end in exactly one.
    return out.trimmed() + QLatin1Char('\n');
}

// Answers with the finish time only for a report that parses to its end, carries exactly this
// label and says "done". A file that cannot be opened gives nothing, just like a failed board, so
// the caller cannot tell the two apart.
std::optional<QDateTime> BoardReport::doneAt(const QString& path, const QString& label)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    QString owner, result, finished;
    // Reads on to the end although the meta elements stand in the head: a page cut off further
    // down shows its error only there. readNext() returns Invalid on an error, which ends the
    // loop.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
        if (!xml.isStartElement() || xml.name() != QLatin1String("meta"))
            continue;
        const QString name = xml.attributes().value(QLatin1String("name")).toString();
        const QString content = xml.attributes().value(QLatin1String("content")).toString();
        if (name == kLabelMeta)
            owner = content;
        else if (name == kResultMeta)
            result = content;
        else if (name == kFinishedMeta)
            finished = content;
    }
    // A report cut off in the middle (it is written whole, but a disk can fill) is not done.
    if (xml.hasError() || owner != label || result != QLatin1String("done"))
        return std::nullopt;
    return QDateTime::fromString(finished, Qt::ISODate);
}

// The order of the fields below must match this header line. `result` and `when` go in as they
// are, so they must hold no comma, quote or line break; label, report and note are free text and
// pass through CsvField(). An unchanged station leaves an empty field, which keeps the later
// columns in place. Without rows only the header is returned.
QString SummaryCsv(const std::vector<SummaryRow>& rows)
{
    QString out = QStringLiteral("label,station,new-station,result,when,report,note\n");
    for (const SummaryRow& row : rows)
        out += QStringList{CsvField(row.label),
                           QString::number(row.station),
                           row.newStation > 0 ? QString::number(row.newStation) : QString(),
                           row.result,
                           row.when,
                           CsvField(row.report),
                           CsvField(row.note)}
                   .join(QLatin1Char(',')) +
               QLatin1Char('\n');
    return out;
}
