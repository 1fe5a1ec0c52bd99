#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class TrendChart;
class TrendHistory;

// The live trend window: the chart of the history the main window keeps, the time span, pause and
// resume, and saving the history as the command line's CSV log or its PNG picture. It sends nothing and
// changes nothing of the main window.
class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    // How the window asks and tells the user; a test gives its own and sees the questions without a modal
    // loop. The defaults are file dialogs and message boxes of this window's own, so that a box here
    // never holds the main window's polling.
    struct Prompts {
        // The file to save to, or empty when the user cancels. `filter` is the dialog's, e.g. "CSV (*.csv)".
        std::function<QString(const QString& caption, const QString& filter)> path;
        // Whether an existing file may be replaced.
        std::function<bool(const QString& text)> replace;
        // Why a save failed.
        std::function<void(const QString& text)> tell;
    };

    // `title` gives the window's title as the main window's line stands now ("趋势 - COM1 设备地址 2").
    TrendWindow(TrendHistory& history, std::function<QString()> title, QWidget* parent = nullptr);
    void setPrompts(Prompts prompts);

    TrendChart* chart() const { return m_chart; }
    // The spans offered, in milliseconds (0: everything kept), in the order of the list.
    static const std::vector<qint64>& spans();
    void setSpanIndex(int index);
    void setPaused(bool paused);

    // The saves the two buttons run, with the path the dialog gave: false when nothing was written (the
    // user kept an existing file, or it could not be written; the reason has been told).
    bool saveCsv(const QString& path);
    bool savePng(const QString& path);
    // The picture as saved: the command line's picture of the history (its size, its look).
    QImage picture() const;
    QString pictureTitle() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool mayWrite(const QString& path);
    void refresh();
    void paintChart();
    void showCount();

    TrendHistory& m_history;
    std::function<QString()> m_title;
    Prompts m_prompts;
    TrendChart* m_chart = nullptr;
    QComboBox* m_span = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_count = nullptr;
    QTimer* m_tick = nullptr;
    QElapsedTimer m_painted; // since the chart was last asked to repaint
};
