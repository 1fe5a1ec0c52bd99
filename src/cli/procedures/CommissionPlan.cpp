/*
 * Turns the text of a commissioning plan into checked rows, and later tells how a row differs from
 * what its board was done with. read() cuts the text into records with splitCsv(), checks the
 * header, then each row by itself, then the rows against one another, and gives up at the first
 * refusal, so a caller gets either the whole plan or a message. describe() writes a row as one
 * line of text and differences() takes such lines apart again, so the two must keep to one format.
 * Nothing is kept between calls.
 */
#include "cli/procedures/CommissionPlan.h"

#include "board/BoardMap.h"
#include "board/Calibration.h"
#include "board/Numbers.h"
#include "cli/lineuse/StationList.h"
#include "cli/lineuse/TextScan.h"
#include "cli/procedures/ParameterWrite.h"
#include "cli/system/WindowsNames.h"

#include <QSet>
#include <QStringList>

namespace
{

// The column names are matched exactly, case included. describe() also writes the station names
// and the reference prefix into its text, so a changed name no longer matches the descriptions
// kept from earlier runs.
const QString kLabel = QStringLiteral("label");
const QString kStation = QStringLiteral("station");
const QString kNewStation = QStringLiteral("new-station");
// What follows the prefix is the key of a calibrated quantity: "reference-humidity" gives
// "humidity".
const QString kReferencePrefix = QStringLiteral("reference-");

using CsvLine = CommissionPlan::CsvLine;

} // namespace

// Goes through the text once, character by character, with one switch for being inside quotes. The
// error is set when a quote stays open but is not cleared otherwise, so the caller has to hand in
// an empty one.
std::vector<CommissionPlan::CsvLine> CommissionPlan::splitCsv(QString text, QString& error)
{
    std::vector<CsvLine> lines;
    // A byte order mark left in place would become part of the first column's name, and that name
    // would then be unknown to read().
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    CsvLine current;
    current.line = 1;
    QString field;
    // quoted holds while the scan is between quotes; wasQuoted stays set to the end of the record
    // and tells a line holding only "" from an empty one.
    bool quoted = false, wasQuoted = false;
    int line = 1;
    const auto endLine = [&] {
        current.fields << field;
        field.clear();
        // Only a single, unquoted field of blanks makes a blank line. A line of bare commas has
        // several fields and is kept as a record.
        const bool blank =
            current.fields.size() == 1 && current.fields.first().trimmed().isEmpty() && !wasQuoted;
        if (!blank)
            lines.push_back(current);
        current = CsvLine{};
        current.line = line;
        wasQuoted = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Has to be tested before the closing quote: the first of two quotes would otherwise
            // end the field. The pair gives one quote and the second is stepped over.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                // A line break inside quotes belongs to the field and ends no record, but it still
                // counts, so that later line numbers agree with an editor's.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            // Blanks before an opening quote are dropped. A quote that comes after other text in
            // the field does not get here and is kept as an ordinary character.
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            current.fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            ++line;
            endLine();
        } else if (c != QLatin1Char('\r') || (i + 1 < text.size() && text[i + 1] != QLatin1Char('\n'))) {
            // Outside quotes, a carriage return before a line feed or at the very end of the text
            // is left out; one in the middle of a line is kept.
            field += c;
        }
    }
    if (quoted) {
        // The line named is the one where the open record began, which may be far above the end of
        // the text where the scan ran out.
        error = QStringLiteral("line %1: a quoted field is not closed").arg(current.line);
        return {};
    }
    // A last record without a line break is ended here. After a final line break both are empty,
    // and no extra record is made.
    if (!field.isEmpty() || !current.fields.isEmpty())
        endLine();
    return lines;
}

namespace
{

// Takes digits with blanks around them and nothing else: " 7 " passes, while "7.5", "+7" and an
// empty text do not. The address is written before the range is checked, so it counts only when
// the result is true.
bool WholeAddress(const QString& text, int& address)
{
    TextScan scan(text);
    scan.skipBlanks();
    const int from = scan.at();
    const int digits = scan.digits(3);
    address = scan.from(from).toInt();
    scan.skipBlanks();
    return digits > 0 && scan.atEnd() && address >= 1 && address <= board::kHighestAddress;
}

// The opening of each refusal that concerns one cell. The label appears only once the row has one,
// and the row number counts boards, not lines of the file.
QString Where(const PlanRow& row, const QString& column)
{
    QString where = QStringLiteral("row ") + QString::number(row.number);
    if (!row.label.isEmpty())
        where += QStringLiteral(" (label \"") + row.label + QStringLiteral("\")");
    return where + QStringLiteral(", column ") + column + QStringLiteral(": ");
}

QString KnownColumns()
{
    return QStringLiteral(
        "label, station, new-station, reference-temperature, reference-humidity and the keys "
        "of km7420t-cli set --list");
}

} // namespace

