/*
 * Connects ToolPanelRequests to a real tool rail, properties panel, canvas, command registry and
 * project session, and checks where each request ends up. Panel changes go to the canvas, the
 * project's scene or a registered command, depending on what they concern. The tests act on the
 * controls or emit the panel's signals, then read the result at the far end. Fixture does the
 * wiring in a fixed order, with command handlers registered before the family attaches, because
 * buttons are disabled when their command has no handler.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

namespace {

// The family over its own window, rail, panel and canvas; `registered` are the commands that have
// a handler (each counts its runs) before the family takes its entries.
struct Fixture {
    explicit Fixture(const QStringList& registered = {})
    {
        // The window is the parent of the rail, the panel and the canvas and deletes them with
        // itself, so the fixture keeps plain pointers.
        rail = new LeftTools(&window);
        panel = new PropertiesPanel(&window);
        canvas = new RasterCanvas(session->project(), &window);
        // `id` is captured by value because the handler runs long after the loop's reference is
        // gone.
        for (const QString& id : registered)
            commands.add(id, [this, id] { ++runs[id]; });
        family = new ToolPanelRequests({window, settings, commands, [](const QString&) { }}, *session, *rail, *panel,
                                       *canvas);
        // Attached without any menus; these tests reach the commands through the buttons and the
        // panel's signals.
        family->attach(BuiltMenus{});
    }

    // The project outlives the canvas, which goes with the window.
    std::unique_ptr<ProjectSession> session =
        std::make_unique<ProjectSession>(std::make_unique<RasterProject>(320, 200));
    QMainWindow window;
    ApplicationSettings settings;
    CommandRegistry commands;
    // Runs by command id. A command that never ran has no entry, so comparing the whole map also
    // shows that nothing else ran.
    std::map<QString, int> runs;
    LeftTools* rail = nullptr;
    PropertiesPanel* panel = nullptr;
    RasterCanvas* canvas = nullptr;
    ToolPanelRequests* family = nullptr;
};

} // namespace

class TestToolPanelRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void size_labels_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("smallest") << 0.05 << QStringLiteral("0.05 px");
        QTest::newRow("three decimals below 1") << 0.1236 << QStringLiteral("0.124 px");
        // 2.125 is exact in binary and so a true tie between 2.12 and 2.13; rounding half up would
        // give 2.13.
        QTest::newRow("an exact half goes to even") << 2.125 << QStringLiteral("2.12 px");
        // Two decimals give 4.00, and the zeros go together with the decimal point.
        QTest::newRow("rounds up to a whole") << 3.9978 << QStringLiteral("4 px");
        QTest::newRow("one decimal from 10") << 12.34 << QStringLiteral("12.3 px");
        QTest::newRow("trailing zero of two decimals") << 2.5 << QStringLiteral("2.5 px");
        QTest::newRow("largest") << 256.0 << QStringLiteral("256 px");
    }
    void size_labels()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        QCOMPARE(brush_size_text(size), text);
    }

    void option_groups_reach_the_canvas()
    {
        Fixture f;
        PropertiesPanel& p = *f.panel;
        p.pre_spin->setValue(3);
        p.post_opacity->setValue(50);
        QCOMPARE(f.canvas->onion_pre(), 3);
        // The panel's percentage reaches the canvas as a fraction: 50 becomes 0.5.
        QCOMPARE(f.canvas->onion_post_opacity(), 0.5);
        // The tint arrives although only a count and an opacity changed, because the onion request
        // carries the whole group.
        QCOMPARE(f.canvas->onion_pre_tint(), QStringLiteral("#D94B50"));
        p.selection_operation_combo->setCurrentText(QStringLiteral("Intersect"));
        // The canvas takes the operation in lower case, not as the row's text.
        QCOMPARE(f.canvas->selection_operation(), QStringLiteral("intersect"));
    }

    // Tints are stored as upper-case "#RRGGBB", whatever form they came in.
    void onion_tints_are_normalised_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("stored_before");
        QTest::addColumn<QString>("stored_after");
        QTest::newRow("lower case") << "#c94ba8" << "#3E9B72" << "#C94BA8" << "#3E9B72";
        // Qt reads eight hex digits as #AARRGGBB, so the leading 80 is the alpha and the rest is
        // the colour.
        QTest::newRow("alpha dropped") << "#80C94BA8" << "#3e9b72" << "#C94BA8" << "#3E9B72";
        // Neither text parses as a colour, so both stored tints stay at their defaults.
        QTest::newRow("not colours") << "pink-ish" << "" << "#D94B50" << "#3E9B72";
    }
    void onion_tints_are_normalised()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, stored_before);
        QFETCH(QString, stored_after);
        Fixture f;
        // Emitted directly, which lets the test send spellings that the panel's own lists need not
        // produce.
        Q_EMIT f.panel->onion_requested(1, 1, 22, 18, before, after, QStringLiteral("Outline"), true, true);
        QCOMPARE(f.session->project().scene().onion_pre_color, stored_before);
        QCOMPARE(f.session->project().scene().onion_post_color, stored_after);
        QCOMPARE(f.canvas->onion_pre_tint(), stored_before);
        QCOMPARE(f.canvas->onion_pre_opacity(), 0.22);
    }

    void onion_tints_and_transparency_belong_to_the_project()
    {
        Fixture f;
        RasterProject& project = f.session->project();
        // Cleared first, so that a modified flag seen afterwards can only come from the change
        // being tested.
        project.set_modified(false);
        // A count is no tint: the project stays as saved.
        f.panel->pre_spin->setValue(2);
        QVERIFY(!project.scene().modified);

        // Setting the row does not emit activated(), so the user's choice is completed by hand.
        f.panel->post_tint->setCurrentIndex(1);
        Q_EMIT f.panel->post_tint->activated(1);
        QCOMPARE(project.scene().onion_post_color, QStringLiteral("#4A8FE7"));
        QCOMPARE(f.canvas->onion_post_tint(), QStringLiteral("#4A8FE7"));
        QCOMPARE(project.scene().onion_pre_color, QStringLiteral("#D94B50"));

        f.panel->transparent_check->setChecked(true);
        QVERIFY(project.scene().transparent_background);
        // Transparency is stored beside the background colour and does not overwrite it.
        QCOMPARE(project.scene().background_color.toUpper(), QStringLiteral("#FFFFFF"));
    }

    void a_replaced_project_brings_its_ghost_tints()
    {
        Fixture f;
        f.panel->pre_spin->setValue(3);
        auto opened = std::make_unique<RasterProject>(320, 200);
        SceneSettings settings = opened->scene().settings();
        settings.onion_pre_color = QStringLiteral("#C94BA8");
        settings.onion_post_color = QStringLiteral("#4A8FE7");
        opened->replace_settings(settings);
        // Giving the project its settings must not count as an edit, since the last check expects
        // opening it to leave it unmodified.
        opened->set_modified(false);
        // As the window hands the canvas the project it opened.
        f.session->on_replaced(f.canvas, [&f] { f.canvas->set_project(f.session->project()); });
        // The session takes ownership, and `opened` is empty from here on.
        f.session->replace(std::move(opened));
        QCOMPARE(f.canvas->onion_pre_tint(), QStringLiteral("#C94BA8"));
        QCOMPARE(f.canvas->onion_post_tint(), QStringLiteral("#4A8FE7"));
        // The frame count set before the replacement survives, while the tints come from the
        // opened project.
        QCOMPARE(f.canvas->onion_pre(), 3);
        QVERIFY(!f.session->project().scene().modified);
    }

    // Its later changes come through the colour selection.
    void the_tool_page_starts_with_the_drawing_colour()
    {
        Fixture f;
        QCOMPARE(f.panel->color_button->text(), QStringLiteral("#2F7FD3  100%"));
    }

    void buttons_run_their_commands_or_wait_disabled()
    {
        Fixture f({QStringLiteral("flip_selection_vertical"), QStringLiteral("rotate_selection_cw"),
                   QStringLiteral("gradient_tool_radial"), QStringLiteral("select_family_eraser_soft"),
                   QStringLiteral("move_layer_down")});
        PropertiesPanel& p = *f.panel;
        p.flip_vertical_button->click();
        p.rotate_cw_button->click();
        // The row decides which command the button runs: row 1 leads to gradient_tool_radial.
        p.gradient_style_combo->setCurrentIndex(1);
        p.gradient_button->click();
        // A negative step means down. The signal is emitted directly, without a layer button.
        Q_EMIT p.move_layer_requested(-1);
        QCOMPARE(f.runs, (std::map<QString, int>{{QStringLiteral("flip_selection_vertical"), 1},
                                                  {QStringLiteral("rotate_selection_cw"), 1},
                                                  {QStringLiteral("gradient_tool_radial"), 1},
                                                  {QStringLiteral("move_layer_down"), 1}}));
        // Of each pair only one command was registered, so the other button has to be disabled.
        QVERIFY(p.flip_vertical_button->isEnabled() && !p.flip_horizontal_button->isEnabled());
        QVERIFY(p.rotate_cw_button->isEnabled() && !p.rotate_ccw_button->isEnabled());
        // Either style's command keeps the gradient button.
        QVERIFY(p.gradient_button->isEnabled());
        QVERIFY(!p.crop_selection_button->isEnabled() && !p.canvas_color_button->isEnabled());
        // The drawing colour is dragged even while no dialog takes its click.
        QVERIFY(p.color_button->isEnabled());

        // The rail follows the same rule: a tool button is enabled only if the command that
        // family_command() names for it has a handler.
        QVERIFY(f.rail->buttons.at(QStringLiteral("Eraser Soft"))->isEnabled());
        QVERIFY(!f.rail->buttons.at(QStringLiteral("Pencil"))->isEnabled());
        QCOMPARE(family_command(QStringLiteral("Eraser Soft")), QStringLiteral("select_family_eraser_soft"));
        f.rail->buttons.at(QStringLiteral("Eraser Soft"))->click();
        QCOMPARE(f.runs[QStringLiteral("select_family_eraser_soft")], 1);
    }

    void a_family_nothing_takes_leaves_the_rail_as_it_was()
    {
        // No commands are registered, so nothing can take the family that the click asks for.
        Fixture f;
        LeftTools& rail = *f.rail;
        rail.set_family(QStringLiteral("Pencil"));
        QToolButton* guides = rail.buttons.at(QStringLiteral("Guides"));
        // The family has disabled this button, and click() does nothing on a disabled button.
        guides->setEnabled(true);
        // A checkable button checks itself on a click, so the check has to be undone and "Pencil"
        // made current again.
        guides->click();
        QVERIFY(!guides->isChecked());
        QVERIFY(rail.buttons.at(QStringLiteral("Pencil"))->isChecked());
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestToolPanelRequests)
#include "test_tool_panel_requests.moc"
