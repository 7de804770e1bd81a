/*
 * Drives the tool handling through a ToolFixture and checks that the canvas, the left rail, the
 * Tool page, the brush studio and the settings store agree after each action. Input enters as a
 * command, a widget change, an emitted request or a direct call. The tests then read the brush
 * engine or tool mode for the effect, the widgets for what the user sees, and the store for what
 * the next start would restore. Values may differ between those places on purpose: the engine
 * holds the clamped value, the store the one that was sent. Dialogs are replaced through the
 * prompt hooks, so no test waits for a user.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

#include "ui/panels/brush_design_preview.h"

#include "canvas/tools/fill_tool.h"
#include "canvas/tools/transform_tool.h"
#include "core/brush/presets.h"
#include "support/test_environment.h"
#include "tool_fixture.h"
#include "ui/controllers/creative_settings.h"

using namespace morvane;
using morvane::testing::ToolFixture;

namespace {

// The checked rail families other than Guides.
QStringList checked_families(const LeftTools& rail)
{
    // Comparing the result with a one-item list proves two things at once: that family is checked,
    // and no other is. Guides is left out because it can be checked beside another family; tests
    // look at its button separately.
    QStringList checked;
    for (const auto& [id, button] : rail.buttons)
        if (button->isChecked() && id != QLatin1String("Guides"))
            checked << id;
    return checked;
}

// A grain picture: dark fibres on white paper.
QString write_grain(const QString& name, int width = 64, int height = 48)
{
    // RGB32 has no alpha channel, so the alpha found in an imported copy must have been added by
    // the import. Rows 0, 5, 10 and so on are dark: the default height of 48 gives ten of them,
    // the last at 45. The file type follows the suffix in the name, which lets one caller ask for
    // a JPEG.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height; y += 5)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(30, 30, 30));
    const QString path = QDir(morvane::testing::sandbox_folder()).filePath(name);
    image.save(path);
    return path;
}

// Where the program's own copy of an imported grain is expected. The path is only computed,
// nothing is created, so it can be compared with the stored path or used to check that the file is
// gone.
QString grain_copy()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("brush_textures/custom_grain.png"));
}

} // namespace

// Slots run in declaration order, and a slot ending in _data supplies the rows for its namesake.
// Slots that touch widgets build their own ToolFixture, so widget and canvas state does not pass
// from one to the next. Files written under the application data folder can outlast a slot, so a
// test that depends on that folder has to prepare it. A failing QCOMPARE or QVERIFY returns from
// the slot at once, skipping the lines below it.
class TestToolHandling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The substring rule files every preset of the two named categories where the category says.
    void presets_are_filed_by_family()
    {
        // Counted so that the loop cannot pass by meeting no pencil at all; the total is compared
        // after it.
        int pencils = 0;
        for (const auto& [name, preset] : BRUSH_PRESETS) {
            const QString family = preset_family(name);
            if (preset.category == QLatin1String("Pencils")) {
                QCOMPARE(family, QStringLiteral("Pencil"));
                ++pencils;
            } else if (preset.category == QLatin1String("Blend")) {
                // The two erasers are skipped in the next branch because each has a family of its
                // own, checked by name after the loop. Whatever remains must fall to Brush.
                QCOMPARE(family, QStringLiteral("Blend"));
            } else if (name != QLatin1String("Hard Eraser") && name != QLatin1String("Soft Eraser")) {
                // The message carries the preset's name, since a failure inside the loop would not
                // otherwise tell which preset was misfiled.
                QVERIFY2(family == QLatin1String("Brush"), qPrintable(name));
            }
        }
        QCOMPARE(pencils, 8);
        QCOMPARE(preset_family(QStringLiteral("Soft Eraser")), QStringLiteral("Eraser Soft"));
        QCOMPARE(preset_family(QStringLiteral("Hard Eraser")), QStringLiteral("Eraser Hard"));
    }

    void families_choose_the_canvas_tool_data()
    {
        // Families that draw bring a preset of their own, while the others must leave the starting
        // Pencil Rough in place; the last column tells the two apart. QTest turns the plain
        // literals into QString, which matches the column types.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("preset");
        const QString pencil = QStringLiteral("Pencil Rough");
        QTest::newRow("Brush") << "Brush" << "draw" << "Ink Brush";
        QTest::newRow("Blend") << "Blend" << "draw" << "Soft Colour Blender";
        QTest::newRow("Eraser Soft") << "Eraser Soft" << "draw" << "Soft Eraser";
        QTest::newRow("Hand") << "Hand" << "move" << pencil;
        QTest::newRow("Eyedropper") << "Eyedropper" << "eyedropper" << pencil;
        QTest::newRow("Transform") << "Transform" << "transform" << pencil;
        QTest::newRow("Fill") << "Fill" << "fill" << pencil;
        QTest::newRow("Select") << "Select" << "select_rect" << pencil;
        QTest::newRow("Shape") << "Shape" << "shape" << pencil;
        QTest::newRow("Text on a raster layer") << "Text" << "text" << pencil;
        QTest::newRow("Gradient") << "Gradient" << "gradient" << pencil;
    }
    void families_choose_the_canvas_tool()
    {
        QFETCH(QString, family);
        QFETCH(QString, mode);
        QFETCH(QString, preset);
        ToolFixture f;
        // Pencil is the starting family and has no row in the table, so each row's click is a real
        // change and cannot pass on the initial state.
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Pencil")});
        // The rail's click goes through the command, as the key does.
        f.rail->buttons.at(family)->click();
        QCOMPARE(f.canvas->tool_mode(), mode);
        QCOMPARE(f.canvas->brush_preset(), preset);
        QCOMPARE(checked_families(*f.rail), QStringList{family});
        // Checked for all rows, but it matters for Text: the text tool is chosen on a raster
        // layer, and the editor must stay closed. The case with a text layer has its own test
        // below.
        QVERIFY(!f.canvas->text_editor());
    }

    void the_last_preset_of_each_family_comes_back()
    {
        ToolFixture f;
        // Applied by name, the preset is filed under its own family, Brush, and becomes what that
        // family recalls. Going to Pencil and back shows the recall: Charcoal Texture returns
        // instead of Ink Brush, the preset Brush gives when nothing was chosen before.
        f.tools->_set_preset(QStringLiteral("Charcoal Texture"));
        QCOMPARE(f.panel->preset_combo->currentText(), QStringLiteral("Charcoal Texture"));
        f.commands.run(QStringLiteral("select_family_pencil"));
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Pencil Rough"));
        f.commands.run(QStringLiteral("select_family_brush"));
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Charcoal Texture"));
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Brush")});

        // An unknown name changes nothing at all.
        const auto remembered = f.tools->last_preset;
        f.tools->_set_preset(QStringLiteral("No Such Brush"));
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Charcoal Texture"));
        // The whole map is compared with a copy taken before the call, so a stray entry under any
        // family would show, not just a change to Brush.
        QVERIFY(f.tools->last_preset == remembered);

        // The mixer's window opens every time its preset is applied, by name or by family.
        f.panel->preset_combo->setCurrentText(QStringLiteral("Colour Mixer"));
        QCOMPARE(f.tools->last_preset.at(QStringLiteral("Blend")), QStringLiteral("Colour Mixer"));
        f.commands.run(QStringLiteral("select_family_pencil"));
        f.commands.run(QStringLiteral("select_family_blend"));
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Colour Mixer"));
        // One opening comes from choosing the name in the combo, the second from returning to
        // Blend, which recalls Colour Mixer. Opening the window only when the preset is picked by
        // hand would give 1.
        QCOMPARE(f.mixer_shown, 2);
    }

    void selection_keys_set_the_combo_silently()
    {
        ToolFixture f;
        // The command sets the combo itself. If that change also sent selection_requested, the
        // mode would be requested a second time, so the spy has to stay at zero.
        QSignalSpy requests(f.panel, &PropertiesPanel::selection_requested);
        f.commands.run(QStringLiteral("activate_lasso_selection"));
        QCOMPARE(f.panel->selection_combo->currentText(), QStringLiteral("Lasso Select"));
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("select_lasso"));
        QCOMPARE(f.status, QStringLiteral("Lasso Select (L)"));
        QCOMPARE(requests.count(), 0);
        // Leaves the selection tool first, so that the next command has to bring the lasso back
        // from the combo and cannot pass on a mode that was still set.
        f.commands.run(QStringLiteral("select_family_pencil"));
        // V takes the combo's mode.
        f.commands.run(QStringLiteral("select_family_select"));
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("select_lasso"));
        f.commands.run(QStringLiteral("activate_rectangle_selection"));
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("select_rect"));
        QCOMPARE(f.status, QStringLiteral("Rectangle Select (Shift+L)"));
    }

    void guides_toggle_and_their_editor_ends_with_them()
    {
        ToolFixture f;
        QToolButton* guides = f.rail->buttons.at(QStringLiteral("Guides"));
        f.commands.run(QStringLiteral("select_family_guides"));
        QVERIFY(f.canvas->guides_enabled() && f.stored("perspectiveGuides").toBool());
        // Checked beside the family in use.
        QVERIFY(guides->isChecked());
        // Guides is an overlay switch and not a tool: turning it on must not uncheck Pencil.
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Pencil")});

        // Editing guides is a canvas mode that belongs to no family, so the rail shows Guides
        // alone and the helper's list is empty.
        f.commands.run(QStringLiteral("edit_guides"));
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("guide_edit"));
        QVERIFY(guides->isChecked() && checked_families(*f.rail).isEmpty());
        // The same command that turned guides on now turns them off while their editor is open.
        // The canvas cannot stay in guide_edit without guides, so it falls back to drawing and
        // Pencil is checked again.
        f.commands.run(QStringLiteral("select_family_guides"));
        QVERIFY(!f.canvas->guides_enabled() && !guides->isChecked());
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("draw"));
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Pencil")});
        QVERIFY(!f.stored("perspectiveGuides").toBool());
    }

    void text_family_opens_the_editor_on_a_text_layer()
    {
        ToolFixture f;
        // The text layer is what separates this from the Text row of the table above, where the
        // same mode is entered without an editor.
        QVERIFY(f.session->project().add_text_layer(QPointF(10, 10)));
        f.commands.run(QStringLiteral("select_family_text"));
        QCOMPARE(f.canvas->tool_mode(), QStringLiteral("text"));
        QVERIFY(f.canvas->text_editor());
    }

    void size_from_the_slider_and_exact_from_the_studio()
    {
        ToolFixture f;
        // A slider signals only when its value changes. Two neighbouring values guarantee at least
        // one signal wherever the slider stood before.
        f.panel->size_slider->setValue(512);
        f.panel->size_slider->setValue(513);
        QCOMPARE(f.panel->size_label->text(), QStringLiteral("4 px"));
        // An exact size must survive the slider's coarser steps. The slider moves to the nearby
        // position 504, but that move must not come back as a new size, or the canvas would lose
        // 3.7. The label shows the decimal here, whereas sizes from the slider read as whole
        // pixels, as in 4 px.
        f.tools->_set_brush_size_direct(3.7);
        QCOMPARE(f.canvas->brush_size(), 3.7);
        QCOMPARE(f.panel->size_slider->value(), 504);
        QCOMPARE(f.panel->size_label->text(), QStringLiteral("3.7 px"));
        // The size is not remembered.
        QVERIFY(f.settings.allKeys().filter(QStringLiteral("size"), Qt::CaseInsensitive).isEmpty());
    }

    // Each option group from the studio's side: the canvas takes it clamped, the store as sent,
    // the Tool page shows it.
    void options_are_routed_data()
    {
        // The group number picks the case in the test's switch, and the map lists what the store
        // must hold afterwards, under keys without their creative/ prefix. Several values lie
        // outside what the engine accepts, such as a minimum size of 100 or a taper length of 10,
        // so that stored and used values can be told apart.
        QTest::addColumn<int>("group");
        QTest::addColumn<QVariantMap>("stored");
        QTest::newRow("pressure") << 0
                                  << QVariantMap{{"pressureCurve", 1.5}, {"pressureSmoothing", 0.305}, {"tiltEnabled", false}};
        QTest::newRow("pressure dynamics")
            << 1 << QVariantMap{{"sizePressure", false}, {"opacityPressure", true}, {"minimumPressureSize", 100},
                                {"minimumPressureOpacity", 0}};
        QTest::newRow("taper") << 2
                               << QVariantMap{{"startTaper", false}, {"endTaper", true}, {"taperLength", 10},
                                              {"pressureSensitivity", 150}};
        QTest::newRow("opacity") << 3 << QVariantMap{{"brushOpacity", 40}};
        QTest::newRow("dynamics") << 4
                                  << QVariantMap{{"flow", 0.5}, {"spacing", 2.0}, {"streamline", 0.125},
                                                 {"scatter", 0.3}, {"rotation", 44.5}, {"followStrokeRotation", false}};
        QTest::newRow("fill") << 5
                              << QVariantMap{{"colorDropThreshold", 30}, {"colorDropGap", 3}, {"colorDropContiguous", false},
                                             {"colorDropReference", "current"}, {"colorDropExpand", 2}, {"colorDropFeather", 4}};
    }
    void options_are_routed()
    {
        // The map is a local copy for this row, which lets a case adjust its expectations before
        // the common loop at the end compares them with the store.
        QFETCH(int, group);
        QFETCH(QVariantMap, stored);
        ToolFixture f;
        ToolHandling& t = *f.tools;
        const BrushEngine& b = f.canvas->brush();
        PropertiesPanel& p = *f.panel;
        switch (group) {
        case 0:
            t._pressure_options_changed(1.5, 0.305, false);
            QCOMPARE(b.pressure_curve, 1.5);
            QCOMPARE(p.pressure_curve->value(), 1.5);
            QCOMPARE(p.pressure_smoothing->value(), 30); // 30.5 to even
            QVERIFY(!p.tilt_check->isChecked() && !b.tilt_enabled);
            break;
        case 1:
            t._pressure_dynamics_changed(false, true, 100, 0);
            // The request says 100, the engine stops at 0.95 and the page shows 95, while the row
            // still expects 100 in the store.
            QCOMPARE(b.minimum_size_ratio, 0.95);
            QCOMPARE(p.minimum_pressure_size->value(), 95);
            QVERIFY(!p.size_pressure_check->isChecked() && p.opacity_pressure_check->isChecked());
            break;
        case 2:
            t._stroke_taper_changed(false, true, 10, 150);
            // Clamped from below: 10 percent becomes a scale of 0.25 and the page shows 25. The
            // sensitivity of 150 is within range and passes unchanged.
            QCOMPARE(b.taper_length_scale, 0.25);
            QCOMPARE(p.taper_length->value(), 25);
            QCOMPARE(p.pressure_sensitivity->value(), 150);
            QVERIFY(!p.start_taper_check->isChecked());
            break;
        case 3:
            // Sent as the page's own signal instead of a direct call, so the connection is covered
            // as well. The page speaks in percent and the engine in fractions: 40 becomes 0.4.
            Q_EMIT p.brush_opacity_requested(40);
            QCOMPARE(b.brush_opacity, 0.4);
            break;
        case 4:
            t._brush_dynamics_changed(0.5, 2.0, 0.125, 0.3, 44.5, false);
            QCOMPARE(b.spacing_multiplier, 2.0);
            QCOMPARE(p.brush_flow->value(), 50);
            QCOMPARE(p.brush_spacing->value(), 200);
            // Halves go to the even neighbour: 0.125 is 12.5 percent and shows as 12, and a
            // rotation of 44.5 shows as 44. Rounding half up would give 13 and 45.
            QCOMPARE(p.brush_streamline->value(), 12);
            QCOMPARE(p.brush_scatter->value(), 30);
            QCOMPARE(p.brush_rotation_jitter->value(), 44);
            QVERIFY(!p.follow_stroke_rotation->isChecked());
            // The page's next request carries what the studio set, not older values.
            p.brush_scatter->setValue(31);
            QCOMPARE(b.flow, 0.5);
            QCOMPARE(b.scatter, 0.31);
            // The page sends its whole group from its widgets, which hold whole numbers. Moving
            // scatter to 31 therefore also rewrites rotation as 44 and streamline as 0.12,
            // replacing the finer 44.5 and 0.125. Flow and spacing come through the widgets
            // unchanged, so their expected values stay.
            stored[QStringLiteral("scatter")] = 0.31;
            stored[QStringLiteral("rotation")] = 44.0;
            stored[QStringLiteral("streamline")] = 0.12;
            break;
        case 5:
            // The arguments run threshold, gap, contiguous, reference, expand, feather. Gap,
            // expand and feather get different numbers, 3, 2 and 4, so swapping two of them would
            // fail the comparison with the store.
            Q_EMIT p.colordrop_options_requested(30, 3, false, QStringLiteral("current"), 2, 4);
            QCOMPARE(f.canvas->tool<FillTool>().options().reference_mode, QStringLiteral("current"));
            QCOMPARE(f.canvas->tool<FillTool>().options().feather, 4);
            break;
        }
        // Shared by all groups: every key in the row must be in the store with the expected value,
        // and the key is the message on failure.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            QVERIFY2(f.stored(it.key().toLatin1().constData()) == it.value(), qPrintable(it.key()));
    }

    // The studio's requests take the same road, and the studio then shows the canvas's values.
    void the_studio_follows_the_canvas()
    {
        ToolFixture f;
        FloatingBrushPanel& studio = *f.studio;
        QCOMPARE(studio.preset_combo->currentText(), QStringLiteral("Pencil Rough"));
        // The studio sends 10, the engine uses 0.25, and both panels are set to 25. Moving the
        // studio's own slider to 25 must not count as a new request, or the store would end with
        // 25 in place of the 10 that was sent.
        studio.taper_slider->setValue(10);
        QCOMPARE(f.canvas->brush().taper_length_scale, 0.25);
        QCOMPARE(f.stored("taperLength").toInt(), 10);
        QCOMPARE(f.panel->taper_length->value(), 25);
        QCOMPARE(studio.taper_slider->value(), 25);

        studio.scatter_slider->setValue(40);
        QCOMPARE(f.panel->brush_scatter->value(), 40);
        studio.size_jitter_slider->setValue(30);
        QCOMPARE(f.canvas->brush().size_jitter, 0.3);
        QCOMPARE(f.stored("sizeJitter").toDouble(), 0.3);
        studio.recolor_check->setChecked(true);
        QVERIFY(f.canvas->brush().stamp_recolor_enabled);
        QCOMPARE(f.status, QStringLiteral("Stamp recolour mode enabled"));

        // A preset chosen elsewhere has to move both studio combos, the category first in
        // importance because the preset is listed under it.
        f.commands.run(QStringLiteral("select_family_brush"));
        QCOMPARE(studio.category_combo->currentText(), QStringLiteral("Inking"));
        QCOMPARE(studio.preset_combo->currentText(), QStringLiteral("Ink Brush"));
        const int row = studio.preset_combo->findText(QStringLiteral("Tapered Ink"));
        studio.preset_combo->setCurrentIndex(row);
        // Setting the index from code does not emit activated, which QComboBox keeps for choices
        // made by the user. The test emits it to stand in for the click.
        Q_EMIT studio.preset_combo->activated(row);
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Tapered Ink"));
        QCOMPARE(f.panel->preset_combo->currentText(), QStringLiteral("Tapered Ink"));
        // A colour change starts at the canvas, not in a panel, and must still reach the studio's
        // preview.
        f.canvas->set_color(QColor(Qt::magenta));
        QCOMPARE(studio.preview->design().value(QStringLiteral("color")).value<QColor>(), QColor(Qt::magenta));
    }

    void advanced_dynamics_take_a_map_only()
    {
        ToolFixture f;
        // The argument is a QVariant, so a wrong type can arrive at run time. Text is ignored as a
        // whole: the engine keeps 0.0 and no key is written.
        f.tools->_brush_advanced_changed(QVariant(QStringLiteral("size_jitter=0.5")));
        QCOMPARE(f.canvas->brush().size_jitter, 0.0);
        QVERIFY(!f.stored("sizeJitter").isValid());
        f.tools->_brush_advanced_changed(
            QVariantMap{{QStringLiteral("size_jitter"), 0.5}, {QStringLiteral("texture_override"), QStringLiteral("chalk")}});
        QCOMPARE(f.canvas->brush().size_jitter, 0.5);
        QCOMPARE(f.canvas->brush().texture_override, QStringLiteral("chalk"));
        // Missing keys take their defaults.
        QCOMPARE(f.stored("tiltInfluence").toDouble(), 0.28);
        QCOMPARE(f.stored("textureScale").toDouble(), 1.0);
    }

    void a_fresh_store_restores_the_defaults()
    {
        ToolFixture f;
        const BrushEngine& b = f.canvas->brush();
        // An untouched engine gives the expected values, so this part follows if an engine default
        // changes. The widget values below are written out, and they must be updated by hand with
        // it.
        const BrushEngine fresh;
        QCOMPARE(b.pressure_smoothing, fresh.pressure_smoothing);
        QCOMPARE(b.streamline, fresh.streamline);
        QCOMPARE(b.taper_length_scale, fresh.taper_length_scale);
        QCOMPARE(b.pressure_sensitivity, fresh.pressure_sensitivity);
        QCOMPARE(b.tilt_influence, fresh.tilt_influence);
        QCOMPARE(f.panel->pressure_smoothing->value(), 12);
        QCOMPARE(f.panel->brush_streamline->value(), 55);
        QCOMPARE(f.panel->guide_mode_combo->currentText(), QStringLiteral("2 Point"));
        QCOMPARE(f.panel->colordrop_threshold_label->text(), QStringLiteral("18%"));
        // The restore writes nothing back.
        QVERIFY(f.settings.allKeys().isEmpty());
        // A guard on the number of keys: adding or removing a remembered option means changing
        // this count too.
        QCOMPARE(creative_keys().size(), std::size_t{38});
    }

    void stored_values_are_restored_clamped_on_use()
    {
        // The values cover different kinds of trouble: zeros that are valid and must not be taken
        // for missing, numbers out of range, a word the option does not know, and text where a
        // number belongs.
        ToolFixture f({{QStringLiteral("creative/minimumPressureSize"), 0},
                       {QStringLiteral("creative/streamline"), 0.0},
                       {QStringLiteral("creative/guideMode"), 7},
                       {QStringLiteral("creative/colorDropThreshold"), 250},
                       {QStringLiteral("creative/colorDropReference"), QStringLiteral("layers")},
                       {QStringLiteral("creative/taperLength"), 10},
                       {QStringLiteral("creative/flow"), QStringLiteral("not a number")}});
        const BrushEngine& b = f.canvas->brush();
        QCOMPARE(b.minimum_size_ratio, 0.0);
        QCOMPARE(f.panel->minimum_pressure_size->value(), 0);
        QCOMPARE(b.streamline, 0.0);
        // 7 is brought down to 3, the highest mode. The second fixture below tests the other end,
        // where 0 is raised to the 1 Point mode.
        QCOMPARE(f.panel->guide_mode_combo->currentText(), QStringLiteral("3 Point"));
        QCOMPARE(f.canvas->guide_settings().guide_mode, 3);
        QCOMPARE(f.panel->colordrop_threshold->value(), 100);
        QCOMPARE(f.panel->colordrop_threshold_label->text(), QStringLiteral("100%"));
        QCOMPARE(f.panel->colordrop_reference->currentIndex(), 0);
        // The unknown word falls back to the first combo entry, and the fill tool must get the
        // same answer, all, so that page and tool do not disagree.
        QCOMPARE(f.canvas->tool<FillTool>().options().reference_mode, QStringLiteral("all"));
        QCOMPARE(b.taper_length_scale, 0.25);
        QCOMPARE(f.panel->taper_length->value(), 25);
        // Clamping happens on use and is not written back: the engine works with 0.25 while the
        // store keeps 10.
        QCOMPARE(f.stored("taperLength").toInt(), 10);
        // Text that does not convert gives the default flow of 1.0. Reading it as zero would leave
        // a brush that lays down no paint.
        QCOMPARE(b.flow, 1.0);

        ToolFixture lowest({{QStringLiteral("creative/guideMode"), 0}});
        QCOMPARE(lowest.panel->guide_mode_combo->currentText(), QStringLiteral("1 Point"));
    }

    void the_remembered_grain_and_stamp_come_back()
    {
        const QString grain = write_grain(QStringLiteral("restored_grain.png"));
        {
            // A grain that loads: the user's own texture choice stays.
            ToolFixture f({{QStringLiteral("creative/customTexturePath"), grain},
                           {QStringLiteral("creative/textureOverride"), QStringLiteral("charcoal")},
                           {QStringLiteral("creative/customStampPath"), grain}});
            QVERIFY(!f.canvas->brush().custom_texture.isNull());
            QCOMPARE(f.canvas->brush().texture_override, QStringLiteral("charcoal"));
            QVERIFY(!f.canvas->brush().custom_stamp.isNull());
            // Restoring a stamp loads its picture without selecting the Custom Stamp preset.
            // Importing one does select it, as the stamp test below checks.
            QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Pencil Rough"));
        }
        {
            ToolFixture f({{QStringLiteral("creative/customTexturePath"), grain + QStringLiteral(".gone")},
                           {QStringLiteral("creative/textureOverride"), QStringLiteral("custom")}});
            // The override asks for a custom grain that cannot be loaded, so it is cleared in the
            // engine and in the store. Otherwise the next start would again ask for a texture that
            // is not there.
            QCOMPARE(f.canvas->brush().texture_override, QString());
            QCOMPARE(f.stored("textureOverride").toString(), QString());
        }
    }

    void a_grain_is_kept_as_a_normalised_copy_and_removed()
    {
        ToolFixture f;
        QStringList warnings;
        f.tools->prompts.warn = [&warnings](QWidget*, const QString& title, const QString&) { warnings << title; };
        QString answer = QDir(morvane::testing::sandbox_folder()).filePath(QStringLiteral("no_such.png"));
        // The hook captures the variable by reference, so assigning a new path later changes what
        // the next dialog returns. The variable has to outlive the commands that use it.
        f.tools->prompts.open_image = [&answer](QWidget*, const QString&, const QString&) { return answer; };

        f.commands.run(QStringLiteral("import_custom_texture"));
        QCOMPARE(warnings, QStringList{QStringLiteral("Custom Grain")});
        QVERIFY(!f.stored("customTexturePath").isValid());

        // At 900 x 600 the source exceeds the 512 limit on both sides, and JPEG carries no alpha.
        // The copy can meet the size and alpha checks below only if it was really converted.
        answer = write_grain(QStringLiteral("source_grain.jpg"), 900, 600);
        f.commands.run(QStringLiteral("import_custom_texture"));
        // Still the one warning from the failed import, so the successful one added none.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(f.stored("customTexturePath").toString(), grain_copy());
        QCOMPARE(f.stored("textureOverride").toString(), QStringLiteral("custom"));
        QCOMPARE(f.canvas->brush().custom_texture_path, grain_copy());
        const QImage copy(grain_copy());
        QVERIFY(copy.width() <= 512 && copy.height() <= 512 && copy.hasAlphaChannel());
        QCOMPARE(f.status, QStringLiteral("Custom brush grain loaded and applied to compatible pencil and brush presets"));
        QCOMPARE(f.studio->texture_combo->currentText(), QStringLiteral("Custom texture"));
        QCOMPARE(f.studio->grain_status->text(), QStringLiteral("Custom grain: custom_grain.png"));

        f.commands.run(QStringLiteral("clear_custom_texture"));
        QVERIFY(!QFile::exists(grain_copy()));
        // Removal deletes the program's copy alone; the picture the user picked must remain on
        // disk.
        QVERIFY(QFile::exists(answer));
        QVERIFY(!f.stored("customTexturePath").isValid());
        QCOMPARE(f.stored("textureOverride").toString(), QString());
        QVERIFY(f.canvas->brush().custom_texture.isNull());
        QCOMPARE(f.studio->texture_combo->currentText(), QStringLiteral("Preset texture"));
        QCOMPARE(f.studio->grain_status->text(), QStringLiteral("No custom grain texture loaded"));
    }

    void removing_no_grain_returns_a_chosen_texture_to_the_preset()
    {
        ToolFixture f;
        f.studio->texture_combo->setCurrentText(QStringLiteral("Charcoal"));
        QCOMPARE(f.canvas->brush().texture_override, QStringLiteral("charcoal"));
        // No grain was imported, yet the button still clears the chosen built-in texture, and the
        // empty override is stored so that the choice does not return at the next start.
        f.studio->remove_grain_button->click();
        QCOMPARE(f.canvas->brush().texture_override, QString());
        QCOMPARE(f.stored("textureOverride").toString(), QString());
        QCOMPARE(f.studio->texture_combo->currentText(), QStringLiteral("Preset texture"));
    }

    void a_grain_whose_copy_fails_stays_the_users()
    {
        ToolFixture f;
        QStringList warnings;
        f.tools->prompts.warn = [&warnings](QWidget*, const QString&, const QString& text) { warnings << text; };
        const QString source = write_grain(QStringLiteral("kept_grain.png"));
        f.tools->prompts.open_image = [&source](QWidget*, const QString&, const QString&) { return source; };
        // The storage folder cannot be made: a file stands where it would go.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // An earlier import may have left a real folder here, and a file cannot be created under
        // the name of an existing folder. The parent is then made, because opening a file for
        // writing does not create missing folders.
        QDir(QDir(base).filePath(QStringLiteral("brush_textures"))).removeRecursively();
        QDir().mkpath(base);
        QFile blocker(QDir(base).filePath(QStringLiteral("brush_textures")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        f.commands.run(QStringLiteral("import_custom_texture"));
        QCOMPARE(warnings, QStringList{QStringLiteral(
                               "The texture loaded for this session, but its normalized copy could not be saved.")});
        // Without a copy the store remembers the user's own file, and the grain stays usable in
        // this session.
        QCOMPARE(f.stored("customTexturePath").toString(), source);
        QVERIFY(!f.canvas->brush().custom_texture.isNull());
        f.commands.run(QStringLiteral("clear_custom_texture"));
        // The stored path now points at the user's picture, so clearing must not delete whatever
        // path is stored. This protects against removing a file the program did not write.
        QVERIFY(QFile::exists(source));
        // The blocking file goes again, so that a later import can create the folder.
        QVERIFY(QFile::remove(blocker.fileName()));
    }

    void a_stamp_is_remembered_by_its_source()
    {
        ToolFixture f;
        QStringList warnings;
        f.tools->prompts.warn = [&warnings](QWidget*, const QString& title, const QString&) { warnings << title; };
        QString answer;
        f.tools->prompts.open_image = [&answer](QWidget*, const QString&, const QString&) { return answer; };
        f.commands.run(QStringLiteral("import_custom_stamp"));
        // The answer is still a null string, as from a dialog that was cancelled: no warning
        // appears and nothing is stored. A path that cannot be loaded, tried next, does warn.
        QVERIFY(warnings.isEmpty() && !f.stored("customStampPath").isValid());

        answer = QStringLiteral("/no/such/stamp.png");
        f.commands.run(QStringLiteral("import_custom_stamp"));
        QCOMPARE(warnings, QStringList{QStringLiteral("Custom Stamp")});
        // A failed import must leave the brush as it was and not select a stamp preset with no
        // picture behind it.
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Pencil Rough"));

        answer = write_grain(QStringLiteral("stamp.png"));
        f.commands.run(QStringLiteral("import_custom_stamp"));
        // Unlike a grain, a stamp gets no normalised copy; the store holds the path the user
        // picked.
        QCOMPARE(f.stored("customStampPath").toString(), answer);
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Custom Stamp"));
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Brush")});
        // The stamp is not the Brush family's remembered preset.
        f.commands.run(QStringLiteral("select_family_pencil"));
        f.commands.run(QStringLiteral("select_family_brush"));
        QCOMPARE(f.canvas->brush_preset(), QStringLiteral("Ink Brush"));
    }

    void transform_modes_and_pivot_editing()
    {
        QCOMPARE(transform_operation(QStringLiteral("Scale X")), QStringLiteral("scale_x"));
        QCOMPARE(transform_operation(QStringLiteral("Rotate")), QStringLiteral("rotate"));
        // Shear is not a known mode and falls back to move.
        QCOMPARE(transform_operation(QStringLiteral("Shear")), QStringLiteral("move"));
        ToolFixture f;
        // Choosing a mode on the page also activates the Transform family, so the user does not
        // have to select the tool first.
        f.panel->transform_mode_combo->setCurrentText(QStringLiteral("Scale Y"));
        QCOMPARE(f.canvas->tool<TransformTool>().operation(), QStringLiteral("scale_y"));
        QCOMPARE(checked_families(*f.rail), QStringList{QStringLiteral("Transform")});

        // D without a selection: pivot editing stays off, and so does its button.
        f.commands.run(QStringLiteral("toggle_pivot_edit_mode"));
        QVERIFY(!f.canvas->tool<TransformTool>().pivot_edit_mode());
        QVERIFY(!f.panel->pivot_edit_button->isChecked());
        // The same refusal from the button's side: it was just checked, so the handler has to
        // uncheck it again to match the tool.
        f.panel->pivot_edit_button->setChecked(true);
        QVERIFY(!f.panel->pivot_edit_button->isChecked());
    }

    void selection_steps_report_only_what_happened()
    {
        ToolFixture f;
        // The prompt returns zeros, ones and the pivot it was given, so the button runs to the end
        // without a real dialog. The status must still not claim a transformation.
        f.view->transform_prompt = [](QPointF pivot, QWidget*) {
            return std::optional<SelectionTransformValues>({0, 0, 0, 1, 1, pivot.x(), pivot.y()});
        };
        f.panel->transform_button->click();
        QVERIFY(f.status != QLatin1String("Selection transformed"));

        // A quarter turn of the whole frame about its centre.
        {
            RasterProject& project = f.session->project();
            PixelEdit edit = project.begin_edit(project.scene().active_layer().id, project.scene().current_frame());
            QImage& image = edit.image();
            image.setPixelColor(0, 0, Qt::red);
            edit.add_dirty(QRect(0, 0, 1, 1));
        }
        // The braces above destroy the PixelEdit before this command runs. The red corner pixel
        // gives the turn something to move, so here the success message is expected.
        f.commands.run(QStringLiteral("rotate_selection_cw"));
        QCOMPARE(f.status, QStringLiteral("Selection rotated clockwise"));
    }

    void view_flip_and_reset()
    {
        ToolFixture f;
        f.commands.run(QStringLiteral("toggle_view_flip"));
        QVERIFY(f.canvas->view_flip_x);
        f.commands.run(QStringLiteral("toggle_view_flip"));
        QVERIFY(!f.canvas->view_flip_x);
        // The third toggle leaves the flip on, so the reset has flip, zoom and rotation to undo
        // and none of the checks below passes on an untouched value.
        f.commands.run(QStringLiteral("toggle_view_flip"));
        f.canvas->zoom = 3.0;
        f.canvas->view_rotation = 45.0;
        f.commands.run(QStringLiteral("reset_view"));
        QVERIFY(!f.canvas->view_flip_x);
        QCOMPARE(f.canvas->zoom, 1.0);
        QCOMPARE(f.canvas->view_rotation, 0.0);
    }
};

// The tests create widgets, which need a QApplication instead of the plainer application classes.
// As the Q_OBJECT class is defined in this .cpp, moc's output is included after it.
MORVANE_TEST_MAIN_WITH(QApplication, TestToolHandling)
#include "test_tool_handling.moc"
