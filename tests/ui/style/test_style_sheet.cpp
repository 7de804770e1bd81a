/*
 * Draws widgets with the application's style and judges the pictures by counting pixels. The style
 * is applied once to the application; each test then builds its widgets, puts them in a state and
 * grabs them with picture(). The rectangle of interest mostly comes from the style's own geometry,
 * so the tests follow the sheet's sizes. pixels_apart() compares an area with one reference
 * colour, and pixels_changed() compares two pictures of the same widget in different states. Most
 * limits are differences in lightness, so colours can be tuned as long as the contrast stays.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "support/test_environment.h"
#include "ui/startup/startup.h"

using namespace morvane;

namespace {

// Works on a widget that was never shown. Callers use widget coordinates as pixel positions, which
// match at a device pixel ratio of 1.
QImage picture(QWidget& widget)
{
    // The style polishes a widget at its first show, so a hidden one has to ask for it before its
    // geometry and colours follow the sheet.
    widget.ensurePolished();
    // The counting functions read rows as QRgb, which needs this 32-bit format.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The weights add up to 1000, so the result stays within 0 to 255; the division rounds down.
int lightness(QRgb pixel)
{
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

// Pixels of `area` whose lightness differs from `reference` by more than `step`.
int pixels_apart(const QImage& image, const QRect& area, QRgb reference, int step)
{
    int count = 0;
    // Clipping keeps the scan line reads inside the image. Where nothing overlaps, the rectangle
    // is empty, the loops don't run and the count is 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += std::abs(lightness(row[x]) - lightness(reference)) > step ? 1 : 0;
    }
    return count;
}

// Pixels of `area` that differ between two pictures of the same size.
int pixels_changed(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    // Clipped to `a` alone, so `b` must be at least as large.
    const QRect inside = area & a.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        // A pixel counts once, either for a lightness change above 24 or for red falling by more
        // than 40 from `a` to `b`. The second test catches a change of hue at equal lightness:
        // (200,100,100) to (100,150,100) stays at 129 but loses 100 of red.
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += std::abs(lightness(ra[x]) - lightness(rb[x])) > 24 || qRed(ra[x]) - qRed(rb[x]) > 40 ? 1 : 0;
    }
    return count;
}

// Where a check box or radio button draws its indicator, with the sheet's border around it.
QRect indicator_of(QAbstractButton& button)
{
    QStyleOptionButton option;
    // Takes over the button's current size and state, so resize and enable the button before
    // asking for its indicator.
    option.initFrom(&button);
    const auto element = qobject_cast<QRadioButton*>(&button) ? QStyle::SE_RadioButtonIndicator
                                                               : QStyle::SE_CheckBoxIndicator;
    return button.style()->subElementRect(element, &option, &button).adjusted(-1, -1, 1, 1) & button.rect();
}

// The style casts the option to the type that belongs to the control, so the type is picked at
// compile time: the combo box option for QComboBox and its subclasses, the spin box option for
// everything else. Pass no other kind of widget.
template <typename Control>
QRect sub_control(Control& widget, QStyle::ComplexControl control, QStyle::SubControl part)
{
    typename std::conditional_t<std::is_base_of_v<QComboBox, Control>, QStyleOptionComboBox, QStyleOptionSpinBox>
        option;
    option.initFrom(&widget);
    option.rect = widget.rect();
    if constexpr (std::is_base_of_v<QComboBox, Control>)
        option.subControls = QStyle::SC_All;
    else
        option.subControls = QStyle::SC_All;
    return widget.style()->subControlRect(control, &option, part, &widget);
}

// Its lightness is (30*299 + 32*587 + 36*114) / 1000 = 31. With a step of 40 an outline pixel
// therefore counts from lightness 72 up; with the step of 20 for disabled controls, from 52 up or
// from 10 down.
constexpr QRgb WINDOW = 0xFF1E2024; // the sheet's window colour

} // namespace

// The dark style sheet's controls, drawn as the program draws them: each shows its state and its
// arrows against the sheet's dark colours.
class TestStyleSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the other slots, so the widgets they create already get the
    // sheet.
    void initTestCase() { style_application(*qApp); }

    void toggles_show_their_state_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("check box") << false << true;
        QTest::newRow("check box, disabled") << false << false;
        QTest::newRow("radio button") << true << true;
        QTest::newRow("radio button, disabled") << true << false;
    }

    void toggles_show_their_state()
    {
        QFETCH(bool, radio);
        QFETCH(bool, enabled);
        std::unique_ptr<QAbstractButton> button;
        if (radio)
            button = std::make_unique<QRadioButton>(QStringLiteral("Snap"));
        else
            button = std::make_unique<QCheckBox>(QStringLiteral("Snap"));
        button->resize(120, 24);
        button->setEnabled(enabled);
        // Radio buttons are exclusive by default, and Qt refuses to untick the ticked one of an
        // exclusive group. Without this, setChecked(false) could not be relied on for both kinds
        // of button.
        button->setAutoExclusive(false);
        const QRect indicator = indicator_of(*button);
        // The size includes the pixel that indicator_of() adds on each side. From 13 px up, the
        // fill sample below lies outside the 7x7 centre block: at 13 the block covers 3 to 9 and
        // the sample is at 2.
        QVERIFY(indicator.width() >= 13 && indicator.height() >= 13);

        button->setChecked(false);
        const QImage off = picture(*button);
        button->setChecked(true);
        const QImage on = picture(*button);

        // An unticked box stands out from the window: at least its outline.
        QVERIFY2(pixels_apart(off, indicator, WINDOW, enabled ? 40 : 20) >= indicator.width() * 2,
                 "the unticked indicator cannot be told from the window");
        // Ticked and unticked differ over much of the indicator, and the ticked one carries a
        // mark lighter than its own fill (the tick or the dot), not only a coloured square.
        QVERIFY(pixels_changed(off, on, indicator) >= indicator.width() * indicator.height() / 3);
        // Reference for the mark, 2 px in from the corner of the grown rectangle and so past its
        // added pixel.
        const QRgb fill = on.pixel(indicator.left() + 2, indicator.top() + 2);
        // Three pixels to each side of the centre: a 15x15 indicator at 0,0 has its centre at 7,7
        // and the block covers 4 to 10.
        const QRect centre(indicator.center() - QPoint(3, 3), QSize(7, 7));
        // Counts only pixels lighter than the fill; a darker mark would not pass. Four of the 49
        // are enough, as a tick is thin.
        int marks = 0;
        for (int y = centre.top(); y <= centre.bottom(); ++y)
            for (int x = centre.left(); x <= centre.right(); ++x)
                marks += lightness(on.pixel(x, y)) > lightness(fill) + (enabled ? 60 : 30) ? 1 : 0;
        QVERIFY2(marks >= 4, "the ticked indicator has no mark");
    }

    void disabled_toggles_look_disabled()
    {
        QCheckBox check(QStringLiteral("Ripple"));
        check.resize(120, 24);
        // Ticked before the first picture, so that the two pictures differ in the enabled state
        // only.
        check.setChecked(true);
        const QImage enabled = picture(check);
        check.setEnabled(false);
        const QImage disabled = picture(check);
        const QRect indicator = indicator_of(check);
        QVERIFY(pixels_changed(enabled, disabled, indicator) >= indicator.width() * indicator.height() / 3);
    }

    void spin_and_combo_arrows_show_data()
    {
        QTest::addColumn<bool>("combo");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("spin box") << false << true;
        QTest::newRow("spin box, disabled") << false << false;
        QTest::newRow("combo box") << true << true;
        QTest::newRow("combo box, disabled") << true << false;
    }

    // Pictures and arrow rectangles are taken while the widget exists, as it is gone at the end of
    // its branch; the loop then needs only the copies.
    void spin_and_combo_arrows_show()
    {
        QFETCH(bool, combo);
        QFETCH(bool, enabled);
        QList<QRect> arrows;
        QImage image;
        QRgb face = 0;
        if (combo) {
            QComboBox box;
            box.addItems({QStringLiteral("Realtime"), QStringLiteral("Frame Accurate")});
            box.resize(160, 30);
            box.setEnabled(enabled);
            image = picture(box);
            arrows << sub_control(box, QStyle::CC_ComboBox, QStyle::SC_ComboBoxArrow);
        } else {
            QSpinBox spin;
            spin.setRange(0, 100);
            // In the middle of the range, so that stepping is possible both ways and neither arrow
            // is drawn as blocked.
            spin.setValue(50);
            spin.resize(100, 30);
            spin.setEnabled(enabled);
            image = picture(spin);
            arrows << sub_control(spin, QStyle::CC_SpinBox, QStyle::SC_SpinBoxUp)
                   << sub_control(spin, QStyle::CC_SpinBox, QStyle::SC_SpinBoxDown);
        }
        for (const QRect& arrow : arrows) {
            QVERIFY(!arrow.isEmpty());
            // Samples the button's own background near its right edge at mid height, beside the
            // arrow, anew for each button. The arrow is then whatever stands out from it; disabled
            // arrows may be much fainter.
            face = image.pixel(arrow.right() - 2, arrow.center().y());
            QVERIFY2(pixels_apart(image, arrow, face, enabled ? 80 : 25) >= 6,
                     qPrintable(QStringLiteral("no arrow in %1,%2 %3x%4")
                                    .arg(arrow.x())
                                    .arg(arrow.y())
                                    .arg(arrow.width())
                                    .arg(arrow.height())));
        }
    }

    // A spin box at its maximum shows that it cannot step further up.
    void spin_arrow_at_the_end_of_the_range()
    {
        QSpinBox spin;
        // QSpinBox ends at 99 by default, so without this range setValue(100) would stop at 99.
        spin.setRange(0, 100);
        spin.resize(100, 30);
        spin.setValue(50);
        const QImage middle = picture(spin);
        spin.setValue(100);
        const QImage top = picture(spin);
        // The number in the box changes as well, from 50 to 100, so only the up button's rectangle
        // is compared.
        const QRect up = sub_control(spin, QStyle::CC_SpinBox, QStyle::SC_SpinBoxUp);
        QVERIFY(pixels_changed(middle, top, up) >= 4);
    }

    void scroll_bars_are_plain_grooves_with_a_handle_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("horizontal") << int(Qt::Horizontal);
        QTest::newRow("vertical") << int(Qt::Vertical);
    }

    void scroll_bars_are_plain_grooves_with_a_handle()
    {
        QFETCH(int, orientation);
        QScrollBar bar(static_cast<Qt::Orientation>(orientation));
        bar.setRange(0, 1000);
        bar.setPageStep(100);
        // At value 0 the handle sits at the start. Its share of the length is 100 of 1100, about
        // 36 px of 400 unless the style sets a larger minimum, so the half from 200 on shows bare
        // groove.
        bar.setValue(0);
        bar.resize(orientation == Qt::Horizontal ? QSize(400, 10) : QSize(10, 400));
        const QImage image = picture(bar);
        // Far from the handle (at the start) the groove is one colour, no checkerboard.
        const QRect far = orientation == Qt::Horizontal ? QRect(200, 0, 200, 10) : QRect(0, 200, 10, 200);
        const QRgb groove = image.pixel(far.center());
        QCOMPARE(pixels_apart(image, far.adjusted(0, 0, 0, 0), groove, 4), 0);
        QCOMPARE(groove, QRgb(0xFF1A1C20));
        // Starts 4 px in, past a rounded end. Of these 200 pixels 60 must stand out, which leaves
        // room for a handle thinner than the bar.
        const QRect handle = orientation == Qt::Horizontal ? QRect(4, 0, 20, 10) : QRect(0, 4, 10, 20);
        QVERIFY(pixels_apart(image, handle, groove, 20) >= 60);
    }

    void toolbar_overflow_shows_its_arrow()
    {
        QToolBar bar;
        bar.setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Twelve text buttons need far more than 300 px, which makes the tool bar add its
        // extension button.
        for (int i = 0; i < 12; ++i)
            bar.addAction(QStringLiteral("Command %1").arg(i));
        bar.resize(300, 45);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Qt's own object name for that button; the tool bar has no public accessor for it.
        auto* more = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more);
        // The layout may show the button only after further events, so this waits instead of
        // checking once.
        QTRY_VERIFY(more->isVisible());
        QVERIFY(more->width() >= 12);
        const QImage image = picture(*more);
        const QRgb face = image.pixel(1, image.height() / 2);
        QVERIFY2(pixels_apart(image, image.rect(), face, 80) >= 8, "the overflow button shows no arrow");
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestStyleSheet)
#include "test_style_sheet.moc"
