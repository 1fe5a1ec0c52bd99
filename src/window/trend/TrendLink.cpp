#include "window/trend/TrendLink.h"

#include "board/Numbers.h"
#include "trend/TrendLook.h"
#include "window/trend/TrendWindow.h"

#include <QEvent>
#include <QLineEdit>
#include <QShortcut>

namespace {

// The three boxes of the grid the trend draws: temperature, humidity and CO2.
constexpr int kTrendBoxes = TrendSample::kSeries;

} // namespace

TrendLink::TrendLink(QWidget& mainWindow, const Controls& ui, const ToolState& state)
    : QObject(&mainWindow), m_main(mainWindow), m_ui(ui), m_state(state), m_history(this)
{
    for (int k = 0; k < kTrendBoxes; ++k) {
        QLineEdit* box = m_ui.txtValue[std::size_t(k)];
        box->setToolTip(QStringLiteral("双击查看趋势"));
        box->installEventFilter(this);
    }
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &m_main);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &TrendLink::open);
}

bool TrendLink::eventFilter(QObject* watched, QEvent* event)
{
    // The box goes on with its own double-click (it selects the number) as before.
    if (event->type() == QEvent::MouseButtonDblClick)
        open();
    return QObject::eventFilter(watched, event);
}

TrendHistory::Line TrendLink::line() const
{
    TrendHistory::Line line;
    line.port = m_state.CommNum;
    line.baud = m_state.CommRate;
    // The station the request went to: the first byte of its echo ("02 03 00 00 00 13 ..."); before any
    // request, the station field as it stands.
    bool ok = false;
    const int sent = m_state.SendHex.left(2).toInt(&ok, 16);
    if (ok)
        line.station = sent;
    else if (const auto field = Numbers::ByteFromIntPart(m_ui.txtStationID->text()))
        line.station = *field;
    return line;
}

QString TrendLink::title() const
{
    const auto& series = m_history.series();
    const TrendHistory::Line shown = series.empty() ? line() : series.rbegin()->second;
    return QStringLiteral("趋势 - COM%1 设备地址 %2").arg(shown.port).arg(shown.station);
}

void TrendLink::take(const MeasurementNotice& notice)
{
    m_history.take(notice, line());
}

void TrendLink::open()
{
    if (!m_window) {
        m_window = new TrendWindow(
            m_history, [this] { return title(); }, &m_main);
        // The main window's families draw the Chinese; "℃" is an empty glyph in WenQuanYi, so DejaVu Sans
        // (where the machine has it) comes first for the units and the numbers.
        QFont font = m_main.font();
        font.setFamilies(QStringList{QStringLiteral("DejaVu Sans")} + font.families());
        m_window->setFont(font);
        m_window->setMinimumSize(TrendLook::kSmallest);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

TrendWindow* TrendLink::window() const
{
    return m_window;
}
