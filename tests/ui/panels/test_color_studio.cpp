/*
 * Drives the colour dialog through its public controls and compares the colour, the lists and the
 * saved settings that result. A change made in the hex field, a slider, the wheel or a swatch must
 * reach the selected colour, send one signal and bring the other controls along. The recent and
 * palette lists are read from settings when a dialog is built and written back on OK, so tests
 * store their lists first and create the dialog afterwards. The settings are shared by the tests
 * and cleared before each run.
 */
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "core/common/settings.h"
#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/hsv_wheel.h"

using namespace morvane;

namespace {

// Settings keys. They have to match the ones the dialog reads, or the tests would prepare and
// clear entries it never looks at.
const QString RECENT = QStringLiteral("recentColors");
const QString PALETTE = QStringLiteral("paletteColors");

// Colours are compared as #AARRGGBB text because QColor's own comparison also looks at the colour
// model: an HSV red and an RGB red are unequal there, though both print as #FFFF0000.
QStringList hexes(const QList<QColor>& colors)
{
    QStringList result;
    for (const QColor& color : colors)
        result.append(color_hex(color));
    return result;
}

// Reads through a new settings object, apart from the one a test wrote with. A missing key gives
// an empty list.
QStringList stored(const QString& key)
{
    ApplicationSettings settings;
    return settings.value(key).toStringList();
}

// Deletes at once what was handed to deleteLater(). No event loop runs between the steps of a
// test, so replaced swatches would otherwise stay alive.
void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Returns the swatches in layout order. Spacers have no widget and other widgets fail the cast, so
// both are skipped and the size can differ from layout->count().
QList<ColorSwatch*> swatches_in(QLayout* layout)
{
    QList<ColorSwatch*> result;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* swatch = qobject_cast<ColorSwatch*>(layout->itemAt(i)->widget()))
            result.append(swatch);
    return result;
}

void type_hex(ProfessionalColorDialog& dialog, const QString& text)
{
    dialog.hex_edit->setText(text);
    // setText() does not send editingFinished, which Qt sends for Return or loss of focus, so it
    // is sent by hand to make the dialog read the text.
    Q_EMIT dialog.hex_edit->editingFinished();
}

} // namespace

class TestColorStudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so no list saved
    // by one run reaches the next.
    void init()
    {
        ApplicationSettings settings;
        settings.remove(RECENT);
        settings.remove(PALETTE);
    }

    void opens_on_defaults()
    {
        // An invalid colour is replaced by #2F7FD3, which then also heads the recent list.
        ProfessionalColorDialog dialog{QColor()};
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Color Studio"));
        QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(dialog.hex_edit->text(), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(dialog.recent_colors,
                 (QStringList{QStringLiteral("#FF2F7FD3"), QStringLiteral("#FF202020"), QStringLiteral("#FFFFFFFF")}));
        QCOMPARE(dialog.palette_colors.size(), 8);
        QCOMPARE(dialog.palette_colors.first(), QStringLiteral("#FF000000"));
        QCOMPARE(dialog.palette_colors.last(), QStringLiteral("#FF7655C6"));
        QCOMPARE(swatches_in(dialog.recent_row).size(), 3);
        QCOMPARE(dialog.palette_grid->count(), 8);
        // #2F7FD3: hue 210.6 degrees, saturation 0.777, value 0.827.
        QCOMPARE(dialog.hue_slider->value(), 210);
        // Saturation and value are percentages rounded to the nearest whole, 77.7 to 78 and 82.7
        // to 83, while the hue above is cut to whole degrees.
        QCOMPARE(dialog.saturation_slider->value(), 78);
        QCOMPARE(dialog.value_slider->value(), 83);
        QCOMPARE(dialog.alpha_slider->value(), 255);
    }

    void stored_lists_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("expected");
        // A single string is accepted as a list of one, and six digits are completed with full
        // alpha.
        QTest::newRow("one text") << QVariant(QStringLiteral("#123456")) << QStringList{QStringLiteral("#FF123456")};
        // Junk is dropped and names are resolved. "red" and "#FF0000" are the same colour once
        // normalised, so only the first stays; #80ff0000 differs in alpha and is kept.
        QTest::newRow("cleaned") << QVariant(QStringList{QStringLiteral("#80ff0000"), QStringLiteral("junk"),
                                                         QStringLiteral("red"), QStringLiteral("#FF0000")})
                                 << QStringList{QStringLiteral("#80FF0000"), QStringLiteral("#FFFF0000")};
        // A stored list is used as stored, even when nothing in it is a colour.
        QTest::newRow("nothing usable") << QVariant(QStringList{QStringLiteral("junk")}) << QStringList{};
        // An empty list that was stored is not the same as no list: the default eight colours must
        // not come back.
        QTest::newRow("empty") << QVariant(QStringList{}) << QStringList{};
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many.append(QColor(i, 0, 0).name());
        // The limit of 100 lies above the 40 entries, so the expected list holds them all. The
        // dialog keeps the 40 but shows 32.
        QTest::newRow("no limit on reading") << QVariant(many) << normalized_colors(QVariant(many).toList(), 100);
    }
    void stored_lists()
    {
        QFETCH(QVariant, value);
        QFETCH(QStringList, expected);
        {
            // The settings object is synced and destroyed before the dialog is built, so the
            // dialog finds the finished list.
            ApplicationSettings settings;
            settings.setValue(PALETTE, value);
            settings.sync();
        }
        ProfessionalColorDialog dialog{Qt::red};
        QCOMPARE(dialog.palette_colors, expected);
        // The grid stops at 32 swatches even when the list is longer.
        QCOMPARE(dialog.palette_grid->count(), std::min<int>(32, static_cast<int>(expected.size())));
    }

    void hex_field_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("alpha_slider");
        QTest::addColumn<int>("signals");
        // The dialog starts at #8000FF00. Text without alpha digits keeps the current alpha, 0x80
        // = 128.
        QTest::newRow("six digits take A") << QStringLiteral("ff0000") << QStringLiteral("#80FF0000") << 128 << 1;
        // Surrounding blanks are ignored and each digit is doubled, so abc becomes AABBCC.
        QTest::newRow("three digits") << QStringLiteral(" #abc ") << QStringLiteral("#80AABBCC") << 128 << 1;
        QTest::newRow("eight digits bring alpha") << QStringLiteral("40ff0000") << QStringLiteral("#40FF0000") << 64 << 1;
        // Text that gives no colour is replaced by the current one, and no signal is sent.
        QTest::newRow("unparsable") << QStringLiteral("zz") << QStringLiteral("#8000FF00") << 128 << 0;
        // "red" is a valid colour name, but with the # put in front it is read as hex digits and
        // fails.
        QTest::newRow("a name gets a #") << QStringLiteral("red") << QStringLiteral("#8000FF00") << 128 << 0;
        QTest::newRow("empty") << QString() << QStringLiteral("#8000FF00") << 128 << 0;
    }
    void hex_field()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, alpha_slider);
        QFETCH(int, signals);
        ProfessionalColorDialog dialog{QColor(0, 255, 0, 128)};
        QSignalSpy changed(&dialog, &ProfessionalColorDialog::color_changed);
        type_hex(dialog, typed);
        QCOMPARE(dialog.hex_edit->text(), shown);
        QCOMPARE(color_hex(dialog.selected_color()), shown);
        QCOMPARE(dialog.alpha_slider->value(), alpha_slider);
        // One signal for a good entry also shows that the sliders, when they are set to follow, do
        // not send changes of their own.
        QCOMPARE(changed.count(), signals);
    }

    // Each slider rule makes one change, and every control follows it.
    void sliders()
    {
        ProfessionalColorDialog dialog{QColor(255, 0, 0, 200)};
        QSignalSpy changed(&dialog, &ProfessionalColorDialog::color_changed);
        // Red turned to 120 degrees is pure green, hence 255 and 0 on the two sliders below. The
        // alpha of 200 is no part of the hue and must survive.
        dialog.hue_slider->setValue(120);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dialog.selected_color().hsvHue(), 120);
        QCOMPARE(dialog.selected_color().alpha(), 200);
        QCOMPARE(dialog.green_slider->value(), 255);
        QCOMPARE(dialog.red_slider->value(), 0);

        // Blue added to full green gives cyan, whose hue is 180. The C8 in front is the alpha,
        // 200.
        dialog.blue_slider->setValue(255);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#C800FFFF"));
        QCOMPARE(dialog.hue_slider->value(), 180);
        QCOMPARE(dialog.hex_edit->text(), QStringLiteral("#C800FFFF"));

        dialog.alpha_slider->setValue(10);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#0A00FFFF"));
        QCOMPARE(changed.last().at(0).value<QColor>(), dialog.selected_color());

        // The wheel gives hue, saturation and value; A keeps the alpha.
        dialog.wheel->resize(240, 240);
        // The point is the centre of the wheel just resized to 240 by 240. Cyan had a value of
        // 100, so the 50 read below can only come from this press.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(120, 120), QPointF(120, 120), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.wheel, &press);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(dialog.selected_color().alpha(), 10);
        QCOMPARE(dialog.value_slider->value(), 50);
    }

    void previous_colour_comes_back()
    {
        ProfessionalColorDialog dialog{QColor(0x11, 0x22, 0x33)};
        type_hex(dialog, QStringLiteral("#FFFFFFFF"));
        // Attached after the typing, so that it counts the click alone. The swatch still holds the
        // colour the dialog was opened with, not the white typed since.
        QSignalSpy changed(&dialog, &ProfessionalColorDialog::color_changed);
        dialog.previous_swatch->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#FF112233"));
    }

    void harmonies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QStringList>("expected");
        const QColor red(255, 0, 0);
        QTest::newRow("complementary") << QStringLiteral("Complementary") << red
                                       << QStringList{QStringLiteral("#FFFF0000"), QStringLiteral("#FF00FFFF")};
        // Neighbours lie 30 degrees to either side, and the lower one wraps round: 0 - 30 becomes
        // 330.
        QTest::newRow("analogous") << QStringLiteral("Analogous") << red
                                   << hexes({QColor::fromHsv(330, 255, 255), red, QColor::fromHsv(30, 255, 255)});
        QTest::newRow("triadic") << QStringLiteral("Triadic") << red
                                 << QStringList{QStringLiteral("#FFFF0000"), QStringLiteral("#FF00FF00"),
                                                QStringLiteral("#FF0000FF")};
        // The two partners lie 30 degrees either side of the opposite hue, 180. The alpha of 100
        // is carried to all three.
        QTest::newRow("split") << QStringLiteral("Split Complementary") << QColor(255, 0, 0, 100)
                               << hexes({QColor::fromHsv(0, 255, 255, 100), QColor::fromHsv(150, 255, 255, 100),
                                         QColor::fromHsv(210, 255, 255, 100)});
        // Hue and saturation stay while the value runs over four fixed steps, so the base colour
        // itself, with value 1, is not in the row.
        QTest::newRow("monochrome") << QStringLiteral("Monochrome") << red
                                    << hexes({QColor::fromHsvF(0, 1, 0.28), QColor::fromHsvF(0, 1, 0.5),
                                              QColor::fromHsvF(0, 1, 0.72), QColor::fromHsvF(0, 1, 0.94)});
        // Grey has no hue to turn, so the result is the same colour three times. The braces here
        // mean a count and a value, not two entries.
        QTest::newRow("grey stays grey") << QStringLiteral("Triadic") << QColor(90, 90, 90)
                                         << QStringList{3, QStringLiteral("#FF5A5A5A")};
    }
    void harmonies()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(QStringList, expected);
        QCOMPARE(hexes(harmony_colors(name, color)), expected);

        ProfessionalColorDialog dialog{color};
        dialog.harmony_combo->setCurrentText(name);
        flush_deletions();
        const QList<ColorSwatch*> row = swatches_in(dialog.harmony_row);
        QCOMPARE(row.size(), expected.size());
        // Choosing one rebuilds the row around it, from the swatch's own signal.
        row.last()->click();
        flush_deletions();
        QCOMPARE(color_hex(dialog.selected_color()), expected.last());
        QList<QColor> rebuilt;
        // The row is collected again because the rebuild replaced the swatches, and the pointers
        // in the earlier list must not be used after the flush. For triadic red the click picks
        // blue, and the new row starts from blue.
        for (const ColorSwatch* swatch : swatches_in(dialog.harmony_row))
            rebuilt.append(swatch->color);
        QCOMPARE(hexes(rebuilt), hexes(harmony_colors(name, dialog.selected_color())));
    }

    void palette_buttons()
    {
        QStringList many;
        for (int i = 0; i < 32; ++i)
            many.append(color_hex(QColor(i, 1, 2)));
        {
            ApplicationSettings settings;
            settings.setValue(PALETTE, many);
        }
        ProfessionalColorDialog dialog{QColor(5, 1, 2)};
        // The colour is already at index 5, so it moves to the front instead of being added twice:
        // entries 0 to 4 shift to 1 to 5 and the size stays 32.
        dialog.add_current_to_palette();
        QCOMPARE(dialog.palette_colors.size(), 32);
        QCOMPARE(dialog.palette_colors.first(), many[5]);
        QCOMPARE(dialog.palette_colors.mid(1, 5), many.mid(0, 5));

        // This colour is new to a full list, so it goes in front and the last entry, many[31],
        // falls out.
        type_hex(dialog, QStringLiteral("#FEDCBA"));
        dialog.add_current_to_palette();
        flush_deletions();
        QCOMPARE(dialog.palette_colors.size(), 32);
        QCOMPARE(dialog.palette_colors.first(), QStringLiteral("#FFFEDCBA"));
        QVERIFY(!dialog.palette_colors.contains(many[31]));
        QCOMPARE(dialog.palette_grid->count(), 32);

        // The field is set directly to leave one entry. The second removal meets an empty list and
        // must do nothing.
        dialog.palette_colors = {QStringLiteral("#FF000000")};
        dialog.remove_last_from_palette();
        dialog.remove_last_from_palette();
        QVERIFY(dialog.palette_colors.isEmpty());
        flush_deletions();
        QCOMPARE(dialog.palette_grid->count(), 0);
    }

    void lists_are_written_only_on_ok()
    {
        QStringList recent;
        for (int i = 0; i < 12; ++i)
            recent.append(color_hex(QColor(0, i, 0)));
        {
            ApplicationSettings settings;
            settings.setValue(RECENT, recent);
        }

        // Cancel and the Eyedropper write nothing, palette edits included.
        for (const bool eyedropper : {false, true}) {
            ProfessionalColorDialog dialog{QColor(9, 9, 9)};
            dialog.add_current_to_palette();
            // The Eyedropper also closes the dialog as rejected. Only eyedropper_selected lets a
            // caller tell it from Cancel.
            if (eyedropper)
                dialog.eyedropper_button->click();
            else
                dialog.reject();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(dialog.eyedropper_selected, eyedropper);
            // init() removed the key, so its mere presence would show that the palette edit above
            // had been saved.
            QVERIFY(!ApplicationSettings().contains(PALETTE));
            QCOMPARE(stored(RECENT), recent);
        }

        // The fifth entry moves to the front; a thirteenth is never saved.
        {
            ProfessionalColorDialog dialog{QColor(0, 4, 0)};
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QStringList expected = recent;
        expected.move(4, 0);
        QCOMPARE(stored(RECENT), expected);
        // OK saves the palette even when it was not edited, here the eight defaults.
        QCOMPARE(stored(PALETTE).size(), 8);
        {
            ProfessionalColorDialog dialog{QColor(1, 2, 3, 4)};
            dialog.accept();
        }
        // The colour is not among the twelve saved, so it goes first and the oldest is dropped.
        // The list carries on from the order the previous OK left.
        expected.prepend(QStringLiteral("#04010203"));
        expected.removeLast();
        QCOMPARE(stored(RECENT), expected);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestColorStudio)
#include "test_color_studio.moc"
