/*
 * Checks the picture a brush design paints and the studio panel that feeds that picture. The
 * picture tests paint into an image and compare pixels, so they need no window, while one test
 * shows the panel to count real paint events. The panel tests work in two directions: a whole
 * state pushed in has to reach the controls and the preview without any request going out, and a
 * moved control has to send its request with the right values. Each test builds its own panel or
 * preview, so the tests share no state and can run in any order.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>
#include <vector>

#include "support/test_environment.h"
#include "ui/panels/brush_design_preview.h"
#include "ui/panels/floating_brush_panel.h"

using namespace morvane;

namespace {

// Calls the painting code directly on an image, with the whole image as the target rectangle, so
// two designs can be compared pixel by pixel at a fixed size.
QImage paint(const BrushDesignPreview& preview, QSize size = QSize(430, 270))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Without the fill, pixels the design leaves alone could
    // differ between two equal pictures.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    preview.paint_design(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Ends the painting before the image is handed out, so no painter is still active on it.
    painter.end();
    return image;
}

// Every request signal of the studio, counted together.
struct RequestSpies {
    // The spies count from their construction on, so signals sent while the panel was being built
    // are left out. The list is kept by hand: a new request signal has to be added here, or
    // total() will not notice it.
    explicit RequestSpies(FloatingBrushPanel& panel)
    {
        using F = FloatingBrushPanel;
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::preset_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::size_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::brush_opacity_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::pressure_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::pressure_dynamics_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::stroke_taper_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::dynamics_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::advanced_dynamics_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::custom_stamp_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::stamp_recolor_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::custom_texture_requested));
        spies.emplace_back(std::make_unique<QSignalSpy>(&panel, &F::custom_texture_clear_requested));
    }
    qsizetype total() const
    {
        qsizetype count = 0;
        for (const auto& spy : spies)
            count += spy->count();
        return count;
    }
    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

} // namespace

class TestBrushStudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot first to fill the table, then runs the slot of the same name without
    // "_data" once per row.
    void dab_counts_follow_the_spacing_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<int>("dabs");
        QTest::newRow("widest") << 4.0 << 6;
        // The four rows agree with 24 / spacing held between 6 and 28: 24 / 0.25 = 96 is cut to
        // 28, 24 / 1 stays 24, 24 / 4 is 6, and 24 / 40 is raised to 6.
        QTest::newRow("closest is the most") << 0.25 << 28;
        QTest::newRow("normal") << 1.0 << 24;
        QTest::newRow("beyond the limit") << 40.0 << 6;
    }
    void dab_counts_follow_the_spacing()
    {
        QFETCH(double, spacing);
        QFETCH(int, dabs);
        QCOMPARE(BrushDesignPreview::dab_count(spacing), dabs);
    }

    void the_picture_is_repeatable_and_follows_the_design()
    {
        BrushDesignPreview preview;
        // The range is half open: 0 may occur, 1 may not.
        QVERIFY(BrushDesignPreview::hash01(0, 7) >= 0.0 && BrushDesignPreview::hash01(0, 7) < 1.0);
        const QImage first = paint(preview);
        // Painting twice has to give identical pixels, otherwise the comparisons with this first
        // picture below would mean nothing.
        QCOMPARE(paint(preview), first);

        // An invalid colour paints in the default one.
        preview.set_design({{QStringLiteral("color"), QColor()}});
        QCOMPARE(paint(preview), first);
        preview.set_design({{QStringLiteral("color"), QColor(Qt::red)}});
        QVERIFY(paint(preview) != first);

        // A grain over a smooth preset.
        BrushDesignPreview smooth;
        smooth.set_design({{QStringLiteral("preset"), QStringLiteral("Studio Ink")}});
        const QImage plain = paint(smooth);
        smooth.set_design({{QStringLiteral("texture"), QStringLiteral("paper")}});
        // Covers x 13 to 138 and y 35 to 152 of the 430 x 270 picture. Comparing this box alone
        // keeps a difference elsewhere from passing the check.
        const QRect tip_box(13, 35, 126, 118);
        QVERIFY(paint(smooth).copy(tip_box) != plain.copy(tip_box));

        // An unknown name paints like the default preset's row would not: a star stamp.
        BrushDesignPreview unknown;
        unknown.set_design({{QStringLiteral("preset"), QStringLiteral("Nobody's Brush")}});
        QVERIFY(paint(unknown).copy(tip_box) != first.copy(tip_box));
    }

    void set_state_shows_everything_and_asks_for_nothing()
    {
        FloatingBrushPanel panel;
        // Made after the panel and before set_state(), so the total covers exactly what the state
        // causes.
        RequestSpies spies(panel);
        BrushStudioState state;
        state.preset = QStringLiteral("Leaf Stamp");
        state.size = 12.5;
        state.flow = 0.5;
        state.spacing = 2.0;
        state.streamline = 0.125;
        state.rotation = 44.5;
        state.follow = false;
        state.size_jitter = 0.3;
        state.texture_override = QStringLiteral("no such texture");
        state.texture_rotation = 359.6;
        state.brush_opacity = 0.4;
        state.stamp_recolor = true;
        state.pressure_curve = 1.5;
        state.tilt_enabled = false;
        state.minimum_size = 0.02;
        state.taper_length = 0.25;
        state.color = QColor(Qt::green);
        panel.set_state(state);
        QCOMPARE(spies.total(), 0);
        QCOMPARE(panel.preset_combo->currentText(), QStringLiteral("Leaf Stamp"));
        QCOMPARE(panel.size_spin->value(), 12.5);
        QCOMPARE(panel.flow_slider->value(), 50);
        QCOMPARE(panel.spacing_slider->value(), 200);
        // 0.125 is 12.5 percent and shows as 12, and the rotation of 44.5 shows as 44. Rounding
        // halves up would give 13 and 45.
        QCOMPARE(panel.streamline_slider->value(), 12);
        QCOMPARE(panel.rotation_slider->value(), 44);
        QVERIFY(!panel.follow_check->isChecked() && panel.recolor_check->isChecked() && !panel.tilt_check->isChecked());
        // An override without a row of its own falls back to this entry.
        QCOMPARE(panel.texture_combo->currentText(), QStringLiteral("Preset texture"));
        // 359.6 rounds to 360, a full turn, and so shows as 0. Cutting off the fraction would show
        // 359.
        QCOMPARE(panel.texture_rotation_slider->value(), 0);
        QCOMPARE(panel.minimum_size_slider->value(), 2);
        QCOMPARE(panel.taper_slider->value(), 25);
        // The preview has to receive the same state as the controls, here read back from its
        // design map.
        QCOMPARE(panel.preview->design().value(QStringLiteral("color")).value<QColor>(), QColor(Qt::green));
        QCOMPARE(panel.preview->design().value(QStringLiteral("spacing")).toDouble(), 2.0);

        // A preset outside the table: the Pencils list, its selection kept.
        BrushStudioState unknown;
        unknown.preset = QStringLiteral("Nobody's Brush");
        panel.set_state(unknown);
        QCOMPARE(panel.category_combo->currentText(), QStringLiteral("Pencils"));
        QVERIFY(!panel.preset_combo->currentText().isEmpty());
        // The spies were not cleared in between, so this zero covers both states.
        QCOMPARE(spies.total(), 0);
    }

    void one_state_is_one_paint()
    {
        FloatingBrushPanel panel;
        panel.resize(430, 700);
        panel.show();
        // A widget that is not exposed gets no paint events, so the counts below would never move.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Works off paints still pending from showing the panel, so that they are not counted
        // against the state.
        QCoreApplication::processEvents();
        const int before = panel.preview->paint_count;
        BrushStudioState state;
        state.preset = QStringLiteral("Charcoal Texture");
        state.size = 30.0;
        state.texture_scale = 0.25;
        panel.set_state(state);
        // Repaints are delivered by the event loop, so the count has to be waited for. This check
        // passes as soon as one paint has arrived, which is why the events are processed and the
        // count compared once more below.
        QTRY_COMPARE(panel.preview->paint_count, before + 1);
        QCoreApplication::processEvents();
        QCOMPARE(panel.preview->paint_count, before + 1);
    }

    void the_diameter_controls_keep_in_step()
    {
        FloatingBrushPanel panel;
        QSignalSpy sizes(&panel, &FloatingBrushPanel::size_requested);
        // Goes to 514 first so that 513 is certainly a change and sends its own request.
        panel.size_slider->setValue(514);
        panel.size_slider->setValue(513);
        QCOMPARE(panel.size_spin->text(), QStringLiteral("3.998 px"));
        // The spin box text is rounded to three decimals, so the requested size may lie up to half
        // of the last digit away from it.
        QVERIFY(qAbs(sizes.last().at(0).toDouble() - 3.998) < 0.0005);
        panel.size_spin->setValue(3.7);
        // The size set in the spin box goes out exactly as entered, not as the size of the slider
        // position it is matched to.
        QCOMPARE(sizes.last().at(0).toDouble(), 3.7);
        QCOMPARE(panel.size_slider->value(), 504);
        // One request for each of the three changes. If the slider sent its own request when it
        // followed the spin box to 504, there would be four.
        QCOMPARE(sizes.count(), 3);
    }

    void a_category_shows_its_presets_and_the_choice_applies()
    {
        FloatingBrushPanel panel;
        QSignalSpy presets(&panel, &FloatingBrushPanel::preset_requested);
        QCOMPARE(panel.preset_combo->currentText(), QStringLiteral("Animation Pencil HB"));
        panel.category_combo->setCurrentText(QStringLiteral("Inking"));
        QCOMPARE(panel.preset_combo->currentText(), QStringLiteral("Studio Ink"));
        QCOMPARE(panel.preview->design().value(QStringLiteral("preset")).toString(), QStringLiteral("Studio Ink"));
        // Changing the category updates the list and the preview but does not yet apply a preset.
        QCOMPARE(presets.count(), 0);
        // The first preset shown can be taken as it is.
        Q_EMIT panel.preset_combo->activated(0);
        // QComboBox sends activated() for a user's choice, even of the row already current, and
        // not for changes made by code. The test therefore emits it by hand.
        QCOMPARE(presets.count(), 1);
        QCOMPARE(presets.last().at(0).toString(), QStringLiteral("Studio Ink"));
        const int ink = panel.preset_combo->findText(QStringLiteral("Ink Brush"));
        // A real choice changes the index and then sends activated(), so both steps are repeated
        // here.
        panel.preset_combo->setCurrentIndex(ink);
        Q_EMIT panel.preset_combo->activated(ink);
        QCOMPARE(presets.last().at(0).toString(), QStringLiteral("Ink Brush"));
    }

    void groups_carry_all_their_values()
    {
        FloatingBrushPanel panel;
        QSignalSpy taper(&panel, &FloatingBrushPanel::stroke_taper_requested);
        QSignalSpy advanced(&panel, &FloatingBrushPanel::advanced_dynamics_requested);
        QSignalSpy dynamics(&panel, &FloatingBrushPanel::dynamics_requested);
        panel.end_taper_check->setChecked(false);
        // Unticking one box sends the whole group, with the other three values as they stood.
        QCOMPARE(taper.last(), (QList<QVariant>{true, false, 100, 115}));
        panel.rotation_slider->setValue(90);
        QCOMPARE(dynamics.last(), (QList<QVariant>{1.0, 1.0, 0.55, 0.0, 90.0, true}));
        panel.texture_strength_slider->setValue(150);
        const QVariantMap values = advanced.last().at(0).toMap();
        QCOMPARE(values.size(), 8);
        // The slider works in percent, the request in fractions: 150 becomes 1.5. The tilt
        // influence was not touched and still travels along.
        QCOMPARE(values.value(QStringLiteral("texture_strength")).toDouble(), 1.5);
        QCOMPARE(values.value(QStringLiteral("tilt_influence")).toDouble(), 0.28);
        QCOMPARE(values.value(QStringLiteral("texture_override")).toString(), QString());

        // The grain's choice is not silent; a key without a row changes nothing.
        panel.set_texture_override(QStringLiteral("custom"));
        QCOMPARE(advanced.last().at(0).toMap().value(QStringLiteral("texture_override")).toString(),
                 QStringLiteral("custom"));
        // Taken after "custom" has been reported, so that any further signal comes from the key
        // without a row.
        const auto count = advanced.count();
        panel.set_texture_override(QStringLiteral("velvet"));
        QCOMPARE(advanced.count(), count);
        QCOMPARE(panel.texture_combo->currentText(), QStringLiteral("Custom texture"));
        // The unknown key must not have been added as a new row either.
        QCOMPARE(panel.texture_combo->count(), 19);
    }

    void grain_status_names_the_file()
    {
        FloatingBrushPanel panel;
        panel.set_custom_texture_status(QStringLiteral("/home/someone/grains/rough paper.png"));
        // The status keeps the file name after the last slash, spaces and extension included.
        QCOMPARE(panel.grain_status->text(), QStringLiteral("Custom grain: rough paper.png"));
        panel.set_custom_texture_status();
        QCOMPARE(panel.grain_status->text(), QStringLiteral("No custom grain texture loaded"));
    }
};

// The tests create widgets, which need a QApplication and not just a core application. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
MORVANE_TEST_MAIN_WITH(QApplication, TestBrushStudio)
#include "test_brush_studio.moc"
