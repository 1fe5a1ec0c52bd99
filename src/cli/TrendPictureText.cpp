/*
 * Checks whether a picture's file could be written and builds the text of its time axis. The check
 * looks at the target without creating it and returns a reason as text, or an empty string; the
 * axis text takes its dates and UTC offset from the first and last sample.
 */
#include "cli/TrendPicture.h"

#include "cli/Console.h"
#include "cli/Platform.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

// The picture's texts and the check of its file: plain Qt Core, so the command line has them without
// loading the picture module.

namespace {

QString OffsetText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The sign comes from the offset and the digits from its absolute value: -12600 seconds are
    // 210 minutes, shown as UTC-03:30.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString TrendPicture::checkTarget(const QString& path, bool mayReplace)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    // A picture of an earlier night is kept as its log is.
    if (info.exists() && !mayReplace)
        return QStringLiteral("it exists already: give --overwrite to replace it (or --append, with the log it "
                              "was drawn from, to draw it again from the whole log)");
    // An existing file is asked about itself; for a new one it is the folder that must take it.
    const QString probe = info.exists() ? path : info.absolutePath();
    if (!info.exists() && !QFileInfo(probe).isDir())
        return QStringLiteral("there is no folder ") + Console::path(probe);
    const QString refusal = info.exists() ? CliPlatform::FileWriteRefusal(probe) : CliPlatform::FolderWriteRefusal(probe);
    if (!refusal.isEmpty())
        return (info.exists() ? QString() : QStringLiteral("its folder: ")) + refusal;
    return QString();
}

QString TrendPicture::timeAxisText(const std::vector<WatchSample>& samples)
{
    const QDateTime first = samples.empty() ? QDateTime::currentDateTime() : samples.front().time;
    // Brought to the first sample's offset, so that both dates follow the one offset the label
    // names, even when the clocks changed in between.
    const QDateTime last =
        samples.empty() ? first : samples.back().time.toOffsetFromUtc(first.offsetFromUtc());
    QString dates = first.toString(QStringLiteral("yyyy-MM-dd"));
    if (last.date() != first.date())
        dates += QStringLiteral(" to ") + last.toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("time (") + dates + QStringLiteral(", ") + OffsetText(first) + QLatin1Char(')');
}
