/*
 * Turns the registers of a reply into texts and numbers and prints them as an aligned table, CSV
 * or JSON. The constructor copies the registers out of the answer; the rest is worked out from
 * them on each call, with the board map giving key, name, unit and decoding of a position. The
 * printing methods stop at the smaller of count() and board::kPositions, so a short reply gives
 * fewer entries, not blank ones. text() and number() make no such check: k must be from 0 to
 * count() - 1.
 */
#include "cli/output/Reading.h"

#include "board/BoardMap.h"

#include <QStringList>

#include <algorithm>

namespace {

const board::Position& At(int k)
{
    return board::Positions()[std::size_t(k)];
}

// Columns of a terminal a text takes: CJK ideographs and full-width forms take two.
int TerminalWidth(const QString& text)
{
    int width = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The test sees one UTF-16 unit at a time. A character beyond 0xFFFF arrives as two
        // surrogates, which match none of the ranges and count 1 each, so 2 together. The sign ℃
        // (0x2103) counts 1.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString PadRight(const QString& text, int width)
{
    // A text wider than the column is kept whole, since std::max stops the padding at zero. Two
    // ideographs in a column of 6 take 4 places and get 2 blanks; counting characters would add 4
    // and push the next column out of line.
    return text + QString(std::max(0, width - TerminalWidth(text)), QLatin1Char(' '));
}

QString PadLeft(const QString& text, int width)
{
    return QString(std::max(0, width - TerminalWidth(text)), QLatin1Char(' ')) + text;
}

QString JsonString(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

Reading::Reading(const BoardAnswer& answer)
{
    // A judged reply holds exactly its byte count's pairs.
    const int pairs = answer.bytes.size() >= 3 ? answer.byteAt(2) / 2 : 0;
    // Byte 2 holds the byte count and the data follows it, so pair j lies in bytes 3 + 2j and 4 +
    // 2j. The second condition keeps the loop inside the answer: with a byte count of 6 but 8
    // bytes in all, j = 2 would need byte 8, so two registers are kept.
    for (int j = 0; j < pairs && 4 + 2 * j < answer.bytes.size(); ++j)
        m_raw.push_back(answer.registerAt(j));
}

QString Reading::text(int k) const
{
    return board::DecodeRegister(k, raw(k));
}

double Reading::number(int k) const
{
    return board::DecodedNumber(k, raw(k));
}

QString Reading::table() const
{
    const int positions = std::min(count(), board::kPositions);
    int keyWidth = 0, nameWidth = 0, valueWidth = 0;
    // A first pass finds the widest cell of each column, because no line can be padded before all
    // of them are known.
    for (int k = 0; k < positions; ++k) {
        keyWidth = std::max(keyWidth, TerminalWidth(QString::fromUtf8(At(k).key)));
        nameWidth = std::max(nameWidth, TerminalWidth(QString::fromUtf8(At(k).name)));
        valueWidth = std::max(valueWidth, TerminalWidth(text(k)));
    }
    QString out;
    for (int k = 0; k < positions; ++k) {
        const QString unit = QString::fromUtf8(At(k).unit);
        QString line = PadRight(QString::fromUtf8(At(k).key), keyWidth) + QStringLiteral("  ") +
                       PadRight(QString::fromUtf8(At(k).name), nameWidth) + QStringLiteral("  ") +
                       PadLeft(text(k), valueWidth);
        if (!unit.isEmpty())
            line += QLatin1Char(' ') + unit;
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString Reading::csv() const
{
    QString out = QStringLiteral("key,name,value,unit\n");
    for (int k = 0; k < std::min(count(), board::kPositions); ++k)
        out += QStringLiteral("%1,%2,%3,%4\n")
                   .arg(QString::fromUtf8(At(k).key), QString::fromUtf8(At(k).name), text(k),
                        QString::fromUtf8(At(k).unit));
    return out;
}

QString Reading::json() const
{
    // The value is the grid's own text, which is always a JSON number ("1.50", "-0.01", "450"), so the
    // object carries the decimals the window shows.
    QStringList members;
    // The texts go in with a single arg() call, which fills the markers in one pass; with chained
    // calls a "%1" inside a name would be replaced too. join() puts commas only between members,
    // so a reading without registers still gives a valid, empty object.
    for (int k = 0; k < std::min(count(), board::kPositions); ++k)
        members << QStringLiteral("  %1: {\"value\": %2, \"unit\": %3, \"name\": %4}")
                       .arg(JsonString(QString::fromUtf8(At(k).key)), text(k),
                            JsonString(QString::fromUtf8(At(k).unit)),
                            JsonString(QString::fromUtf8(At(k).name)));
    return QStringLiteral("{\n") + members.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n");
}

QString Reading::jsonValues() const
{
    QStringList members;
    for (int k = 0; k < std::min(count(), board::kPositions); ++k)
        members << JsonString(QString::fromUtf8(At(k).key)) + QStringLiteral(": ") + text(k);
    return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
}
