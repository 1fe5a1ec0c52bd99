#include "FakeSerial.h"
#include "window/ReadingLook.h"
#include "window/ui/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

// What the window really draws on a machine set up by the scripts and under a desktop theme that is not
// ours: the unit labels' glyphs ("℃" among them) are drawn, and a dark palette or another style changes
// no colour of the designed window.
class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void unitGlyphs_data();
    void unitGlyphs();
    void fixedPalette_data();
    void fixedPalette();
    void staleReadingsLookStaleNotDisabled_data();
    void staleReadingsLookStaleNotDisabled();
    void portListReadsWhole_data();
    void portListReadsWhole();

private:
    QPalette m_palette;
    QString m_style;
};

namespace {

const QColor LightGrey(224, 224, 224);
const QColor Red(255, 0, 0);
const QColor DarkBlue(0, 0, 128);

struct Window {
    FakeSerial serial;
    frmMain w{serial, [](const UserMessage&) {}};

    template <typename T = QWidget> T* find(const char* name)
    {
        T* control = w.objectName() == name ? qobject_cast<T*>(&w) : w.findChild<T*>(QString::fromUtf8(name));
        Q_ASSERT_X(control, "Window::find", name);
        return control;
    }
};

// The control's own painting (its text, not its background) on the light grey of the frames.
QImage drawn(QWidget* w)
{
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(LightGrey);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int countPixels(const QImage& image, bool (*like)(QColor))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += like(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool reddish(QColor c) { return c.red() > 150 && c.green() < 120 && c.blue() < 120; }
bool darkish(QColor c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; }

// A dark desktop: light text on dark grey, as a dark GTK or KDE theme gives.
QPalette DarkPalette()
{
    const QColor dark(53, 53, 53);
    const QColor darker(35, 35, 35);
    const QColor light(230, 230, 230);
    QPalette p(light, dark, dark.lighter(), dark.darker(), dark, light, Qt::white, darker, dark);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 110));
    return p;
}

// Contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a box really draws: the ground (the commonest colour inside its frame) and the text (the pixel
// farthest from the ground).
struct Drawn {
    QColor ground, text;
};
Drawn drawnBox(QLineEdit* box)
{
    const QImage image = drawn(box);
    QHash<QRgb, int> counts;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    QRgb text = ground;
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (distance(it.key(), ground) > distance(text, ground))
            text = it.key();
    return {QColor(ground), QColor(text)};
}

// Where the text of a list row is drawn: the box around the pixels that stand out from the row's ground
// (its commonest colour), and how many they are.
struct Ink {
    QRect box;
    int pixels = 0;
    QRgb colour = 0; // the pixel farthest from the ground: the text's own colour
};
QRgb groundOf(const QImage& row)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x)
            ++counts[row.pixel(x, y)];
    QRgb ground = row.pixel(0, 0);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    return ground;
}
Ink inkOf(const QImage& row)
{
    const QRgb ground = groundOf(row);
    Ink ink;
    int farthest = -1;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) {
            const QRgb c = row.pixel(x, y);
            const int distance = std::abs(qRed(c) - qRed(ground)) + std::abs(qGreen(c) - qGreen(ground)) +
                                 std::abs(qBlue(c) - qBlue(ground));
            if (distance > farthest) {
                farthest = distance;
                ink.colour = c;
            }
            if (distance > 150) {
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
        }
    return ink;
}

} // namespace

void TestLook::initTestCase()
{
    m_palette = QApplication::palette();
    m_style = QApplication::style()->name();
}

void TestLook::cleanup()
{
    QApplication::setStyle(QStyleFactory::create(m_style));
    QApplication::setPalette(m_palette);
}

void TestLook::unitGlyphs_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("air temperature") << "lblDanWei(0)" << "℃";
    QTest::newRow("soil temperature") << "lblDanWei(14)" << "℃";
    QTest::newRow("humidity") << "lblDanWei(3)" << "%Rh";
    QTest::newRow("CO2") << "lblDanWei(13)" << "ppm";
    QTest::newRow("illuminance") << "lblDanWei(10)" << "Lux";
}

