#pragma once

#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

// Reading what a km7420t-cli run left behind: its printed lines, its CSV log, its picture.

// "watch --count 3" as the argument list a test passes on.
inline QStringList Options(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

inline QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A file's whole text; empty when it cannot be read.
inline QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The status column (the last) of a CSV log's rows, the header left out.
inline QStringList CsvStatuses(const QStringList& rows)
{
    QStringList statuses;
    for (const QString& row : rows.mid(1))
        statuses << row.section(QLatin1Char(','), -1);
    return statuses;
}

// True when any pixel of the picture has the colour (alpha aside): a curve or a band was drawn.
inline bool HasColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}
