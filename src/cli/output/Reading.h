#pragma once

#include "cli/lineuse/BoardAnswer.h"

#include <QString>

#include <vector>

// The registers of one measurement reply, by position (counted from 0 in the reply), with their texts
// and numbers as the board map decodes them.
class Reading
{
public:
    Reading() = default;
    // The register pairs of a judged reply to a register read.
    explicit Reading(const BoardAnswer& answer);

    int count() const { return int(m_raw.size()); }
    int raw(int k) const { return m_raw[std::size_t(k)]; }
    // The value grid's text of position k: "25.34", "450", "1.2345".
    QString text(int k) const;
    // The same as a number in the position's unit.
    double number(int k) const;

    // The read as the command prints it: a table (key, name, value, unit), CSV, or one JSON object.
    QString table() const;
    QString csv() const;
    QString json() const;
    // The values alone on one line, key by key: {"temperature": 25.34, "humidity": 45.00, ...}.
    QString jsonValues() const;

private:
    std::vector<int> m_raw;
};
