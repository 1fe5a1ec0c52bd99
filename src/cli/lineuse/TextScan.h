#pragma once

#include <QString>

// Reads an option's value left to right by its written form. Digits are ASCII digits and blanks the
// ASCII ones (space, tab, line and page breaks), as a shell or a script leaves them around a value:
// a form is taken exactly, never on a guess.
class TextScan
{
public:
    explicit TextScan(const QString& text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_at < m_text.size() && IsBlank(m_text[m_at]))
            ++m_at;
    }
    // Takes up to `most` digits; how many it took.
    int digits(int most = 1 << 30)
    {
        const int from = m_at;
        while (m_at < m_text.size() && m_at - from < most && IsDigit(m_text[m_at]))
            ++m_at;
        return m_at - from;
    }
    // Takes `word` if the text goes on with exactly it.
    bool take(QLatin1String word)
    {
        if (!QStringView(m_text).mid(m_at).startsWith(word))
            return false;
        m_at += int(word.size());
        return true;
    }
    bool atEnd() const { return m_at == m_text.size(); }
    int at() const { return m_at; }
    QString from(int start) const { return m_text.mid(start, m_at - start); }

    static bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
    static bool IsBlank(QChar c) { return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r')); }

private:
    const QString& m_text;
    int m_at = 0;
};
