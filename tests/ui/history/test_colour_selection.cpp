/*
 * Changes the drawing and secondary colours through the canvas, the panels, the commands and the
 * dialogs, and checks that the other places follow. A colour set on the canvas shows at once but
 * waits in _pending_history_color until a timer puts it into the project's history; rest fires
 * that timer by hand. init clears the colour left waiting by the window's start and resets the
 * modified flag and the notice count, so what a test sees comes from its own steps. The dialogs
 * are replaced by callbacks, except in one test that opens the colour studio itself.
 */
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "canvas/canvas_vocab.h"
#include "canvas/raster_canvas.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/colour_selection.h"
#include "ui/lifecycle/project_session.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/brush_design_preview.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

namespace {

// Its three channels all differ, so a swapped or lost channel would show in the comparisons.
const QColor BLUE(0x10, 0x40, 0xF0);

// Builds distinct opaque colours that differ in the blue byte, so the position can be read from
// the value: index 10 gives #FF00000A. Two hex digits hold indexes up to 255.
QStringList numbered_colours(int count)
{
    QStringList colours;
    for (int i = 0; i < count; ++i)
        colours << QStringLiteral("#FF0000%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    return colours;
}

} // namespace

// The two drawing colours through the window: every display follows the canvas, the history
// takes a colour once it rests, the palette, the secondary colour with its setting, swap,
// reset and the two colour dialogs.
class TestColourSelection : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window;
    RasterProject* project = nullptr;
    // Belongs to the window, like project, and has to be looked up again when the window is
    // replaced.
    ColourSelection* colours = nullptr;
    // Settings notices since init.
    int settings_notices = 0;