QString CommissionPlan::fileNameOf(const QString& label)
{
    QString name;
    // One character out for each one in, so the name is as long as the label and the limit on the
    // label holds for both. Different labels can give one name: "a/b" and "a b" both become "a_b",
    // which read() looks for across the rows.
    for (const QChar c : label)
        name +=
            (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
                ? c
                : QLatin1Char('_');
    // Only the first dot is replaced: "../x" becomes ".._x" in the loop and "_._x" here.
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

// The order of the checks matters: the row loop relies on a header of known, single columns with a
// label among them, and the checks across rows rely on rows that are each valid. The error must be
// empty on entry, since its text is how a failure of splitCsv() is noticed.
std::optional<std::vector<PlanRow>> CommissionPlan::read(const QString& text, QString& error)
{
    const std::vector<CsvLine> lines = splitCsv(text, error);
    if (!error.isEmpty())
        return std::nullopt;
    if (lines.empty()) {
        error = QStringLiteral("the plan is empty: its first line names the columns (") + KnownColumns() +
                QLatin1Char(')');
        return std::nullopt;
    }

    // The header: every column known, none twice, a label column.
    const QStringList header = [&] {
        // Names are trimmed once here, so the lookups below can compare them as they are.
        QStringList names;
        for (const QString& name : lines.front().fields)
            names << name.trimmed();
        return names;
    }();
    for (int c = 0; c < header.size(); ++c) {
        const QString& name = header[c];
        // The last branch of the row loop takes whatever is not a label, a station or a parameter
        // to be a reference; this test is what makes that true.
        const bool known = name == kLabel || name == kStation || name == kNewStation ||
                           board::ParameterByKey(name) ||
                           (name.startsWith(kReferencePrefix) &&
                            board::CalibratedQuantityByKey(name.mid(kReferencePrefix.size())));
        if (!known) {
            error = QStringLiteral("the header, column %1 \"").arg(c + 1) + name +
                    QStringLiteral("\": unknown column (the plan takes ") + KnownColumns() + QLatin1Char(')');
            return std::nullopt;
        }
        // indexOf() gives the first place of a name, so a later column of the same name finds an
        // index other than its own.
        if (header.indexOf(name) != c) {
            error = QStringLiteral("the header, column %1: ").arg(c + 1) + name +
                    QStringLiteral(" is named twice");
            return std::nullopt;
        }
    }
    if (!header.contains(kLabel)) {
        error = QStringLiteral("the header: no label column (each board's report is named after its label)");
        return std::nullopt;
    }

    std::vector<PlanRow> rows;
    // Record 0 is the header, so the index of a record is also the number of its board, from 1.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        PlanRow row;
        row.number = int(i);
        const QStringList& fields = lines[i].fields;
        // With the counts equal, a header index is a valid field index in everything that follows.
        // The message gives the file line too, because blank lines and quoted line breaks make it
        // differ from the row number.
        if (fields.size() != header.size()) {
            error = QStringLiteral("row %1 (line %2): %3 fields under a header of %4")
                        .arg(row.number)
                        .arg(lines[i].line)
                        .arg(fields.size())
                        .arg(header.size());
            return std::nullopt;
        }
        // Set before the columns are walked, so that a refusal can name the label even when the
        // label column stands last.
        row.label = fields[int(header.indexOf(kLabel))].trimmed();
        for (int c = 0; c < header.size(); ++c) {
            const QString& column = header[c];
            const QString value = fields[c].trimmed();
            if (column == kLabel) {
                if (value.isEmpty()) {
                    error = Where(row, column) + QStringLiteral("every board needs a label");
                    return std::nullopt;
                }
                if (value.size() > kLongestLabel) {
                    error = Where(row, column) +
                            QStringLiteral("a label of at most %1 characters, for its file name")
                                .arg(kLongestLabel);
                    return std::nullopt;
                }
                row.fileName = fileNameOf(value);
                // A plan made on Linux is carried to the PC at the bench: a label Windows cannot make
                // a report of is refused here, before a board is written, not after.
                // The device rule holds for the file name, whose blanks are "_" already.
                QString refusal = WindowsNames::EndRefusal(value);
                if (refusal.isEmpty())
                    refusal = WindowsNames::DeviceRefusal(row.fileName);
                if (!refusal.isEmpty()) {
                    error = Where(row, column) + refusal;
                    return std::nullopt;
                }
            } else if (value.isEmpty()) {
                continue; // not given for this board: station 1, nothing written
            } else if (column == kStation || column == kNewStation) {
                // The address is checked twice: first as a whole number in the bus range, then by
                // StationRefusal(), whose text becomes the message when it has one.
                int address = 0;
                if (!WholeAddress(value, address)) {
                    error = Where(row, column) +
                            QStringLiteral("a whole bus address from 1 to %1, not \"")
                                .arg(board::kHighestAddress) +
                            value + QLatin1Char('"');
                    return std::nullopt;
                }
                if (const QString refusal = StationRefusal(address); !refusal.isEmpty()) {
                    error = Where(row, column) + refusal;
                    return std::nullopt;
                }
                (column == kStation ? row.station : row.newStation.emplace()) = std::uint8_t(address);
            } else if (const auto k = board::ParameterByKey(column)) {
                // The register value found by the check is kept beside the text, so the run writes
                // the very value that was accepted here.
                const ParameterWrite::Checked checked = ParameterWrite::Check(*k, value);
                if (!checked.ok) {
                    error = Where(row, column) + checked.refusal;
                    return std::nullopt;
                }
                row.parameters.push_back({*k, value, checked.encoded});
            } else {
                // Only a reference column is left. The cell is put into the key=value form
                // parseReferences() takes, so "50" under reference-humidity is parsed as
                // "humidity=50".
                const QString key = column.mid(kReferencePrefix.size());
                std::vector<Calibration::Reference> one;
                if (const auto slip =
                        Calibration::parseReferences(key + QLatin1Char('=') + value, one)) {
                    error = Where(row, column) + *slip;
                    return std::nullopt;
                }
                row.references.push_back(one.front());
            }
        }
        // Done after all columns, so their order does not matter. An empty station cell stands for
        // 1, so a new station of 1 is refused in such a row too.
        if (row.newStation && *row.newStation == row.station) {
            error = Where(row, kNewStation) +
                    QStringLiteral("the board is at station %1 already").arg(row.station);
            return std::nullopt;
        }
        rows.push_back(row);
    }

    // Across the rows: one label a board (and one report file), one board a new address, and no new
    // address that another board on the plan has now.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each pair is looked at once, from the later row, so the message stands at the second of
        // the two and names the first.
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[j].label == rows[i].label) {
                error = Where(rows[i], kLabel) +
                        QStringLiteral("the label of row %1 as well: one label a board").arg(rows[j].number);
                return std::nullopt;
            }
            // Compared without case because "Board" and "board" would be one file on a file system
            // that ignores case, and the second report would replace the first.
            if (rows[j].fileName.compare(rows[i].fileName, Qt::CaseInsensitive) == 0) {
                error = Where(rows[i], kLabel) +
                        QStringLiteral("its report would be named as row %1's (%2.html): labels that differ "
                                       "in more than case and the characters a file name cannot hold")
                            .arg(rows[j].number)
                            .arg(rows[j].fileName);
                return std::nullopt;
            }
            // The first test is needed: two rows without a new station hold empty optionals, and
            // those compare equal.
            if (rows[i].newStation && rows[j].newStation == rows[i].newStation) {
                error = Where(rows[i], kNewStation) +
                        QStringLiteral("row %1 gives station %2 as well: two boards on one address cannot be "
                                       "told apart")
                            .arg(rows[j].number)
                            .arg(*rows[i].newStation);
                return std::nullopt;
            }
        }
        // Walks all rows, not only those before, since the clash may be with a later one. If row 1
        // goes from 1 to 2 and row 2 is at 2, row 1 is refused even when row 2 is to move to 3.
        // Two rows may share a present station.
        for (const PlanRow& other : rows)
            if (&other != &rows[i] && rows[i].newStation && other.station == *rows[i].newStation) {
                error =
                    Where(rows[i], kNewStation) +
                    QStringLiteral("row %1's board is at station %2 now: two boards on one address cannot "
                                   "be told apart")
                        .arg(other.number)
                        .arg(other.station);
                return std::nullopt;
            }
    }
    if (rows.empty()) {
        error = QStringLiteral("the plan has a header and no board");
        return std::nullopt;
    }
    return rows;
}

