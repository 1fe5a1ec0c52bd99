#include "window/ui/frmMain.h"

#include "window/PortSelection.h"
#include "window/ReplyHandler.h"
#include "window/Startup.h"
#include "window/config/Configuration.h"
#include "window/trend/TrendLink.h"
#include "window/ui/FrameBox.h"
#include "window/ui/KeptGlyphs.h"
#include "window/ui/Layout.h"
#include "window/ui/LineControl.h"
#include "window/ui/ListCombo.h"
#include "window/ui/PanelCache.h"

#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include <functional>
#include <utility>
#include <vector>

namespace {

const QColor LightGrey(224, 224, 224);
const QColor UnitRed(255, 0, 0);
const QColor DarkBlue(0, 0, 128);

const QString LampTip = QStringLiteral("数据采集通讯状态指示");

// The look the window is laid out with: light grey window and buttons, white edit fields, black text,
// grey text when disabled. Every role of every group is set, so that no desktop theme (a dark one
// with light text, say) reaches a control through an unset role.
QPalette DesignedPalette()
{
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    const QColor grey(128, 128, 128);
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? grey : black;
        palette.setColor(group, QPalette::Window, LightGrey);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Button, LightGrey);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::AlternateBase, LightGrey);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, grey);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(240, 240, 240));
        palette.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        palette.setColor(group, QPalette::Dark, grey);
        palette.setColor(group, QPalette::Shadow, QColor(64, 64, 64));
        palette.setColor(group, QPalette::Highlight, group == QPalette::Disabled ? grey : DarkBlue);
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::Link, QColor(0, 0, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        palette.setColor(group, QPalette::ToolTipText, black);
    }
    return palette;
}

// The window's pictures are PNGs of its own resources: read by the PNG reader at once. Left to guess, the
// reader first loads every image-format plugin installed to ask each whether it knows the file.
QPixmap PngPicture(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    w->setPalette(palette);
}

void applyStyle(QWidget* w, unsigned style)
{
    if (style & Opaque)
        w->setAutoFillBackground(true);
    if (style & UnitText) {
        QFont font = w->font();
        // "℃" is in neither Arial nor Liberation Sans; Qt takes it from the next family of the list that
        // has it, DejaVu Sans (fonts-dejavu-core, which the set-up and the package bring), before WenQuanYi,
        // whose "℃" is an empty glyph.
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("WenQuanYi Micro Hei")});
        font.setPointSizeF(10.5);
        w->setFont(font);
        setTextColour(w, UnitRed);
    }
    if (style & RedText)
        setTextColour(w, UnitRed);
    if (style & DarkBlueText)
        setTextColour(w, DarkBlue);
    if (style & Digits) {
        // Every poll hands these boxes new numbers. WenQuanYi neither substitutes nor kerns digits, the
        // sign or the decimal point, so without HarfBuzz they come out glyph for glyph where they did,
        // and a reply is no longer shaped 21 times over.
        QFont font = w->font();
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        w->setFont(font);
    }
}

} // namespace

frmMain::frmMain(SerialComponent& comm, MessageSink message, QWidget* parent)
    : QWidget(parent),
      m_exchange(&comm),
      m_boxes(message ? std::move(message) : modalBoxes()),
      m_ctx{m_state, comm, m_controls, *this, m_boxes.sink(), m_exchange, {}, {}}
{
    Q_INIT_RESOURCE(resources);

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("KM7420T温湿度土壤CO2一体式看板工具软件"));
    setWindowIcon(QIcon(PngPicture(QStringLiteral(":/icons/km7420t.png"))));
    // Sizable, with minimise and close boxes but no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The board's users run Chinese Windows; on Linux the CJK glyphs come from WenQuanYi.
    QFont font = this->font();
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun")});
    font.setPointSize(9);
    setFont(font);

    // Set before the controls are built: each inherits it and changes only its own text colour.
    setPalette(DesignedPalette());
    setAutoFillBackground(true);
    resize(TwipsToPixels(ClientWidthTwips), TwipsToPixels(ClientHeightTwips));

    m_panels = new PanelCache(QStyleFactory::create(style()->name()));
    m_panels->setParent(this);
    buildControls();
    bindControls();
    wireEvents();
    // Beside the window, never part of it: the trend follows the grid through the reply handler's notices.
    m_trend = new TrendLink(*this, m_controls, m_state);
    m_ctx.measured = [this](const MeasurementNotice& notice) { m_trend->take(notice); };

    // Designed with interval 0 and enabled: no ticks until polling sets an interval.
    m_timer2.setInterval(0);
    m_timer2.setEnabled(true);
}

void frmMain::Load() { Startup(m_ctx); }

MessageSink frmMain::modalBoxes()
{
    return [this](const UserMessage& m) {
        const QMessageBox::Icon icon = m.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon;
        QMessageBox box(icon, m.title.isEmpty() ? ApplicationTitle() : m.title, m.text, QMessageBox::Ok, this);
        box.exec();
    };
}