    // Stands in for the pause after a colour change, so no test has to wait for the real interval.
    void rest() { QMetaObject::invokeMethod(colours->_color_history_timer, "timeout"); }
    QStringList history() const { return project->scene().color_history; }
    // Returns the exact stored text, so comparisons with it depend on upper and lower case.
    QString stored_secondary() const { return window->settings.value(QStringLiteral("secondaryColor")).toString(); }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<MainWindow>();
        project = &window->project();
        colours = window->families.find<ColourSelection>();
        QVERIFY(colours);
        // The start shows the drawing colour, which would enter the history once it rests.
        QVERIFY(colours->_color_history_timer->isActive());
        QCOMPARE(colours->_pending_history_color, window->canvas->color());
        // Stopping the timer is not enough: the waiting colour has to be cleared too, or a later
        // rest could put the start colour into the history.
        colours->_color_history_timer->stop();
        colours->_pending_history_color = QColor();
        project->set_modified(false);
        settings_notices = 0;
        // The connection is tied to this window's session and ends with it, so init has to connect
        // again for each test.
        connect(window->session, &ProjectSession::changed, this, [this](const ProjectChange& change) {
            if (change.has(ProjectChange::Settings))
                ++settings_notices;
        });
    }
    void cleanup() { window.reset(); }

    void a_burst_of_colours_enters_the_history_once_it_rests()
    {
        // The last step is i = 999: red 999 % 256 = 231 (E7), green 3 * 40 = 120 (78), blue 90
        // (5A) and alpha 200 (C8), hence #C8E7785A below.
        for (int i = 0; i < 1000; ++i)
            window->canvas->set_color(QColor(i % 256, (i / 256) * 40, 90, 200));
        QVERIFY(history().isEmpty());
        QCOMPARE(colours->_color_history_timer->interval(), 420);
        QVERIFY(colours->_color_history_timer->isSingleShot());
        QVERIFY(colours->_color_history_timer->isActive());
        rest();
        // The last colour only, as upper-case #AARRGGBB; one notice, one grid rebuild.
        QCOMPARE(history(), QStringList{QStringLiteral("#C8E7785A")});
        QCOMPARE(window->floating_color_panel->history(), history());
        QCOMPARE(window->floating_color_panel->history_grid->count(), 1);
        QCOMPARE(settings_notices, 1);
        // The history is kept with the project but does not count as a change that needs saving.
        QVERIFY(!project->scene().modified);
    }

    void history_order_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("after");
        const QStringList ten = numbered_colours(10);
        // Picking the colour already in front must neither add a second entry nor change the
        // order.
        QTest::newRow("first stays first") << ten << ten[0] << ten;
        QStringList moved = ten;
        moved.move(9, 0);
        QTest::newRow("tenth moves to the front") << ten << ten[9] << moved;
        // The history holds 24 colours. The new one goes in front and mid(0, 23) keeps the 23
        // newest, so the last one, #FF000017, drops out.
        const QStringList full = numbered_colours(24);
        QTest::newRow("a 25th pushes the oldest out")
            << full << QStringLiteral("#FF123456") << (QStringList{QStringLiteral("#FF123456")} + full.mid(0, 23));
        // The lower-case entry moves back one place but keeps its spelling in the project; the
        // panel alone shows it in upper case.
        QTest::newRow("case does not count") << QStringList{QStringLiteral("#ff00aa00"), QStringLiteral("#FF0000AA")}
                                             << QStringLiteral("#FF0000AA")
                                             << QStringList{QStringLiteral("#FF0000AA"), QStringLiteral("#ff00aa00")};
        // The entries differ in alpha alone, 80 against FF, and both stay in the list.
        QTest::newRow("alpha makes another colour")
            << QStringList{QStringLiteral("#FF102030")} << QStringLiteral("#80102030")
            << QStringList{QStringLiteral("#80102030"), QStringLiteral("#FF102030")};
    }
    void history_order()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, picked);
        QFETCH(QStringList, after);
        // The starting list goes straight into the project, so the order under test comes from the
        // one colour picked afterwards.
        project->set_color_history(before);
        window->canvas->set_color(QColor::fromString(picked));
        rest();
        QCOMPARE(history(), after);
        // The panel shows every entry in upper case.
        QStringList shown;
        for (const QString& entry : after)
            shown << entry.toUpper();
        QCOMPARE(window->floating_color_panel->history(), shown);
    }

    void every_display_shows_the_drawing_colour()
    {
        colours->_set_secondary_color(QColor(0x20, 0x30, 0x40));
        const QColor colour(16, 32, 48, 64);
        window->canvas->set_color(colour);
        // An alpha of 64 out of 255 is 25%. The tool page shows it next to the colour, while the
        // buttons of the adjustments panel leave it out.
        QCOMPARE(window->properties->color_button->text(), QStringLiteral("#102030  25%"));
        QCOMPARE(window->properties->color_button->drag_color(), colour);
        QCOMPARE(window->colour_panel->primary_button->text(), QStringLiteral("Primary  #102030"));
        QCOMPARE(window->colour_panel->secondary_button->text(), QStringLiteral("Secondary  #203040"));
        QCOMPARE(window->floating_color_panel->primary(), colour);
        QCOMPARE(window->floating_color_panel->secondary(), QColor(0x20, 0x30, 0x40));
        // At 0 the mixer gives the drawing colour alone and at 100 the secondary one, so the ends
        // of the slider reveal which two colours it holds.
        window->color_mixer_panel->mix->setValue(0);
        QCOMPARE(window->color_mixer_panel->mixed_color(), colour);
        QCOMPARE(window->floating_brush_panel->preview->design().value(QStringLiteral("color")).value<QColor>(), colour);
        // An invalid colour is no colour to show or remember.
        colours->_pending_history_color = QColor();
        colours->_set_color_display(QColor());
        QVERIFY(!colours->_pending_history_color.isValid());
        QCOMPARE(window->floating_color_panel->primary(), colour);
    }

    void swap_and_reset()
    {
        window->canvas->set_color(BLUE);
        colours->_set_secondary_color(Qt::white);
        // Setting the secondary colour writes it to the settings at once, in lower case with the
        // alpha first.
        QCOMPARE(stored_secondary(), QStringLiteral("#ffffffff"));
        QVERIFY(window->commands.run(QStringLiteral("swap_colours")));
        QCOMPARE(window->canvas->color(), QColor(Qt::white));
        // The old drawing colour has to be kept before the canvas changes, or both colours would
        // end up white.
        QCOMPARE(colours->secondary_color, BLUE);
        QCOMPARE(stored_secondary(), QStringLiteral("#ff1040f0"));
        QCOMPARE(window->colour_panel->secondary_button->text(), QStringLiteral("Secondary  #1040F0"));
        QCOMPARE(window->floating_color_panel->secondary(), BLUE);
        window->color_mixer_panel->mix->setValue(100);
        QCOMPARE(window->color_mixer_panel->mixed_color(), BLUE);
        // The swap is a change of the drawing colour like any other.
        QCOMPARE(colours->_pending_history_color, QColor(Qt::white));

        // A second swap restores the first state, so the reset below starts from a drawing colour
        // that is not the default.
        QVERIFY(window->commands.run(QStringLiteral("swap_colours")));
        QCOMPARE(window->canvas->color(), BLUE);
        QCOMPARE(colours->secondary_color, QColor(Qt::white));

        QVERIFY(window->commands.run(QStringLiteral("default_colours")));
        QCOMPARE(window->canvas->color(), QColor(0x2F, 0x7F, 0xD3));
        QCOMPARE(colours->secondary_color, QColor(Qt::white));
        // The secondary colour was white before the reset too. The upper-case text, where a swap
        // writes lower case, is what shows that the reset stored it again.
        QCOMPARE(stored_secondary(), QStringLiteral("#FFFFFFFF"));
        QCOMPARE(window->floating_color_panel->primary(), QColor(0x2F, 0x7F, 0xD3));
    }

    void the_secondary_colour_dialog()
    {
        colours->_set_secondary_color(QColor(0x11, 0x22, 0x33));
        QColor offered;
        // Returning an invalid colour stands for a cancelled dialog, which must leave both the
        // colour and its setting as they were.
        colours->secondary_prompt = [&offered](QWidget*, const QColor& start) {
            offered = start;
            return QColor();
        };
        QVERIFY(window->commands.run(QStringLiteral("choose_secondary_color")));
        QCOMPARE(offered, QColor(0x11, 0x22, 0x33));
        QCOMPARE(colours->secondary_color, QColor(0x11, 0x22, 0x33));
        QCOMPARE(stored_secondary(), QStringLiteral("#ff112233"));

        // The second answer is half transparent, so the checks also cover alpha on its way to the
        // settings and back.
        colours->secondary_prompt = [](QWidget*, const QColor&) { return QColor(0xAB, 0xCD, 0xEF, 0x80); };
        window->colour_panel->secondary_button->click();
        QCOMPARE(colours->secondary_color, QColor(0xAB, 0xCD, 0xEF, 0x80));
        QCOMPARE(stored_secondary(), QStringLiteral("#80abcdef"));
        // The next window starts with it.
        window->settings.sync();
        window = std::make_unique<MainWindow>();
        // Looked up from the new window directly, because the colours pointer still refers to the
        // one just replaced.
        QCOMPARE(window->families.find<ColourSelection>()->secondary_color, QColor(0xAB, 0xCD, 0xEF, 0x80));
    }

    void the_colour_studio_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("eyedropper");
        QTest::addColumn<QColor>("drawing");
        // In each row the callback answers green, but that counts only when accepted is set;
        // otherwise the drawing colour has to go back to blue.
        QTest::newRow("accepted") << true << false << QColor(Qt::green);
        QTest::newRow("cancelled") << false << false << BLUE;
        // Leaving through the eyedropper is no acceptance: the previewed colour is dropped and the
        // tool changes.
        QTest::newRow("eyedropper") << false << true << BLUE;
    }
    void the_colour_studio()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, eyedropper);
        QFETCH(QColor, drawing);
        window->canvas->set_color(BLUE);
        QStringList previews;
        colours->studio_prompt = [&](QWidget*, const QColor& start, const std::function<void(const QColor&)>& preview) {
            previews << start.name();
            // Each colour tried shows at once.
            preview(Qt::red);
            // Read inside the callback, while the dialog would still be open, since the red
            // preview is gone once the command returns.
            previews << window->floating_color_panel->primary().name();
            return ColourSelection::StudioChoice{accepted, QColor(Qt::green), eyedropper};
        };
        window->colour_panel->primary_button->click();
        QCOMPARE(previews, (QStringList{BLUE.name(), QStringLiteral("#ff0000")}));
        QCOMPARE(window->canvas->color(), drawing);
        // The wheel showed red during the preview, so it has to return to the final colour
        // together with the canvas.
        QCOMPARE(window->floating_color_panel->primary(), drawing);
        // Compares both ways, so the accepted and cancelled rows also show that the tool is not
        // switched for them.
        QCOMPARE(window->canvas->tool_mode() == TOOL_EYEDROPPER, eyedropper);
    }

    // The real colour studio: a colour tried in it, then its Eyedropper button.
    void the_studio_eyedropper_hands_over_to_the_canvas()
    {
        window->canvas->set_color(BLUE);
        QColor previewed;
        // Queued before the command runs, because the command blocks in the modal dialog. The
        // dialog's own event loop then runs this step, which finds it as the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<ProfessionalColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->_set_color(Qt::red);
            // Has to be read before the button is clicked, as the click ends the dialog and the
            // canvas goes back to blue.
            previewed = window->canvas->color();
            dialog->eyedropper_button->click();
        });
        QVERIFY(window->commands.run(QStringLiteral("choose_color")));
        QCOMPARE(previewed, QColor(Qt::red));
        QCOMPARE(window->canvas->color(), BLUE);
        QCOMPARE(window->canvas->tool_mode(), TOOL_EYEDROPPER);
    }

    void the_palette_from_the_colour_wheel()
    {
        // Copies the settings, changes the palette and puts the whole set back, so the other
        // settings keep their values.
        project->replace_settings([this] {
            SceneSettings settings = project->scene().settings();
            settings.project_palette = {QStringLiteral("#FF112233"), QStringLiteral("#FF445566")};
            return settings;
        }());
        // The preparation above must not count, as the next check is about whether the same
        // palette marks the project as modified.
        project->set_modified(false);
        // Written otherwise, with a duplicate and a word that is no colour, it is the same list.
        colours->_project_palette_changed(
            {QStringLiteral("#112233"), QStringLiteral("not a colour"), QStringLiteral("#ff445566"),
             QStringLiteral("#FF112233")});
        QVERIFY(!project->scene().modified);

        QStringList many = numbered_colours(40);
        // A colour name is accepted too and is stored as #FFFF0000.
        many.prepend(QStringLiteral("red"));
        Q_EMIT window->floating_color_panel->project_palette_changed(many);
        QVERIFY(project->scene().modified);
        // The palette holds 32 colours: red and the first 31 numbered ones, up to #FF00001E. The
        // other nine of the 41 are dropped.
        QCOMPARE(project->scene().project_palette, (QStringList{QStringLiteral("#FFFF0000")} + many.mid(1, 31)));
    }

    void the_colour_panels_reach_the_canvas()
    {
        FloatingColorPanel& wheel = *window->floating_color_panel;
        // The panels' signals are emitted directly, which tests the connections to the canvas
        // without mouse input.
        Q_EMIT wheel.primary_changed(BLUE);
        QCOMPARE(window->canvas->color(), BLUE);
        QCOMPARE(window->properties->color_button->drag_color(), BLUE);
        Q_EMIT wheel.secondary_changed(QColor(Qt::yellow));
        QCOMPARE(colours->secondary_color, QColor(Qt::yellow));
        Q_EMIT wheel.swap_requested();
        QCOMPARE(window->canvas->color(), QColor(Qt::yellow));
        QCOMPARE(colours->secondary_color, BLUE);
        // A mixed colour becomes the drawing colour and leaves the secondary one blue, which the
        // last check in this test relies on.
        Q_EMIT window->color_mixer_panel->mixed_color_requested(QColor(Qt::cyan));
        QCOMPARE(window->canvas->color(), QColor(Qt::cyan));
        // The colour adjustments window's buttons run the commands.
        for (QPushButton* button : {window->colour_panel->primary_button, window->colour_panel->secondary_button,
                                    window->colour_panel->swap_button, window->colour_panel->defaults_button})
            QVERIFY(button->isEnabled());
        window->colour_panel->defaults_button->click();
        QCOMPARE(window->canvas->color(), QColor(0x2F, 0x7F, 0xD3));
        // The secondary colour was blue before the defaults, so getting white from this swap shows
        // that they reset it as well.
        window->colour_panel->swap_button->click();
        QCOMPARE(window->canvas->color(), QColor(Qt::white));
    }

    void a_replaced_project_drops_the_waiting_colour()
    {
        window->canvas->set_color(BLUE);
        QVERIFY(colours->_color_history_timer->isActive());
        auto next = std::make_unique<RasterProject>();
        // Gives the new project an entry of its own, so that its history can be told apart from
        // the old one.
        next->set_color_history({QStringLiteral("#FF000001")});
        window->session->replace(std::move(next));
        // history reads through this pointer, so it has to lead to the new project before the
        // checks.
        project = &window->project();
        // The refresh shows the drawing colour again, which enters the new project's history.
        QCOMPARE(window->floating_color_panel->history(), QStringList{QStringLiteral("#FF000001")});
        QVERIFY(colours->_color_history_timer->isActive());
        // Blue is still the canvas colour and is shown again by the refresh, so it goes in front
        // of the new project's own entry.
        rest();
        QCOMPARE(history(), (QStringList{QStringLiteral("#FF1040F0"), QStringLiteral("#FF000001")}));
    }
};

// The class needs its moc file included below, as it is declared in a source file, and its widgets
// need a QApplication.
MORVANE_TEST_MAIN_WITH(QApplication, TestColourSelection)
#include "test_colour_selection.moc"