void TestLook::unitGlyphs()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    Window win;
    auto* unit = win.find<QLabel>(qPrintable(label));
    QCOMPARE(unit->text(), text);
    // A font that maps the character to an empty glyph (WenQuanYi's "℃") leaves the label blank: only red
    // strokes really drawn count.
    const int red = countPixels(drawn(unit), reddish);
    QVERIFY2(red >= 10, qPrintable(QString("%1 red pixels drawn for \"%2\" in %3")
                                       .arg(red)
                                       .arg(text, QFontInfo(unit->font()).family())));
}

void TestLook::fixedPalette_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("beforeWindow");
    QTest::newRow("dark palette, then the window") << QString() << true;
    QTest::newRow("window, then a dark palette") << QString() << false;
    QTest::newRow("Windows style, dark palette") << "Windows" << true;
}

void TestLook::fixedPalette()
{
    QFETCH(QString, style);
    QFETCH(bool, beforeWindow);
    if (!style.isEmpty())
        QApplication::setStyle(QStyleFactory::create(style));
    if (beforeWindow)
        QApplication::setPalette(DarkPalette());
    Window win;
    if (!beforeWindow)
        QApplication::setPalette(DarkPalette());

    auto colour = [&](const char* name, QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return win.find(name)->palette().color(group, role);
    };
    QCOMPARE(colour("frmMain", QPalette::Window), LightGrey);
    QCOMPARE(colour("Frame5", QPalette::Window), LightGrey);
    QCOMPARE(colour("Frame5", QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(colour("Label3", QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(colour("Label3", QPalette::WindowText, QPalette::Inactive), QColor(Qt::black));
    QCOMPARE(colour("txtStationID", QPalette::Base), QColor(Qt::white));
    QCOMPARE(colour("txtStationID", QPalette::Text), QColor(Qt::black));
    QCOMPARE(colour("txtCommand", QPalette::Base), QColor(Qt::white));
    QCOMPARE(colour("txtCommand", QPalette::Text), QColor(Qt::black));
    QCOMPARE(colour("Combo2", QPalette::Base), QColor(Qt::white));
    QCOMPARE(colour("Combo2", QPalette::Text), QColor(Qt::black));
    QCOMPARE(colour("cmdCom", QPalette::Button), LightGrey);
    QCOMPARE(colour("cmdCom", QPalette::ButtonText), QColor(Qt::black));
    QCOMPARE(colour("lblDanWei(0)", QPalette::WindowText), Red);
    QCOMPARE(colour("Label2(1)", QPalette::WindowText), Red);
    QCOMPARE(colour("Label14(0)", QPalette::WindowText), DarkBlue);
    // The disabled row is greyed on light grey, not in the dark theme's disabled colour.
    QVERIFY(!win.find("lblDanWei(16)")->isEnabled());
    QCOMPARE(colour("lblDanWei(16)", QPalette::WindowText, QPalette::Disabled), QColor(128, 128, 128));

    // And what is really drawn: dark strokes of the captions.
    for (const char* name : {"Label3", "Label1(1)"})
        QVERIFY2(countPixels(drawn(win.find(name)), darkish) >= 10, name);
}

void TestLook::staleReadingsLookStaleNotDisabled_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("darkDesktop");
    QTest::newRow("default style") << QString() << false;
    QTest::newRow("Windows style, dark desktop") << "Windows" << true;
}

void TestLook::staleReadingsLookStaleNotDisabled()
{
    QFETCH(QString, style);
    QFETCH(bool, darkDesktop);
    if (!style.isEmpty())
        QApplication::setStyle(QStyleFactory::create(style));
    if (darkDesktop)
        QApplication::setPalette(DarkPalette());
    Window win;
    auto* stale = win.find<QLineEdit>("txtValue(0)");
    auto* disabled = win.find<QLineEdit>("txtValue(11)"); // "波特率": shown, never editable
    QVERIFY(stale->isEnabled() && !disabled->isEnabled());
    stale->setText(QStringLiteral("25.34"));
    disabled->setText(QStringLiteral("9600"));
    SetReadingLook(stale, ReadingLook::Stale);
    SetReadingLook(disabled, ReadingLook::Stale); // a disabled box keeps the look of its kind

    const QPalette& p = stale->palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Text), ReadingText(ReadingLook::Stale));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Base), ReadingGround(ReadingLook::Stale));
    const double contrast = Contrast(ReadingText(ReadingLook::Stale), ReadingGround(ReadingLook::Stale));
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));

    const Drawn s = drawnBox(stale);
    const Drawn d = drawnBox(disabled);
    QCOMPARE(s.ground, ReadingGround(ReadingLook::Stale));
    QCOMPARE(d.ground, QColor(Qt::white));
    QVERIFY2(Contrast(s.text, s.ground) >= 4.5, qPrintable(s.text.name() + " on " + s.ground.name()));
    // Disabled text is grey; stale text has a hue of its own, on a ground of its own.
    const auto chroma = [](QColor c) { return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}); };
    QVERIFY2(chroma(d.text) < 16, qPrintable(d.text.name()));
    QVERIFY2(chroma(s.text) >= 60, qPrintable(s.text.name()));

    // A good reading takes the current look back.
    SetReadingLook(stale, ReadingLook::Current);
    const Drawn c = drawnBox(stale);
    QCOMPARE(c.ground, QColor(Qt::white));
    QVERIFY2(Contrast(c.text, c.ground) >= 15, qPrintable(c.text.name()));
}

