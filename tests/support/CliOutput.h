#pragma once

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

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

// Waits up to 20 s for `done`, looking again each time the log `csv` is written or its folder changes (a
// watch makes its log once its port is open).
inline bool WhenLogged(const QString& csv, const std::function<bool()>& done)
{
    QFileSystemWatcher changes({QFileInfo(csv).absolutePath()});
    QEventLoop loop;
    bool watched = false;
    const auto look = [&] {
        if (!watched && QFile::exists(csv))
            watched = changes.addPath(csv);
        return done();
    };
    const auto lookAgain = [&] {
        if (look())
            loop.quit();
    };
    QObject::connect(&changes, &QFileSystemWatcher::directoryChanged, &loop, lookAgain);
    QObject::connect(&changes, &QFileSystemWatcher::fileChanged, &loop, lookAgain);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!look())
        loop.exec();
    return done();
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
