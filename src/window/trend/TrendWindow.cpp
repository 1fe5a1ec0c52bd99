#include "window/trend/TrendWindow.h"

#include "trend/TrendLook.h"
#include "window/trend/TrendChart.h"
#include "window/trend/TrendHistory.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kPause = QStringLiteral("暂停");
const QString kResume = QStringLiteral("继续");

} // namespace

const std::vector<qint64>& TrendWindow::spans()
{
    static const std::vector<qint64> spans{60 * 1000, 10 * 60 * 1000, 60 * 60 * 1000, 0};
    return spans;
}

TrendWindow::TrendWindow(TrendHistory& history, std::function<QString()> title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history), m_title(std::move(title))
{
    setObjectName(QStringLiteral("frmTrend"));
    m_chart = new TrendChart(history, this);
    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("cboSpan"));
    m_span->addItems({QStringLiteral("最近 1 分钟"), QStringLiteral("最近 10 分钟"),
                      QStringLiteral("最近 60 分钟"), QStringLiteral("全部")});
    m_span->setCurrentIndex(1);
    m_pause = new QPushButton(kPause, this);
    m_pause->setObjectName(QStringLiteral("cmdPause"));
    m_pause->setAutoDefault(false);
    auto* saveCsv = new QPushButton(QStringLiteral("保存 CSV…"), this);
    saveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    saveCsv->setAutoDefault(false);
    auto* savePng = new QPushButton(QStringLiteral("保存图片…"), this);
    savePng->setObjectName(QStringLiteral("cmdSavePng"));
    savePng->setAutoDefault(false);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblTrendCount"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("时间范围"), this));
    bar->addWidget(m_span);
    bar->addWidget(m_pause);
    bar->addSpacing(16);
    bar->addWidget(saveCsv);
    bar->addWidget(savePng);
    bar->addStretch(1);
    bar->addWidget(m_count);
    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(m_chart, 1);

    m_prompts.path = [this](const QString& caption, const QString& filter) {
        // The question of an existing file is this window's own (Prompts::replace), asked once.
        return QFileDialog::getSaveFileName(this, caption, QString(), filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    m_prompts.replace = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    m_prompts.tell = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

    connect(m_span, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_chart->setSpanMs(spans()[std::size_t(std::clamp(index, 0, int(spans().size()) - 1))]);
    });
    connect(m_pause, &QPushButton::clicked, this, [this] { setPaused(!m_chart->paused()); });
    connect(saveCsv, &QPushButton::clicked, this, [this] {
        const QString path = m_prompts.path(QStringLiteral("保存 CSV"), QStringLiteral("CSV (*.csv)"));
        if (!path.isEmpty())
            this->saveCsv(path);
    });
    connect(savePng, &QPushButton::clicked, this, [this] {
        const QString path = m_prompts.path(QStringLiteral("保存图片"), QStringLiteral("PNG (*.png)"));
        if (!path.isEmpty())
            this->savePng(path);
    });

    // Painted when a reading comes, as often as a repaint can show something new (TrendChart::
    // repaintGapMs: every reading for the last minutes, less often for a long span), and without readings
    // every two seconds or that gap, so that the axis keeps moving on while the board is silent; never
    // while hidden or paused. Two seconds, not one: polling at 1 s, a reading comes a little more than a
    // second after the last, and a one-second tick would paint the chart twice for each.
    m_tick = new QTimer(this);
    m_tick->setSingleShot(true);
    connect(m_tick, &QTimer::timeout, this, &TrendWindow::paintChart);
    connect(&m_history, &TrendHistory::changed, this, &TrendWindow::refresh);
    resize(m_chart->sizeHint() + QSize(24, 60));
    showCount();
}

void TrendWindow::setPrompts(Prompts prompts)
{
    m_prompts = std::move(prompts);
}

void TrendWindow::setSpanIndex(int index)
{
    m_span->setCurrentIndex(index);
}