namespace
{

// The fields of a row as describe() writes them, in order.
std::vector<std::pair<QString, QString>> Fields(const QString& described)
{
    // A semicolon ends a field and the first "=" ends its key, so a value may hold "=" but no
    // semicolon. Parts without a key are passed over.
    std::vector<std::pair<QString, QString>> fields;
    for (const QString& part : described.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString field = part.trimmed();
        const int equals = int(field.indexOf(QLatin1Char('=')));
        if (equals > 0)
            fields.emplace_back(field.left(equals), field.mid(equals + 1));
    }
    return fields;
}

// A missing key and an empty value look the same to the caller. That loses nothing here, as read()
// puts no empty cell into a row.
QString ValueOf(const std::vector<std::pair<QString, QString>>& fields, const QString& key)
{
    for (const auto& [name, value] : fields)
        if (name == key)
            return value;
    return QString();
}

// Two texts of one column hold the same: the same register value for a parameter, the same number for a
// reference.
bool SameValue(const QString& column, const QString& a, const QString& b)
{
    // An empty text means the column was not given, which equals only another column not given,
    // never a value of zero.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    // Two spellings that encode to one register value count as the same. If either text does not
    // pass the check, the texts themselves are compared at the end.
    if (const auto k = board::ParameterByKey(column)) {
        const ParameterWrite::Checked x = ParameterWrite::Check(*k, a);
        const ParameterWrite::Checked y = ParameterWrite::Check(*k, b);
        if (x.ok && y.ok)
            return x.encoded == y.encoded;
    } else if (column.startsWith(kReferencePrefix)) {
        // Compared as numbers, so "50" and "50.0" are the same reference.
        bool xOk = false, yOk = false;
        const double x = a.toDouble(&xOk), y = b.toDouble(&yOk);
        if (xOk && yOk)
            return x == y;
    }
    return a == b;
}

} // namespace

