/*
 * Drives the properties panel on its own, with no canvas or project behind it, and checks it
 * through its controls and signals. RequestSpies listens to the signals the panel class declares,
 * so a test can state which request was sent and also that nothing else was. Changes go in through
 * the controls or the panel's setters and come out as recorded signal arguments. Tests build their
 * own panel first and the spies after it, since a spy records only what is emitted once it exists.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

#include "core/brush/presets.h"
#include "core/project/records.h"
#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/ghost_colors.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

namespace {

// One spy per request signal of the panel, by signal name.
class RequestSpies {
public:
    // Walks the meta object instead of a list of names, so a signal added to the panel gets its
    // spy without an edit here. Starting at methodOffset() leaves out the signals inherited from
    // the base classes.
    explicit RequestSpies(PropertiesPanel& panel)
    {
        const QMetaObject& meta = PropertiesPanel::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // QSignalSpy's string constructor takes a signature in the form the SIGNAL() macro
            // produces, which is the normalised signature with a "2" in front.
            const QByteArray signature = "2" + method.methodSignature();
            // The key is the bare name without arguments. Overloads would share one key, and
            // emplace() keeps the first spy for it.
            _spies.emplace(QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(&panel, signature.constData()));
        }
    }

    std::size_t signal_count() const { return _spies.size(); }

    // Sums over all the spies; a total of zero is how the tests assert that a step asked for
    // nothing.
    int total() const
    {
        int count = 0;
        for (const auto& [name, spy] : _spies)
            count += spy->count();
        return count;
    }

    // The names of the signals emitted since the last clear, with how often.
    std::map<QString, int> emitted() const
    {
        // Silent signals are left out, so comparing with a one-entry map proves both that the
        // request came and that no other signal fired.
        std::map<QString, int> result;
        for (const auto& [name, spy] : _spies)
            if (spy->count())
                result[name] = spy->count();
        return result;
    }

    // Arguments of the latest emission, or an empty list if the signal has not fired. An unknown
    // name makes at() throw, so a misspelt signal cannot pass for a silent one.
    QVariantList last(const QString& name) const { return _spies.at(name)->isEmpty() ? QVariantList() : _spies.at(name)->last(); }

    // Drops the records but keeps the connections, so the same spies go on listening.
    void clear()
    {
        for (auto& [name, spy] : _spies)
            spy->clear();
    }

private:
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied.
    std::map<QString, std::unique_ptr<QSignalSpy>> _spies;
};

QStringList rows_of(const QComboBox& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        rows << list.itemText(i);
    return rows;
}

} // namespace

class TestPropertiesPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builds_silently_with_its_defaults()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        // Counts distinct signal names, so adding a signal to the panel or removing one means
        // changing this number as well.
        QCOMPARE(spies.signal_count(), std::size_t(55));
        QCOMPARE(spies.total(), 0);

        QCOMPARE(panel.tabs->count(), 2);
        QCOMPARE(panel.tabs->tabText(0), QStringLiteral("Tool"));
        QCOMPARE(panel.tabs->tabText(1), QStringLiteral("Layers"));
        // The slider holds a position, not pixels: 513 stands for the 4.0 px shown beside it.
        QCOMPARE(panel.size_slider->value(), 513);
        QCOMPARE(panel.size_label->text(), QStringLiteral("4.0 px"));
        QCOMPARE(panel.colordrop_threshold->value(), 18);
        QCOMPARE(panel.colordrop_threshold_label->text(), QStringLiteral("18%"));
        QCOMPARE(panel.colordrop_reference->currentText(), QStringLiteral("All visible layers"));
        QVERIFY(panel.colordrop_contiguous->isChecked());
        QCOMPARE(panel.colordrop_expand->value(), 1);
        QCOMPARE(panel.pressure_curve->text(), QStringLiteral("1.00"));
        // Whole slider positions as the user sees them. Some requests carry them as fractions:
        // smoothing 12 is sent as 0.12 and streamline 55 as 0.55.
        const std::pair<QSlider*, int> sliders[] = {
            {panel.pressure_smoothing, 12},  {panel.minimum_pressure_size, 2}, {panel.minimum_pressure_opacity, 5},
            {panel.taper_length, 100},       {panel.pressure_sensitivity, 115}, {panel.brush_opacity, 100},
            {panel.brush_flow, 100},         {panel.brush_spacing, 100},       {panel.brush_streamline, 55},
            {panel.brush_scatter, 0},        {panel.brush_rotation_jitter, 0}, {panel.pre_opacity, 22},
            {panel.post_opacity, 18},        {panel.text_opacity, 100},
        };
        for (const auto& [slider, value] : sliders)
            QCOMPARE(slider->value(), value);
        QCOMPARE(panel.guide_mode_combo->currentText(), QStringLiteral("2 Point"));
        QCOMPARE(panel.pre_tint->currentText(), QStringLiteral("Red"));
        QCOMPARE(panel.post_tint->currentText(), QStringLiteral("Green"));
        // This property keeps the last confirmed colour of the list. The custom colour prompt
        // starts from it, and cancelling goes back to it.
        QCOMPARE(panel.pre_tint->property(LAST_GHOST_COLOR).toString(), QStringLiteral("#D94B50"));
        QCOMPARE(panel.post_tint->property(LAST_GHOST_COLOR).toString(), QStringLiteral("#3E9B72"));
        QCOMPARE(rows_of(*panel.pre_tint).last(), QStringLiteral("Custom\u2026"));
        // Disabled at the start because radial symmetry is off and no text layer has been handed
        // to the panel.
        QVERIFY(!panel.radial_copies_spin->isEnabled());
        QVERIFY(!panel.text_size->isEnabled());
        // The property stays unset until a fill colour is given; shape requests sent before that
        // carry white.
        QVERIFY(!panel.shape_fill_button->property("shapeColor").isValid());
        QCOMPARE(panel.text_letter->text(), QStringLiteral("0.00 px"));
    }

    void spins_keep_their_steps_and_ranges()
    {
        PropertiesPanel panel;
        // One step of 0.05 down from 0.40 reaches the lower bound 0.35, so the second step must
        // change nothing.
        panel.pressure_curve->setValue(0.4);
        panel.pressure_curve->stepBy(-1);
        QCOMPARE(panel.pressure_curve->value(), 0.35);
        panel.pressure_curve->stepBy(-1);
        QCOMPARE(panel.pressure_curve->value(), 0.35);
        // A value beyond the range is clamped, not refused: 9.0 becomes the upper bound 2.5.
        panel.pressure_curve->setValue(9.0);
        QCOMPARE(panel.pressure_curve->value(), 2.5);
        // The text controls are still disabled here, but stepBy() works on a disabled spin box:
        // 1.00 plus one step gives 1.05.
        panel.text_line->stepBy(1);
        QCOMPARE(panel.text_line->value(), 1.05);
    }

    void presets_are_grouped_by_category()
    {
        PropertiesPanel panel;
        QCOMPARE(panel.preset_combo->count(), int(brush_presets().size()));
        QCOMPARE(panel.preset_combo->maxVisibleItems(), 24);
        // `seen` holds each category whose group has begun. Rows in the order A, A, B, A would
        // fail at the fourth row, because A starts again after B.
        QStringList seen;
        QString previous;
        for (int i = 0; i < panel.preset_combo->count(); ++i) {
            // Each row carries its category as its tooltip, which lets the grouping be checked
            // without knowing how the list was built.
            const QString category = panel.preset_combo->itemData(i, Qt::ToolTipRole).toString();
            // The result is dereferenced unchecked, so the text of each row has to be the exact
            // name of a known preset.
            QCOMPARE(find_brush_preset(panel.preset_combo->itemText(i))->category, category);
            if (category != previous) {
                QVERIFY2(!seen.contains(category), qPrintable(category));
                seen << category;
                previous = category;
            }
        }
        // Presets the table lists after later categories move up to their own.
        const int wash = panel.preset_combo->findText(QStringLiteral("Background Water Wash"));
        // If the wash preset were renamed, findText() would give -1 and this would look at row 0.
        QCOMPARE(panel.preset_combo->itemText(wash + 1), QStringLiteral("Soft Background Brush"));
    }

    // Each row makes one change and lists the full arguments of the request it causes, so the
    // unchanged arguments also pin the panel's defaults. The change has to move the control off
    // its default, because Qt's change signals stay silent when the value is the same.
    void each_control_sends_its_group_data()
    {
        QTest::addColumn<std::function<void(PropertiesPanel&)>>("change");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QVariantList>("values");
        using F = std::function<void(PropertiesPanel&)>;
        // The F(...) wrapper is needed because the type streamed in must match the column's type,
        // and a bare lambda has a type of its own.
        QTest::newRow("threshold") << F([](PropertiesPanel& p) { p.colordrop_threshold->setValue(40); })
                                   << QStringLiteral("colordrop_options_requested")
                                   << QVariantList{40, 0, true, QStringLiteral("all"), 1, 0};
        // The request carries a short key, not the text of the row: the default row "All visible
        // layers" goes out as "all", and row 2 as "reference".
        QTest::newRow("reference") << F([](PropertiesPanel& p) { p.colordrop_reference->setCurrentIndex(2); })
                                   << QStringLiteral("colordrop_options_requested")
                                   << QVariantList{18, 0, true, QStringLiteral("reference"), 1, 0};
        // The spin's value goes out as it is, while the smoothing slider's 12 is divided by 100.
        QTest::newRow("curve") << F([](PropertiesPanel& p) { p.pressure_curve->setValue(1.5); })
                               << QStringLiteral("pressure_requested") << QVariantList{1.5, 0.12, true};
        QTest::newRow("tilt") << F([](PropertiesPanel& p) { p.tilt_check->setChecked(false); })
                              << QStringLiteral("pressure_requested") << QVariantList{1.0, 0.12, false};
        QTest::newRow("minimum opacity") << F([](PropertiesPanel& p) { p.minimum_pressure_opacity->setValue(30); })
                                         << QStringLiteral("pressure_dynamics_requested")
                                         << QVariantList{true, true, 2, 30};
        QTest::newRow("thin end") << F([](PropertiesPanel& p) { p.end_taper_check->setChecked(false); })
                                  << QStringLiteral("stroke_taper_requested") << QVariantList{true, false, 100, 115};
        // Brush opacity has a request of its own and stays a whole percentage, unlike the
        // fractions in brush_dynamics_requested.
        QTest::newRow("brush opacity") << F([](PropertiesPanel& p) { p.brush_opacity->setValue(40); })
                                       << QStringLiteral("brush_opacity_requested") << QVariantList{40};
        // Spacing 250 is sent as 2.5, beside the untouched streamline 55 as 0.55.
        QTest::newRow("spacing") << F([](PropertiesPanel& p) { p.brush_spacing->setValue(250); })
                                 << QStringLiteral("brush_dynamics_requested")
                                 << QVariantList{1.0, 2.5, 0.55, 0.0, 0.0, true};
        QTest::newRow("radial") << F([](PropertiesPanel& p) { p.radial_symmetry_check->setChecked(true); })
                                << QStringLiteral("symmetry_requested") << QVariantList{false, false, true, 6};
        // The first flag is the fill and the second the stroke; white fills in for the colour that
        // has not been set.
        QTest::newRow("stroke off, no fill colour yet")
            << F([](PropertiesPanel& p) { p.shape_stroke_check->setChecked(false); })
            << QStringLiteral("shape_options_requested") << QVariantList{false, false, QColor(QStringLiteral("#FFFFFF"))};
        // The request carries the number of points, not the row: row 2 sends 3, and the default "2
        // Point" sends 2.
        QTest::newRow("three point") << F([](PropertiesPanel& p) { p.guide_mode_combo->setCurrentIndex(2); })
                                     << QStringLiteral("guide_requested") << QVariantList{false, 3, false};
        QTest::newRow("rulers") << F([](PropertiesPanel& p) { p.rulers_enabled_check->click(); })
                                << QStringLiteral("guide_requested") << QVariantList{false, 2, true};
        // Choosing the style sends nothing by itself, so the two steps still add up to one
        // request.
        QTest::newRow("radial gradient") << F([](PropertiesPanel& p) {
            p.gradient_style_combo->setCurrentIndex(1);
            p.gradient_button->click();
        }) << QStringLiteral("gradient_requested") << QVariantList{QStringLiteral("Radial Gradient")};
        // One signal serves both flip directions, and false means vertical. Rotation works the
        // same way, with true for clockwise.
        QTest::newRow("flip vertical") << F([](PropertiesPanel& p) { p.flip_vertical_button->click(); })
                                       << QStringLiteral("flip_requested") << QVariantList{false};
        QTest::newRow("rotate cw") << F([](PropertiesPanel& p) { p.rotate_cw_button->click(); })
                                   << QStringLiteral("rotate_requested") << QVariantList{true};
        // The button is checkable, so the click turns it on and the request carries the new state.
        QTest::newRow("pivot edit") << F([](PropertiesPanel& p) { p.pivot_edit_button->click(); })
                                    << QStringLiteral("pivot_edit_requested") << QVariantList{true};
        // The tints travel as hex colours and not as the row names "Red" and "Green"; the ghost
        // style travels as its row text.
        QTest::newRow("onion mode") << F([](PropertiesPanel& p) { p.onion_mode->setCurrentIndex(1); })
                                    << QStringLiteral("onion_requested")
                                    << QVariantList{1, 1, 22, 18, QStringLiteral("#D94B50"), QStringLiteral("#3E9B72"),
                                                    QStringLiteral("Filled ghost"), true, true};
        QTest::newRow("next frames off") << F([](PropertiesPanel& p) { p.onion_next_enabled->setChecked(false); })
                                         << QStringLiteral("onion_requested")
                                         << QVariantList{1, 1, 22, 18, QStringLiteral("#D94B50"),
                                                         QStringLiteral("#3E9B72"), QStringLiteral("Line-only ghost"),
                                                         true, false};
        QTest::newRow("selection mode") << F([](PropertiesPanel& p) { p.selection_combo->setCurrentIndex(1); })
                                        << QStringLiteral("selection_requested") << QVariantList{QStringLiteral("Lasso Select")};
        QTest::newRow("transform mode") << F([](PropertiesPanel& p) { p.transform_mode_combo->setCurrentIndex(6); })
                                        << QStringLiteral("transform_mode_requested") << QVariantList{QStringLiteral("Rotate")};
        QTest::newRow("transparent") << F([](PropertiesPanel& p) { p.transparent_check->setChecked(true); })
                                     << QStringLiteral("transparent_requested") << QVariantList{true};
        // The slider position is sent unchanged, and turning it into pixels is left to the
        // receiver.
        QTest::newRow("size") << F([](PropertiesPanel& p) { p.size_slider->setValue(600); })
                              << QStringLiteral("size_requested") << QVariantList{600};
        // The combo is grouped by category, so its row 3 is the fourth preset of the first
        // category. That category needs at least four presets, or value(3) gives an empty string.
        QTest::newRow("preset") << F([](PropertiesPanel& p) { p.preset_combo->setCurrentIndex(3); })
                                << QStringLiteral("preset_requested")
                                << QVariantList{brush_categories().front().second.value(3)};
    }
    void each_control_sends_its_group()
    {
        QFETCH(std::function<void(PropertiesPanel&)>, change);
        QFETCH(QString, request);
        QFETCH(QVariantList, values);
        PropertiesPanel panel;
        RequestSpies spies(panel);
        change(panel);
        // Exactly one emission of exactly one signal: a control that fires twice, or also sets off
        // another group, fails here.
        QCOMPARE(spies.emitted(), (std::map<QString, int>{{request, 1}}));
        const QVariantList sent = spies.last(request);
        // Checked before the loop, which indexes both lists by the same position.
        QCOMPARE(sent.size(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // Fractions derived from slider positions are compared with a tolerance, and the
            // failure message gives the argument's index. An expected 0.0 matches only an exact
            // zero, because qFuzzyCompare() is relative.
            if (values[i].typeId() == QMetaType::Double)
                QVERIFY2(qFuzzyCompare(sent[i].toDouble(), values[i].toDouble()), qPrintable(QString::number(i)));
            else
                QCOMPARE(sent[i], values[i]);
        }
    }

    void radial_copies_follow_the_switch()
    {
        PropertiesPanel panel;
        panel.radial_symmetry_check->setChecked(true);
        QVERIFY(panel.radial_copies_spin->isEnabled());
        panel.radial_symmetry_check->setChecked(false);
        QVERIFY(!panel.radial_copies_spin->isEnabled());
        // Made only now, so the two switches above are not recorded.
        RequestSpies spies(panel);
        // setValue() works on the disabled spin too, and the new count goes out with the radial
        // flag still false.
        panel.radial_copies_spin->setValue(9);
        QCOMPARE(spies.last(QStringLiteral("symmetry_requested")), (QVariantList{false, false, false, 9}));
        // The style combo alone asks for nothing.
        spies.clear();
        panel.gradient_style_combo->setCurrentIndex(1);
        QCOMPARE(spies.total(), 0);
    }

    void ghost_lists_keep_one_custom_row()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        // Lower-case "#d94b50" has to match the preset "Red", so no custom row is added: five
        // presets and the asking row make six.
        panel.set_onion_colors(QStringLiteral("#d94b50"), QStringLiteral("#123456"));
        QCOMPARE(panel.pre_tint->currentText(), QStringLiteral("Red"));
        QCOMPARE(panel.pre_tint->count(), 6);
        // mid(5) skips the presets. The custom row sits before the asking row, which has to stay
        // last.
        QCOMPARE(rows_of(*panel.post_tint).mid(5),
                 (QStringList{QStringLiteral("Custom #123456"), QStringLiteral("Custom\u2026")}));
        QCOMPARE(panel.post_tint->currentText(), QStringLiteral("Custom #123456"));
        QCOMPARE(panel.post_tint->currentData().toString(), QStringLiteral("#123456"));
        QCOMPARE(panel.post_tint->property(LAST_GHOST_COLOR).toString(), QStringLiteral("#123456"));

        // Text that is no colour leaves its list as it was, and a second custom colour replaces
        // the first custom row instead of adding another.
        panel.set_onion_colors(QStringLiteral("not a colour"), QStringLiteral("#ABCDEF"));
        QCOMPARE(panel.pre_tint->currentText(), QStringLiteral("Red"));
        QCOMPARE(rows_of(*panel.post_tint).mid(5),
                 (QStringList{QStringLiteral("Custom #ABCDEF"), QStringLiteral("Custom\u2026")}));
        // A preset chosen later leaves the custom row in place.
        panel.set_onion_colors(QStringLiteral("#C94BA8"), QStringLiteral("#4A8FE7"));
        QCOMPARE(panel.post_tint->currentText(), QStringLiteral("Blue"));
        // Five presets, the kept custom row and the asking row.
        QCOMPARE(panel.post_tint->count(), 7);
        QCOMPARE(spies.total(), 0);
    }

    void choosing_custom_asks_and_cancelling_restores()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        QStringList titles;
        // Default-constructed and therefore invalid, which the panel takes as a cancelled prompt.
        // The lambda reads it by reference, so assigning it later changes the next answer.
        QColor answer;
        // Replaces the colour dialog, which would otherwise block the test, and notes the title
        // and start colour of each prompt.
        panel.color_prompt = [&](QWidget*, const QColor& start, const QString& title) {
            titles << title + QLatin1Char(' ') + start.name(QColor::HexRgb).toUpper();
            return answer;
        };
        const int custom = panel.pre_tint->count() - 1;
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the tests emit it by hand after setting the row.
        panel.pre_tint->setCurrentIndex(custom);

        // Cancelled: the last confirmed colour is current again.
        Q_EMIT panel.pre_tint->activated(custom);
        QCOMPARE(titles, QStringList{QStringLiteral("Previous ghost #D94B50")});
        QCOMPARE(panel.pre_tint->currentText(), QStringLiteral("Red"));
        // Cancelling sends a request too, with the restored colour.
        QCOMPARE(spies.last(QStringLiteral("onion_requested")).value(4).toString(), QStringLiteral("#D94B50"));

        answer = QColor(QStringLiteral("#102030"));
        panel.post_tint->setCurrentIndex(panel.post_tint->count() - 1);
        // The index is worked out before the panel reacts, so it still points at the asking row
        // even though a custom row is then inserted before it.
        Q_EMIT panel.post_tint->activated(panel.post_tint->count() - 1);
        QCOMPARE(titles.last(), QStringLiteral("Next ghost #3E9B72"));
        QCOMPARE(panel.post_tint->currentText(), QStringLiteral("Custom #102030"));
        QCOMPARE(spies.last(QStringLiteral("onion_requested")).value(5).toString(), QStringLiteral("#102030"));

        // Picking a preset row remembers it as the dialog's next start.
        panel.pre_tint->setCurrentIndex(2);
        Q_EMIT panel.pre_tint->activated(2);
        QCOMPARE(panel.pre_tint->property(LAST_GHOST_COLOR).toString(), QStringLiteral("#F28C45"));
        // Three activated() emissions and three requests: the cancelled one counts, and setting
        // the rows adds none.
        QCOMPARE(spies.emitted().at(QStringLiteral("onion_requested")), 3);
    }

    void setters_write_silently()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        panel.set_transparent(true);
        QVERIFY(panel.transparent_check->isChecked());
        panel.set_pivot_edit_checked(true);
        // The button's state changes without pivot_edit_requested being sent, as the zero total
        // further down confirms.
        QVERIFY(panel.pivot_edit_button->isChecked());
        // A blocked button stays blocked.
        panel.pivot_edit_button->blockSignals(true);
        panel.set_pivot_edit_checked(false);
        // The setter has to put back the blocked state it found; simply unblocking at its end
        // would fail here.
        QVERIFY(panel.pivot_edit_button->signalsBlocked());
        panel.pivot_edit_button->blockSignals(false);

        panel.set_color(QColor(255, 0, 0, 128));
        // Alpha 128 of 255 is 50.2 percent, shown as 50%. The colour name leaves the alpha out.
        QCOMPARE(panel.color_button->text(), QStringLiteral("#FF0000  50%"));
        QCOMPARE(panel.color_button->drag_color(), QColor(255, 0, 0, 128));
        // The text colour follows the background: dark on this red, white on the dark canvas
        // colour below.
        QCOMPARE(panel.color_button->styleSheet(), QStringLiteral("background:#ff0000;color:#111111;"));
        panel.set_canvas_color(QColor(QStringLiteral("#202428")));
        QCOMPARE(panel.canvas_color_button->text(), QStringLiteral("#202428"));
        QCOMPARE(panel.canvas_color_button->styleSheet(), QStringLiteral("background:#202428;color:#FFFFFF;"));
        QCOMPARE(spies.total(), 0);

        // The one setter that asks: the canvas gets the new fill colour.
        panel.set_shape_fill_color(QColor());
        QCOMPARE(spies.total(), 0);
        // Blocked so that ticking the box does not send its own shape request; the single one
        // counted below then comes from the setter.
        panel.shape_fill_check->blockSignals(true);
        panel.shape_fill_check->setChecked(true);
        panel.shape_fill_check->blockSignals(false);
        panel.set_shape_fill_color(QColor(QStringLiteral("#336699")));
        QCOMPARE(spies.emitted(), (std::map<QString, int>{{QStringLiteral("shape_options_requested"), 1}}));
        QCOMPARE(spies.last(QStringLiteral("shape_options_requested")),
                 (QVariantList{true, true, QColor(QStringLiteral("#336699"))}));
        QCOMPARE(panel.shape_fill_button->property("shapeColor").value<QColor>(), QColor(QStringLiteral("#336699")));
    }

    void text_section_follows_the_active_layer()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        Layer text;
        text.layer_type = QStringLiteral("text");
        text.text_data.font_size = 2000.0; // beyond the spin's range
        text.text_data.letter_spacing = 4.5;
        text.text_data.line_spacing = 1.5;
        text.text_data.opacity = 0.125;
        text.text_data.alignment = QStringLiteral("Center");
        panel.set_text_controls(&text);
        QVERIFY(panel.text_size->isEnabled() && panel.rasterize_text_button->isEnabled());
        // The spin clamps the layer's 2000 to its maximum of 1000.
        QCOMPARE(panel.text_size->value(), 1000.0);
        // The slider holds whole percents, so 0.125, which is 12.5 percent, becomes 12.
        QCOMPARE(panel.text_opacity->value(), 12);
        QCOMPARE(panel.text_alignment->currentText(), QStringLiteral("Center"));
        QCOMPARE(spies.total(), 0);

        text.text_data.alignment = QStringLiteral("Justified");
        panel.set_text_controls(&text);
        // An alignment the list does not have leaves the previous row current.
        QCOMPARE(panel.text_alignment->currentText(), QStringLiteral("Center"));

        // Changing one text control sends the whole style, gathered from the controls.
        panel.text_line->setValue(2.0);
        const QVariantMap style = spies.last(QStringLiteral("text_style_requested")).value(0).toMap();
        // keys() of a QVariantMap come sorted, so the expected names are in alphabetical order.
        QCOMPARE(style.keys(), (QStringList{QStringLiteral("alignment"), QStringLiteral("font_family"),
                                            QStringLiteral("font_size"), QStringLiteral("letter_spacing"),
                                            QStringLiteral("line_spacing"), QStringLiteral("opacity")}));
        QCOMPARE(style.value(QStringLiteral("line_spacing")).toDouble(), 2.0);
        // Taken from the slider's 12 and not from the layer's 0.125, so the rounding of the slider
        // reaches the request.
        QCOMPARE(style.value(QStringLiteral("opacity")).toDouble(), 0.12);
        QCOMPARE(style.value(QStringLiteral("alignment")).toString(), QStringLiteral("Center"));

        Layer raster;
        // A layer that is not a text layer disables the controls but leaves their values, so the
        // line spacing is still 2.0.
        panel.set_text_controls(&raster);
        QVERIFY(!panel.text_size->isEnabled() && !panel.edit_text_button->isEnabled());
        QCOMPARE(panel.text_line->value(), 2.0);
        // A null pointer is accepted and also leaves the text controls disabled.
        panel.set_text_controls(nullptr);
        QVERIFY(!panel.text_font->isEnabled());
    }

    void drawing_colour_button_asks_on_click_only()
    {
        PropertiesPanel panel;
        RequestSpies spies(panel);
        panel.color_button->click();
        panel.eyedropper_button->click();
        QCOMPARE(spies.emitted(), (std::map<QString, int>{{QStringLiteral("color_requested"), 1},
                                                          {QStringLiteral("eyedropper_requested"), 1}}));
    }
};

// Widgets need a full QApplication. The .moc include has to follow because the Q_OBJECT class is
// defined in a source file.
MORVANE_TEST_MAIN_WITH(QApplication, TestPropertiesPanel)
#include "test_properties_panel.moc"