void frmMain::buildControls()
{
    m_widgets.insert(objectName(), this);
    for (const LayoutRow& row : MainWindowLayout()) {
        QWidget* parent = m_widgets.value(QString::fromUtf8(row.parent));
        Q_ASSERT_X(parent, row.name, "layout row before its parent");
        QWidget* w = createControl(row, parent);
        w->setObjectName(QString::fromUtf8(row.name));
        if (row.kind != ControlKind::Line)
            w->setGeometry(TwipsToPixels(row.left, row.top, row.width, row.height));
        applyStyle(w, row.style);
        if (row.kind == ControlKind::TextBox)
            static_cast<QLineEdit*>(w)->setText(QString::fromUtf8(row.text));
        if (!row.visible)
            w->setVisible(false);
        w->setEnabled(row.enabled);
        m_widgets.insert(w->objectName(), w);
    }
}

QWidget* frmMain::createControl(const LayoutRow& row, QWidget* parent)
{
    const QString text = QString::fromUtf8(row.text);
    const Qt::Alignment horizontal = (row.style & Centred) ? Qt::AlignHCenter : Qt::AlignLeft;
    switch (row.kind) {
    case ControlKind::Frame:
        return new FrameBox(text, parent);
    case ControlKind::Picture:
        return new QWidget(parent);
    case ControlKind::Image: {
        auto* image = new QLabel(parent);
        image->setPixmap(PngPicture(text));
        image->setScaledContents(true);
        image->setToolTip(LampTip);
        return image;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(horizontal | Qt::AlignTop);
        return label;
    }
    case ControlKind::TextBox: {
        // The text comes last (buildControls): a field lays its text out anew on each change of style or
        // font, so both are given while it is still empty.
        auto* box = new QLineEdit(parent);
        box->setStyle(m_panels);
        box->setAlignment(horizontal | Qt::AlignVCenter);
        return box;
    }
    case ControlKind::MultiText: {
        auto* box = new QPlainTextEdit(parent);
        KeptGlyphsLayout::Install(box);
        box->setPlainText(text);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return box;
    }
    case ControlKind::Combo: {
        auto* combo = new ListCombo(parent);
        if (row.items)
            combo->addItems(QString::fromUtf8(row.items).split(QLatin1Char('|')));
        // The designed text is only text: no entry is selected until startup selects one.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        return combo;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Line:
        return new LineControl(QPoint(row.left, row.top), QPoint(row.width, row.height), parent);
    }
    Q_UNREACHABLE();
}

template <typename T> T* frmMain::control(const QString& name) const
{
    T* w = qobject_cast<T*>(m_widgets.value(name));
    Q_ASSERT_X(w, qPrintable(name), "no such control of that kind in the layout");
    return w;
}

void frmMain::bindControls()
{
    Controls& ui = m_controls;
    ui.Combo1 = control<QComboBox>(QStringLiteral("Combo1"));
    ui.Combo2 = control<QComboBox>(QStringLiteral("Combo2"));
    ui.txtStationID = control<QLineEdit>(QStringLiteral("txtStationID"));
    ui.txtFunID = control<QLineEdit>(QStringLiteral("txtFunID"));
    ui.txtStartID = control<QLineEdit>(QStringLiteral("txtStartID"));
    ui.txtDataLength = control<QLineEdit>(QStringLiteral("txtDataLength"));
    ui.txtCommand = control<QPlainTextEdit>(QStringLiteral("txtCommand"));
    ui.txtState = control<QPlainTextEdit>(QStringLiteral("txtState"));
    ui.lblCounter = control<QLabel>(QStringLiteral("lblCounter"));
    ui.lblErrCounter = control<QLabel>(QStringLiteral("lblErrCounter"));
    for (int k = 0; k < int(ui.txtValue.size()); ++k)
        ui.txtValue[k] = control<QLineEdit>(QStringLiteral("txtValue(%1)").arg(k));
    for (int k = 0; k < int(ui.txtSetID.size()); ++k)
        ui.txtSetID[k] = control<QLineEdit>(QStringLiteral("txtSetID(%1)").arg(k));
    ui.txtTimerSet = control<QLineEdit>(QStringLiteral("txtTimerSet"));
    ui.txtVoltageL = control<QLineEdit>(QStringLiteral("txtVoltageL"));
    ui.txtVoltageH = control<QLineEdit>(QStringLiteral("txtVoltageH"));
    ui.txtDisplayLS = control<QLineEdit>(QStringLiteral("txtDisplayLS"));
    ui.txtDisplayHS = control<QLineEdit>(QStringLiteral("txtDisplayHS"));
}

frmMain::~frmMain()
{
    if (m_ctx.MSComm1.opening())
        m_ctx.MSComm1.setPortOpen(false);
}

void frmMain::wireEvents()
{
    // The two lists: a choice from the list, or a program store through StoreListIndex.
    m_ctx.Combo1_Click = [this] { Combo1_Click(); };
    m_ctx.Combo2_Click = [this] { Combo2_Click(); };
    connect(control<ListCombo>(QStringLiteral("Combo1")), &ListCombo::chosen, this, [this] { Combo1_Click(); });
    connect(control<ListCombo>(QStringLiteral("Combo2")), &ListCombo::chosen, this, [this] { Combo2_Click(); });

    const std::vector<std::pair<const char*, std::function<void()>>> clicks = {
        {"cmdCom", [this] { OpenButton(m_ctx.MSComm1, m_state.CommRate, *this, m_ctx.message); }},
        {"Command1", [this] { CloseButton(m_ctx.MSComm1, *this); }},
        {"cmdOneM", [this] { StartPolling(m_ctx, m_timer2); }},
        {"cmdStopOnce", [this] { StopPolling(m_timer2); }},
        {"cmdCatalute", [this] { ComputeCalibration(m_ctx); }},
        // "参数复位" was never given an action on the board's side.
    };
    for (const auto& [name, handler] : clicks)
        connect(control<QPushButton>(QString::fromUtf8(name)), &QPushButton::clicked, this, handler);

    // The commands that send wait for the line: a press while the board is still answering runs once the
    // exchange is over, with the fields as they are then.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"comDoOnce", [this] { MeasurementRead(m_ctx); }},
        {"cmdReadAdd", [this] { AddressRead(m_ctx); }},
        {"cmdChangeID", [this] { AddressChange(m_ctx); }},
        {"cmdReadVL", [this] { ReadReferenceVoltage(m_ctx, ctVoltLow); }},
        {"cmdReadVH", [this] { ReadReferenceVoltage(m_ctx, ctVoltHigh); }},
    };
    for (const auto& [name, handler] : requests) {
        const QString key = QString::fromUtf8(name);
        connect(control<QPushButton>(key), &QPushButton::clicked, this,
                [this, key, work = handler] { m_exchange.whenFree(key, work); });
    }

    // One handler for the whole array of "设置" buttons, told apart by index.
    for (int k = 0; k < 14; ++k) {
        const QString key = QStringLiteral("cmdSet(%1)").arg(k);
        connect(control<QPushButton>(key), &QPushButton::clicked, this,
                [this, key, k] { m_exchange.whenFree(key, [this, k] { cmdSet_Click(k); }); });
    }

    connect(&m_ctx.MSComm1, &SerialComponent::OnComm, this, [this] { ReplyHandler(m_ctx); });
    connect(&m_exchange, &LineExchange::decided, this, [this] { DeadlineHandler(m_ctx); });
    // A tick that finds the board still answering waits for the exchange to end; one waiting tick is
    // enough, and it runs nothing if polling was stopped meanwhile. While a message box is open a tick
    // does nothing: polling goes on as the box's handler leaves it, once the box is closed.
    m_timer2.setTickHandler([this] {
        if (m_boxes.isOpen())
            return;
        m_exchange.whenFree(QStringLiteral("Timer2"), [this] {
            if (m_timer2.isTicking() && !m_boxes.isOpen())
                PollTick(m_ctx, m_timer2);
        });
    });
}