QString CommissionPlan::describe(const PlanRow& row)
{
    // The station is written even when it is the default 1, so a description always tells where
    // the board was; a new station is there only if the plan gave one.
    QStringList fields{kStation + QLatin1Char('=') + QString::number(row.station)};
    if (row.newStation)
        fields << kNewStation + QLatin1Char('=') + QString::number(*row.newStation);
    for (const PlanParameter& parameter : row.parameters)
        fields << QString::fromUtf8(board::Parameter(parameter.row).shownAt.key) + QLatin1Char('=') +
                      parameter.text;
    for (const Calibration::Reference& reference : row.references)
        fields << kReferencePrefix + reference.key + QLatin1Char('=') + reference.text;
    return fields.join(QStringLiteral("; "));
}

QStringList CommissionPlan::differences(const PlanRow& row, const QString& done)
{
    // The row goes through describe() and Fields() as well, so both sides are compared in the same
    // written form.
    const auto was = Fields(done);
    const auto now = Fields(describe(row));
    QStringList differ;

    // Where the board ends: the address it was given, or the one it kept.
    const auto endsAt = [](const std::vector<std::pair<QString, QString>>& fields) {
        // A row with station 1 and new-station 7 ends at 7, and so does a later row with station 7
        // alone: the two do not differ.
        const QString moved = ValueOf(fields, kNewStation);
        return moved.isEmpty() ? ValueOf(fields, kStation) : moved;
    };
    if (endsAt(now) != endsAt(was)) {
        if (row.newStation)
            differ << kNewStation + QLatin1Char(' ') + endsAt(now) + QStringLiteral(" (done: ") +
                          endsAt(was) + QLatin1Char(')');
        else
            differ << kStation + QLatin1Char(' ') + endsAt(now) +
                          QStringLiteral(" and no new-station (done: ") + endsAt(was) + QLatin1Char(')');
    }

    // Every other column either side names, in the plan's order and then the rest.
    QStringList columns;
    // The row's own columns come first and the earlier ones are added if not yet listed, so a
    // column since dropped from the plan is still compared.
    for (const auto& fields : {now, was})
        for (const auto& [name, value] : fields)
            if (name != kStation && name != kNewStation && !columns.contains(name))
                columns << name;
    for (const QString& column : columns) {
        const QString plan = ValueOf(now, column);
        const QString then = ValueOf(was, column);
        if (SameValue(column, plan, then))
            continue;
        // At most one side is empty here, since two empty texts have already counted as the same.
        if (plan.isEmpty())
            differ << column + QStringLiteral(" not in the plan now (done: ") + then + QLatin1Char(')');
        else if (then.isEmpty())
            differ << column + QLatin1Char(' ') + plan + QStringLiteral(" (not given when done)");
        else
            differ << column + QLatin1Char(' ') + plan + QStringLiteral(" (done: ") + then + QLatin1Char(')');
    }
    return differ;
}
