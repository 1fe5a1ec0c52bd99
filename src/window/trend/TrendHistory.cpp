/*
 * Keeps a bounded record of measurement reads and gives it out as chart samples, grid texts and a
 * CSV file. Each read adds one entry to m_samples and one to m_registers at the same index, so
 * both must grow and shrink together. Samples carry a series number that leads to their line in
 * m_series. Numbers for drawing are decoded once on arrival, while texts are decoded from the raw
 * registers when asked for.
 */
#include "window/trend/TrendHistory.h"

#include "board/MeasurementLog.h"

#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <set>

TrendHistory::TrendHistory(QObject* parent, std::size_t capacity)
    : QObject(parent), m_capacity(std::max<std::size_t>(capacity, 1))
{
    // Started before the default steadyMs can be called, since it reads the time elapsed from
    // here.
    m_steady.start();
    m_clocks.wall = [] { return QDateTime::currentDateTime(); };
    m_clocks.steadyMs = [this] { return m_steady.elapsed(); };
}

const QString& TrendHistory::word(const QString& status)
{
    // QString shares its data between copies, so samples with the same status all point at the one
    // text kept here.
    auto it = m_words.find(status);
    if (it == m_words.end())
        it = m_words.insert(status, status);
    return it.value();
}

void TrendHistory::take(const MeasurementNotice& notice, const Line& line)
{
    // At the default capacity of 90000 this drops 9000 samples, and the next 9000 reads move
    // nothing.
    if (m_samples.size() >= m_capacity) {
        // A tenth at a time, so that a full history does not move all its samples at every read.
        const std::size_t drop = std::max<std::size_t>(1, m_capacity / 10);
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(drop));
        m_registers.erase(m_registers.begin(), m_registers.begin() + std::ptrdiff_t(drop));
        // Series numbers only grow, so those below the oldest remaining sample's are no longer
        // used by a sample; its own series stays.
        m_series.erase(m_series.begin(), m_series.lower_bound(m_samples.front().series));
    }
    // The count is tested too because m_line starts as all zeros: a first line equal to that would
    // otherwise get no series.
    if (m_seriesCount == 0 || !(line == m_line)) {
        ++m_seriesCount;
        m_series[m_seriesCount] = line;
        m_line = line;
    }

    TrendSample sample;
    sample.time = m_clocks.wall();
    sample.steadyMs = m_clocks.steadyMs();
    sample.station = line.station;
    sample.series = m_seriesCount;
    // Positions left at NaN hold no number: this covers reads without a reply and replies too
    // short to reach them.
    sample.values.fill(std::numeric_limits<double>::quiet_NaN());
    Registers registers;
    switch (notice.kind) {
    case MeasurementNotice::Kind::Reading: {
        static const QString ok = QStringLiteral("ok");
        sample.status = ok;
        // Drawn as the grid shows it: each position by its own rule, and a gap for one the reply did not
        // hold.
        const std::vector<int> raw = board::ReplyRegisters(notice.reply);
        // Capped at the size of the raw array, so a longer reply cannot write past it.
        registers.count = std::uint8_t(std::min<std::size_t>(raw.size(), board::kPositions));
        for (std::size_t k = 0; k < registers.count; ++k)
            registers.raw[k] = std::uint16_t(raw[k]);
        for (int s = 0; s < TrendSample::kSeries && s < registers.count; ++s)
            sample.values[std::size_t(s)] = board::DecodedNumber(s, registers.raw[std::size_t(s)]);
        break;
    }
    case MeasurementNotice::Kind::Unanswered:
        sample.status = word(notice.status.isEmpty() ? QStringLiteral("timeout") : notice.status);
        break;
    case MeasurementNotice::Kind::LineLost:
        sample.status = NoPortStatus();
        break;
    }
    // Grown by doubling as usual, but never past the bound: a full history holds no spare room.
    if (m_samples.size() == m_samples.capacity()) {
        // Room goes 1024, 2048 and so on to 65536, then to 90000 rather than 131072 at the default
        // capacity.
        const std::size_t room = std::min(m_capacity, std::max<std::size_t>(1024, 2 * m_samples.size()));
        m_samples.reserve(room);
        m_registers.reserve(room);
    }
    m_samples.push_back(std::move(sample));
    m_registers.push_back(registers);
    // Emitted last, so that a directly connected slot finds both vectors already the same length.
    emit changed();
}

QStringList TrendHistory::texts(std::size_t i) const
{
    QStringList texts;
    const Registers& registers = m_registers[i];
    for (int k = 0; k < registers.count; ++k)
        texts << board::DecodeRegister(k, registers.raw[std::size_t(k)]);
    return texts;
}

QString TrendHistory::latestText(int k, std::size_t end) const
{
    // Walks back from the newest sample before end, passing over failed reads and replies that
    // stop short of position k. The text can therefore come from a sample older than the span a
    // chart shows.
    for (std::size_t i = std::min(end, m_samples.size()); i-- > 0;)
        if (m_samples[i].ok() && k < m_registers[i].count)
            return board::DecodeRegister(k, m_registers[i].raw[std::size_t(k)]);
    return QString();
}

QString TrendHistory::lineName(const Line& line)
{
    return QStringLiteral("COM%1 %2 设备地址 %3").arg(line.port).arg(line.baud).arg(line.station);
}

bool TrendHistory::saveCsv(const QString& path, QString& error) const
{
    std::set<int> stations;
    for (const TrendSample& sample : m_samples)
        stations.insert(sample.station);
    // Counted over the samples still held, so the column disappears once those of a second board
    // have all been dropped.
    const bool withStation = stations.size() > 1;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QByteArray text = (board::LogHeader(withStation) + QLatin1Char('\n')).toUtf8();
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        const TrendSample& sample = m_samples[i];
        text += (board::LogRow(sample.time, texts(i), sample.status, withStation, sample.station) +
                 QLatin1Char('\n'))
                    .toUtf8();
        // In pieces of about a megabyte: a day's history is some 12 MB of text.
        if (text.size() > (1 << 20) || i + 1 == m_samples.size()) {
            // A short write only leaves the loop; the error test after it reports the failure.
            if (file.write(text) != text.size())
                break;
            text.clear();
        }
    }
    // The loop never ran for an empty history, so the header is written here and the file still
    // has its column names.
    if (m_samples.empty())
        file.write(text);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), which is what
    // keeps an existing file intact until then.
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