void frmMain::Combo1_Click()
{
    PortSelection(m_ctx.MSComm1, m_controls.Combo1->currentIndex(), m_state.CommRate, m_state.CommNum,
                  m_state.PollEnabled, *this, m_ctx.message);
}

void frmMain::Combo2_Click() { BaudSelection(m_ctx.MSComm1, m_controls.Combo2->currentText(), m_state.CommRate, *this); }

void frmMain::cmdSet_Click(int index) { ParameterWrite(m_ctx, index); }

QLabel* frmMain::lampImage(LampColour colour) const
{
    switch (colour) {
    case LampColour::Green:
        return control<QLabel>(QStringLiteral("imgConnected"));
    case LampColour::Yellow:
        return control<QLabel>(QStringLiteral("ImgYellow"));
    case LampColour::Red:
        return control<QLabel>(QStringLiteral("imgNotConnected"));
    }
    Q_UNREACHABLE();
}

void frmMain::Show(LampColour colour) { lampImage(colour)->raise(); }

LampColour frmMain::lampShown() const
{
    // Qt paints siblings in the order of the parent's child list, so the last lamp image is in front.
    const QObjectList& stack = control<QWidget>(QStringLiteral("Picture2"))->children();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        for (LampColour colour : {LampColour::Green, LampColour::Yellow, LampColour::Red})
            if (*it == lampImage(colour))
                return colour;
    }
    Q_UNREACHABLE();
}

void frmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_centred || !isWindow())
        return;
    m_centred = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}