void TestLook::portListReadsWhole_data()
{
    QTest::addColumn<QString>("style");
    QTest::newRow("the platform's own style") << QString();
    QTest::newRow("Fusion") << QStringLiteral("Fusion");
    QTest::newRow("Windows") << QStringLiteral("Windows");
}

void TestLook::portListReadsWhole()
{
    // The port list as the user sees it open: each entry drawn in the list's own width and font, compared
    // with the same text drawn whole where nothing can shorten it. A list that shortens "COM10" to "C…0"
    // draws less, and narrower.
    QFETCH(QString, style);
    if (!style.isEmpty())
        QApplication::setStyle(QStyleFactory::create(style));
    Window win;
    win.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win.w));
    auto* combo = win.find<QComboBox>("Combo1");
    QCOMPARE(combo->count(), 25);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QVERIFY(view->isVisible());
    QCOMPARE(view->window()->width(), combo->width()); // the list keeps the box's width
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shown.devicePixelRatio();

    for (int row = 0; row < combo->count(); ++row) {
        const QString text = combo->itemText(row);
        const QModelIndex index = combo->model()->index(row, combo->modelColumn());
        QRect rect = view->visualRect(index);
        QVERIFY2(view->viewport()->rect().contains(rect),
                 qPrintable(QStringLiteral("%1 is not in view without scrolling: rows of %2 px in a list of %3 px at "
                                           "%4 on a screen of %5 px, in %6")
                                .arg(text)
                                .arg(rect.height())
                                .arg(view->viewport()->height())
                                .arg(view->window()->y())
                                .arg(view->screen()->availableGeometry().height())
                                .arg(QFontInfo(view->font()).family())));
        // Inside the frame that marks the current row.
        rect.adjust(2, 1, -2, -1);
        const QRect pixels((QPointF(rect.topLeft()) * ratio).toPoint(), (QSizeF(rect.size()) * ratio).toSize());
        const QImage drawnRow = shown.copy(pixels);
        const Ink seen = inkOf(drawnRow);

        QImage whole(drawnRow.width() * 3, drawnRow.height(), QImage::Format_RGB32);
        whole.fill(groundOf(drawnRow));
        whole.setDevicePixelRatio(ratio);
        {
            QPainter painter(&whole);
            painter.setFont(view->font());
            painter.setPen(QColor(seen.colour));
            painter.drawText(QRectF(4, 0, whole.width() / ratio, whole.height() / ratio),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        const Ink full = inkOf(whole);
        QVERIFY2(full.pixels > 0, qPrintable(text + " draws nothing in " + QFontInfo(view->font()).family()));
        const QString what = QStringLiteral("%1 in %2: drawn %3 px wide (%4 pixels), whole %5 px (%6)")
                                 .arg(text, QFontInfo(view->font()).family())
                                 .arg(seen.box.width())
                                 .arg(seen.pixels)
                                 .arg(full.box.width())
                                 .arg(full.pixels);
        QVERIFY2(std::abs(seen.box.width() - full.box.width()) <= 1, qPrintable(what));
        QVERIFY2(std::abs(seen.pixels - full.pixels) <= full.pixels / 10, qPrintable(what));
        // Nothing cut off at the list's right edge either.
        QVERIFY2(seen.box.right() < drawnRow.width() - 2, qPrintable(what));
    }
    combo->hidePopup();
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