void TrendWindow::setPaused(bool paused)
{
    m_chart->setPaused(paused);
    m_pause->setText(paused ? kResume : kPause);
    if (paused)
        m_tick->stop();
    else if (isVisible())
        paintChart();
    showCount();
}

void TrendWindow::refresh()
{
    setWindowTitle(m_title());
    showCount();
    if (!isVisible() || m_chart->paused())
        return;
    // A reading sooner than the gap (with some room for a poll's own jitter) waits for the tick.
    const qint64 gap = m_chart->repaintGapMs();
    if (!m_painted.isValid() || m_painted.elapsed() >= gap - 100)
        paintChart();
    else if (m_tick->remainingTime() > gap - m_painted.elapsed())
        m_tick->start(int(gap - m_painted.elapsed()));
}

void TrendWindow::paintChart()
{
    m_chart->update();
    m_painted.start();
    m_tick->start(int(std::max<qint64>(2000, m_chart->repaintGapMs())));
}

void TrendWindow::showCount()
{
    QString text = QStringLiteral("已记录 %1 个读数").arg(m_history.samples().size());
    if (m_chart->paused())
        text += QStringLiteral("（已暂停，读数照常记录）");
    m_count->setText(text);
}

void TrendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setWindowTitle(m_title());
    showCount();
    if (!m_chart->paused())
        paintChart();
}

void TrendWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

bool TrendWindow::mayWrite(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        m_prompts.tell(QStringLiteral("无法保存到 %1：这是一个文件夹。").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return !info.exists() ||
           m_prompts.replace(QStringLiteral("%1 已存在。要替换它吗？").arg(QDir::toNativeSeparators(path)));
}

bool TrendWindow::saveCsv(const QString& path)
{
    if (!mayWrite(path))
        return false;
    QString error;
    if (!m_history.saveCsv(path, error)) {
        m_prompts.tell(QStringLiteral("无法保存到 %1：%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    return true;
}

QString TrendWindow::pictureTitle() const
{
    const std::vector<TrendSample>& samples = m_history.samples();
    int unanswered = 0;
    for (const TrendSample& sample : samples)
        unanswered += sample.ok() ? 0 : 1;
    QString lines;
    for (const auto& [series, line] : m_history.series())
        lines +=
            (lines.isEmpty() ? QString() : QStringLiteral(", ")) +
            QStringLiteral("station %1 on COM%2 at %3 baud").arg(line.station).arg(line.port).arg(line.baud);
    return QStringLiteral("KM7420T ") + lines +
           QStringLiteral(": %1 polls, %2 unanswered").arg(samples.size()).arg(unanswered);
}

QImage TrendWindow::picture() const
{
    const std::vector<TrendSample>& samples = m_history.samples();
    TrendView view;
    view.title = pictureTitle();
    // Placed by the monotonic clock, labelled by the wall clock as it stood at the newest reading.
    if (!samples.empty())
        view.wallOffsetMs = samples.back().time.toMSecsSinceEpoch() - samples.back().axisMs();
    if (m_history.series().size() > 1)
        for (const auto& [series, line] : m_history.series())
            view.seriesNames.emplace_back(
                series,
                QStringLiteral("COM%1 %2 baud, station %3").arg(line.port).arg(line.baud).arg(line.station));
    return TrendPicture::draw(samples, TrendLook::kDefaultSize, view);
}

bool TrendWindow::savePng(const QString& path)
{
    if (!mayWrite(path))
        return false;
    // Encoded in memory first: the file's own error (a full disk) then comes from the file, and the PNG
    // encoder is never cut off halfway, which leaves its row buffer behind.
    QByteArray encoded;
    QString error;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture()))
            error = writer.errorString();
    }
    QSaveFile file(path);
    if (error.isEmpty()) {
        if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit())
            error = file.errorString();
    }
    if (error.isEmpty())
        return true;
    file.cancelWriting();
    m_prompts.tell(QStringLiteral("无法保存到 %1：%2").arg(QDir::toNativeSeparators(path), error));
    return false;
}
