/*
 * Drives a real main window through what reaches it from outside: full-screen toggles, screen
 * changes, keys, memory figures, preferences and closing. Most tests build a window, replace its
 * prompts or dialog runner with lambdas, trigger one action and read the result from public
 * members, the status bar and the stored settings. Memory tests install a scripted probe before
 * the window is built, so that the health check sees chosen figures. Queued work is let through
 * with processEvents, and several tests depend on where that call stands. Settings are cleared
 * after every test and data row.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/health/memory.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/export/export_controller.h"
#include "core/media/ffmpeg_locate.h"
#include "ui/history/colour_record.h"
#include "ui/lifecycle/project_access.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/colour_selection.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/workspace_fit.h"
#include "ui/panels/properties_panel.h"
#include "core/timeline/playback_controller.h"
#include "ui/windows/floating_tool_window.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::clear_settings;
using morvane::testing::EnvironmentOverride;
using morvane::testing::fill_thumbnails;
using morvane::testing::show_active;
using morvane::testing::window_with;

namespace {

// The type is 64 bits wide because the byte counts here, such as 16 * GiB, do not fit in 32 bits.
constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t GiB = 1024 * MiB;

// Reads the temporary message, which is empty when none is shown; tests use this to tell that an
// action reported nothing.
QString status_of(const MainWindow& window) { return window._status_bar->currentMessage(); }

// Memory figures the test sets; `on_measure` runs inside each measurement.
class ScriptedProbe final : public MemoryProbe {
public:
    // Total memory first, then the available part. The default of 8 GiB available out of 16 lies
    // above the 3 GiB that health_transitions treats as normal.
    MemorySnapshot snapshot{16 * GiB, 8 * GiB};
    // Mutable because measure() is const but has to count its calls.
    mutable int measures = 0;
    // May be empty. It is called from a noexcept function, so an exception leaving it would end
    // the program.
    std::function<void()> on_measure;

    MemorySnapshot measure() const noexcept override
    {
        // Counted before the hook runs, so a measurement started from inside the hook would be
        // counted too.
        ++measures;
        if (on_measure)
            on_measure();
        // The figures are read after the hook, so a hook that changes them affects the measurement
        // in progress.
        return snapshot;
    }
};

// Installs a probe for the length of a block and puts the previous one back at its end. The scope
// keeps only a pointer, so the probe has to be declared before it and outlive it.
struct ProbeScope {
    explicit ProbeScope(const MemoryProbe& probe) : before(set_memory_probe(&probe)) { }
    ~ProbeScope() { set_memory_probe(before); }
    const MemoryProbe* before;
};

// Appends straight to the undo stack instead of using push, so the stack can be made longer than
// the limits allow and a later trim has something to remove. The records name a made-up layer and
// are only counted, not undone.
void fill_history(MainWindow& window, int count)
{
    for (int i = 0; i < count; ++i)
        window.families.find<HistoryController>()->undo_stack.emplace_back(ColourUndoCommand{QStringLiteral("layer"), Json::object(), Json::object(), i, {}});
}

// Counts the Space key events that reach an object past the application's filters.
class SpaceRecorder : public QObject {
public:
    int presses = 0;
    int releases = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type is checked first, as the cast to QKeyEvent below is valid for key events only.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
                ++(event->type() == QEvent::KeyPress ? presses : releases);
        }
        // False lets the event go on to the object, so recording does not change what the canvas
        // does with the key.
        return false;
    }
};

// Delivers one key event at once, so the caller can check its effect on the next line. The
// modifiers and the repeat flag are set directly, without pressing Shift or holding a key down.
void send_space(QWidget* target, QEvent::Type type, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                bool repeat = false)
{
    QKeyEvent event(type, Qt::Key_Space, modifiers, QStringLiteral(" "), repeat);
    // sendEvent leaves the event with the caller, which is why it can live on the stack; a posted
    // event would have to be on the heap.
    QApplication::sendEvent(target, &event);
}

// An executable-looking regular file.
QString make_program(const QString& path)
{
    // Makes the parent folders too, as opening a file for writing does not create them. An empty
    // path is returned if the file cannot be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n");
    file.close();
    // Adds the owner's execute bit to the permissions the file already has, so it stays readable
    // and writable.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class TestWindowEvents : public QObject {
    Q_OBJECT

private:
    // Held for the whole run, so it is in place whenever a test builds a window; a test that needs
    // its own figures puts a ProbeScope on top.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // Runs after each data row as well, so overlays, language and preferences stored by one row do
    // not shape the window of the next.
    void cleanup() { clear_settings(); }

    // --- Full screen ------------------------------------------------------------------------

    void full_screen_toggle_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("from normal") << false;
        QTest::newRow("from maximised") << true;
    }

    void full_screen_toggle()
    {
        QFETCH(bool, maximised);
        const auto window = window_with();
        if (maximised)
            window->showMaximized();
        else
            window->showNormal();
        // The window has to be on screen before the toggle, so that the state to return to is the
        // one just asked for.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();

        window->families.find<ViewModes>()->fullscreen_action->trigger();
        QCoreApplication::processEvents();
        QVERIFY(window->isFullScreen());
        QVERIFY(window->families.find<ViewModes>()->fullscreen_action->isChecked());
        QCOMPARE(status_of(*window), QStringLiteral("Full Screen Workspace enabled - press F11 or Esc to exit"));

        window->families.find<ViewModes>()->fullscreen_action->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!window->isFullScreen());
        // Leaving full screen goes back to the state before it: maximised if the window was
        // maximised, normal if not.
        QCOMPARE(window->isMaximized(), maximised);
        QVERIFY(!window->families.find<ViewModes>()->fullscreen_action->isChecked());
        QCOMPARE(status_of(*window), QStringLiteral("Full Screen Workspace disabled"));
    }

    // F11 pressed twice within one turn of the event loop ends out of full screen.
    void quick_double_toggle_stays_out()
    {
        const auto window = window_with();
        window->showMaximized();
        QCoreApplication::processEvents();
        // No events are processed between the two triggers, so the second must work from what the
        // first one asked for, not from a state the window system has yet to report.
        window->families.find<ViewModes>()->fullscreen_action->trigger();
        window->families.find<ViewModes>()->fullscreen_action->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!window->isFullScreen());
        QVERIFY(window->isMaximized());
        QVERIFY(!window->families.find<ViewModes>()->fullscreen_action->isChecked());
    }

    void full_screen_edges()
    {
        const auto window = window_with();
        window->show();
        // Leaving while not full screen only clears the mark; entering twice only sets it.
        window->families.find<ViewModes>()->set_fullscreen_action_state(true);
        // The mark was set by hand without entering full screen, so this call has only the mark to
        // clear. The empty status checked below shows that it reports no change of mode.
        window->families.find<ViewModes>()->exit_fullscreen();
        QVERIFY(!window->families.find<ViewModes>()->fullscreen_action->isChecked());
        QVERIFY(status_of(*window).isEmpty());
        window->families.find<ViewModes>()->enter_fullscreen();
        QCoreApplication::processEvents();
        // The window stays full screen while its mark is cleared, so the next call has to set the
        // mark again although there is no mode to enter.
        window->families.find<ViewModes>()->set_fullscreen_action_state(false);
        window->families.find<ViewModes>()->enter_fullscreen();
        QVERIFY(window->families.find<ViewModes>()->fullscreen_action->isChecked());
        QVERIFY(window->isFullScreen());

        // Esc leaves full screen; outside it, Esc does nothing.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isFullScreen());
        QVERIFY(!window->families.find<ViewModes>()->fullscreen_action->isChecked());
        // A second Esc must not act as a toggle and bring full screen back.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isFullScreen());
    }

    // --- View overlays ----------------------------------------------------------------------

    void overlays_are_stored_in_an_ini_file()
    {
        const auto window = window_with();
        // The messages show the starting states as well: the grid starts hidden, the resolution
        // gate and the unclipped workspace start switched on.
        window->families.find<ViewModes>()->grid_action->trigger();
        QCOMPARE(status_of(*window), QStringLiteral("Grid shown"));
        window->families.find<ViewModes>()->resolution_gate_action->trigger();
        QCOMPARE(status_of(*window), QStringLiteral("Resolution gate hidden"));
        window->families.find<ViewModes>()->offcanvas_workspace_action->trigger();
        QCOMPARE(status_of(*window), QStringLiteral("Unclipped camera workspace disabled"));
        // Triggered twice, so it ends as it began, shown. Its stored value then checks a setting
        // that was changed and changed back.
        window->families.find<ViewModes>()->safe_action_gate_action->trigger();
        window->families.find<ViewModes>()->safe_action_gate_action->trigger();
        QCOMPARE(status_of(*window), QStringLiteral("Safe action gate shown"));
        QVERIFY(window->families.find<ViewModes>()->grid_action->isChecked() && !window->families.find<ViewModes>()->resolution_gate_action->isChecked());
        QVERIFY(window->canvas->show_grid() && !window->canvas->show_resolution_gate());
        QVERIFY(!window->canvas->allow_offcanvas_workspace() && window->canvas->show_safe_action_gate());

        // Read by another program while this one runs.
        const QString script = QStringLiteral(
            "import configparser, sys\n"
            "c = configparser.ConfigParser(interpolation=None)\n"
            "c.optionxform = str\n"
            "c.read(sys.argv[1])\n"
            "v = c['view']\n"
            "print(v['showResolutionGate'], v['showSafeActionGate'], v['showGrid'], v['allowOffcanvasWorkspace'])\n");
        // The window and its settings object are still alive here, so the values must already be
        // in the file and not wait to be written when the object ends.
        QProcess python;
        // Needs python3 on the search path; if it cannot start, the wait below returns false and
        // the test fails.
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, window->settings.fileName()});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.exitCode(), 0);
        // The values come in the order the script prints them: resolution gate, safe action gate,
        // grid, unclipped workspace. Trimming removes the line end added by print.
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("false true true false"));

        // The next start shows what was left.
        const auto next = std::make_unique<MainWindow>();
        // The first window still exists, so this one can know the values only from the stored
        // settings.
        QVERIFY(next->families.find<ViewModes>()->show_grid && !next->families.find<ViewModes>()->show_resolution_gate && next->families.find<ViewModes>()->show_safe_action_gate);
        QVERIFY(!next->families.find<ViewModes>()->allow_offcanvas_workspace && next->families.find<ViewModes>()->grid_action->isChecked());
    }

    // --- Screen fitting ---------------------------------------------------------------------

    void properties_width_data()
    {
        // The rows cover both limits: the panel gets no less than 230 px even on a 12 px screen
        // and no more than 350 on wide ones, while a 1000 px screen gives 266 in between.
        QTest::addColumn<int>("screen_width");
        QTest::addColumn<int>("maximum");
        QTest::newRow("1920") << 1920 << 350;
        QTest::newRow("1000") << 1000 << 266;
        QTest::newRow("800") << 800 << 230;
        QTest::newRow("3840") << 3840 << 350;
        QTest::newRow("12") << 12 << 230;
    }

    void properties_width()
    {
        QFETCH(int, screen_width);
        QFETCH(int, maximum);
        // Only the width of the inset area is used below, so the height of 1080 has no effect on
        // the result.
        const QRect area = inset_available_area(QRect(0, 0, screen_width, 1080));
        QCOMPARE(properties_panel_max_width(area.width()), maximum);
    }

    void normal_window_fit_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("fitted");
        // The usual minimum is 760 x 560. This area is smaller both ways, so there the minimum
        // shrinks to 700 x 500 and the window fills the area.
        const QRect small(6, 6, 700, 500);
        const QRect large(6, 6, 1908, 1068);
        QTest::newRow("too big for a small area") << small << QRect(100, 80, 1440, 900) << QSize(700, 500) << small;
        // A window of 300 x 200 is raised to the minimum. Its corner stays at 100, 100, as 860 x
        // 660 is still inside the area.
        QTest::newRow("too small grows to the minimum")
            << large << QRect(100, 100, 300, 200) << QSize(760, 560) << QRect(100, 100, 760, 560);
        // The size already fits, so only the corner moves, to the area's own corner at 6, 6.
        QTest::newRow("past the left and top edge")
            << large << QRect(-300, -50, 1000, 700) << QSize(760, 560) << QRect(6, 6, 1000, 700);
        // The area ends at x 6 + 1908 = 1914 and y 6 + 1068 = 1074. Taking off the window's 1000 x
        // 700 leaves the corner at 914, 374.
        QTest::newRow("past the right and bottom edge")
            << large << QRect(1500, 900, 1000, 700) << QSize(760, 560) << QRect(914, 374, 1000, 700);
        QTest::newRow("inside stays") << large << QRect(40, 50, 1000, 700) << QSize(760, 560)
                                      << QRect(40, 50, 1000, 700);
        // The area does not begin near zero here. The window moves right to x 1926, while its y of
        // 100 already lies inside and is kept.
        QTest::newRow("area on a second screen")
            << QRect(1926, 6, 1268, 1012) << QRect(100, 100, 800, 600) << QSize(760, 560)
            << QRect(1926, 100, 800, 600);
    }

    void normal_window_fit()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, current);
        QFETCH(QSize, minimum);
        QFETCH(QRect, fitted);
        // The calculation takes plain rectangles and needs no window or screen, so layouts the
        // test machine does not have can be checked.
        const WorkspaceFit fit = fit_normal_window(area, current);
        QCOMPARE(fit.minimum_size, minimum);
        QCOMPARE(fit.geometry, fitted);
    }

    void fit_on_the_screen()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = inset_available_area(screen->availableGeometry());
        const auto window = window_with();
        // Placed beyond the top left corner and made very large, so both the position and the size
        // may need correcting.
        window->setGeometry(-400, -300, 3000, 2000);
        window->_fit_workspace_to_screen();
        // The window must end up where the plain calculation puts it, which the rows above check
        // with fixed numbers.
        QCOMPARE(window->geometry(), fit_normal_window(area, QRect(-400, -300, 3000, 2000)).geometry);
        QVERIFY(area.contains(window->geometry()));
        QCOMPARE(window->properties->maximumWidth(), properties_panel_max_width(area.width()));
        // The fit sets a minimum but leaves the maximum at Qt's default, so the window can still
        // grow.
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

        // Maximised: no minimum size, not moved. Leaving it brings the minimum back.
        window->showMaximized();
        QCoreApplication::processEvents();
        window->_fit_workspace_to_screen();
        // A maximised window takes its size from the screen, so the normal minimum is lifted for
        // as long as that lasts.
        QCOMPARE(window->minimumSize(), QSize(0, 0));
        window->showNormal();
        QCoreApplication::processEvents();
        // No fit is called by hand after showNormal; the state change alone has to bring the
        // minimum back.
        QCOMPARE(window->minimumSize(), fit_normal_window(area, window->geometry()).minimum_size);
    }

    // A burst of screen changes before the event loop turns is folded: the flag holds while a fit
    // is queued, that fit clears it, and nothing is left to run after the turn.
    void fits_fold_into_one()
    {
        const auto window = window_with();
        // Lets through whatever building the window has queued, so that the flag and the fit seen
        // below come from the loop.
        QCoreApplication::processEvents();
        for (int i = 0; i < 10; ++i)
            window->_schedule_workspace_fit();
        QVERIFY(window->property("workspaceFitPending").toBool());
        // Moved after the fits were requested, so the queued one has to work from the geometry at
        // the time it runs.
        window->setGeometry(-5000, -5000, 900, 700);
        QCoreApplication::processEvents();
        QVERIFY(!window->property("workspaceFitPending").toBool());
        QVERIFY(window->geometry().x() > -5000);
        // Put far outside again with no new request. If one of the ten requests were still
        // waiting, the next turn would move the window and the exact comparison would fail.
        window->setGeometry(-5000, -5000, 900, 700);
        QCoreApplication::processEvents();
        QCOMPARE(window->geometry(), QRect(-5000, -5000, 900, 700));
        QVERIFY(window->property("responsiveScreenSignalsConnected").toBool());
    }

    void maximising_fits_the_tool_windows()
    {
        const auto window = window_with();
        window->showNormal();
        QCoreApplication::processEvents();
        // Set by hand, so that the zero size below can only come from maximising.
        window->setMinimumSize(760, 560);
        window->colour_dock->setGeometry(-6000, -6000, 340, 560);
        window->showMaximized();
        QCoreApplication::processEvents();
        QCOMPARE(window->minimumSize(), QSize(0, 0));
        // The area is taken from the screen Qt assigns to the tool window itself, which need not
        // be the main window's.
        const QRect area = inset_available_area(window->colour_dock->screen()->availableGeometry());
        QVERIFY(area.intersects(window->colour_dock->geometry()));
    }

    // --- Application event filter -----------------------------------------------------------

    void space_pans_the_canvas()
    {
        const auto window = window_with();
        // The field and the button give the focus somewhere else to go; the central widget owns
        // both.
        auto* field = new QLineEdit(window->centralWidget());
        auto* button = new QPushButton(QStringLiteral("Other"), window->centralWidget());
        window->centralWidget()->layout()->addWidget(field);
        window->centralWidget()->layout()->addWidget(button);
        // Keyboard focus works only in an active window, so the test stops here if the window
        // cannot be made active.
        QVERIFY(show_active(*window));
        RasterCanvas* canvas = window->canvas;
        SpaceRecorder recorder;
        // Filters on the application run before those on an object, so a key the window takes for
        // panning does not reach the recorder.
        canvas->installEventFilter(&recorder);
        canvas->setFocus();

        send_space(canvas, QEvent::KeyPress);
        QVERIFY(canvas->temporary_pan());
        // Zero presses: the key began the pan and was taken, so the canvas did not also get it as
        // an ordinary key.
        QCOMPARE(recorder.presses, 0);
        // Repeats go through; the pan holds.
        send_space(canvas, QEvent::KeyPress, Qt::NoModifier, true);
        send_space(canvas, QEvent::KeyRelease, Qt::NoModifier, true);
        QCOMPARE(recorder.presses, 1);
        QCOMPARE(recorder.releases, 1);
        QVERIFY(canvas->temporary_pan());
        // Shift pressed meanwhile: the release still ends the pan, and is taken.
        send_space(canvas, QEvent::KeyRelease, Qt::ShiftModifier);
        QVERIFY(!canvas->temporary_pan());
        // Still 1, from the repeated release above. This release was taken, although its modifiers
        // differ from those of the press.
        QCOMPARE(recorder.releases, 1);

        // Shift+Space stays free for Play / Stop, whose shortcut takes it.
        send_space(canvas, QEvent::KeyPress, Qt::ShiftModifier);
        QVERIFY(!canvas->temporary_pan());
        QVERIFY(window->playback->playing);
        // Stopped here so that playback does not run on during the focus checks below.
        window->playback->stop();

        // A text field with the focus, or the focus elsewhere with the pointer away, keeps the key.
        for (QWidget* focus : {static_cast<QWidget*>(field), static_cast<QWidget*>(button)}) {
            focus->setFocus();
            // With the pointer over the canvas the key could start a pan whatever has the focus,
            // so this condition is checked first.
            QVERIFY(!canvas->underMouse());
            send_space(focus, QEvent::KeyPress);
            QVERIFY(!canvas->temporary_pan());
        }

        // Switching away ends the pan.
        canvas->setFocus();
        send_space(canvas, QEvent::KeyPress);
        QVERIFY(canvas->temporary_pan());
        // Sent by hand, so the result does not depend on the window system really moving to
        // another window. Without this step the pan would stay on, as the release of the key would
        // go elsewhere.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window.get(), &deactivate);
        QVERIFY(!canvas->temporary_pan());
        canvas->removeEventFilter(&recorder);
    }

    void dialogs_are_relabelled_when_shown()
    {
        const auto window = window_with();
        window->families.find<LanguageChoice>()->set_language(QStringLiteral("de"));
        QDialog dialog(window.get());
        // Created with the English text after the language was set, so only showing the dialog can
        // translate it.
        auto* label = new QLabel(QStringLiteral("File"), &dialog);
        dialog.show();
        QCOMPARE(label->text(), QStringLiteral("Datei"));
        dialog.hide();
        // Changed while the dialog is hidden and its label still reads "Datei". The next show has
        // to find the English text again from a label that was already translated.
        window->families.find<LanguageChoice>()->set_language(QStringLiteral("en"));
        dialog.show();
        QCOMPARE(label->text(), QStringLiteral("File"));
    }

    // --- Memory health ----------------------------------------------------------------------

    // A 16 GiB machine: 3 GiB available is normal, 1 GiB constrained, 512 MiB critical.
    void health_transitions()
    {
        ScriptedProbe probe;
        // Set before the window is built, so that a check made during its construction sees these
        // figures too.
        probe.snapshot = {16 * GiB, 3 * GiB};
        const ProbeScope scope(probe);
        const auto window = window_with();
        QTimer* timer = window->families.find<PreferencesHealth>()->runtime_health_timer;
        // Writes a known text to the status bar. If it is still there after a check, the check
        // reported nothing.
        const auto mark = [&window] { window->_status(QStringLiteral("marker")); };

        mark();
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(window->families.find<PreferencesHealth>()->last_memory_pressure, QStringLiteral("normal"));
        // The checks come closer together as memory runs short: every 7000 ms when normal, 2500
        // when constrained and 1000 when critical.
        QCOMPARE(timer->interval(), 7000);
        QCOMPARE(status_of(*window), QStringLiteral("marker"));

        // Both counts lie above the constrained limits of 16 records and 64 thumbnails, so the
        // check has something to trim in each.
        fill_history(*window, 30);
        fill_thumbnails(*window, 100);
        probe.snapshot.available_bytes = 1 * GiB;
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(window->families.find<PreferencesHealth>()->last_memory_pressure, QStringLiteral("constrained"));
        // The level is passed on to the project as well, not only kept by the window.
        QCOMPARE(project_access::memory_pressure_level(window->project()), QStringLiteral("constrained"));
        QCOMPARE(status_of(*window), QStringLiteral("Memory protection active: constrained (1024 MB available)"));
        QCOMPARE(window->families.find<HistoryController>()->undo_stack.size(), std::size_t(16));
        QCOMPARE(window->families.find<HistoryController>()->limits(), (HistoryLimits{16, 96 * MiB}));
        QCOMPARE(window->families.find<LayerCommands>()->_layer_thumbnail_cache.size(), std::size_t(64));
        QCOMPARE(timer->interval(), 2500);

        // A steady level trims silently.
        mark();
        // Above 64 again while the level stays the same, so trimming has to happen on each check
        // and not only on a change of level.
        fill_thumbnails(*window, 70);
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(status_of(*window), QStringLiteral("marker"));
        QCOMPARE(window->families.find<LayerCommands>()->_layer_thumbnail_cache.size(), std::size_t(64));

        // One byte above 512 MiB is still critical, and the message gives whole megabytes rounded
        // down, so it says 512.
        probe.snapshot.available_bytes = 512 * MiB + 1;
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(status_of(*window), QStringLiteral("Memory protection active: critical (512 MB available)"));
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(window->families.find<LayerCommands>()->_layer_thumbnail_cache.empty());
        // Compared with the limit in force instead of a number, as the stack was already down to
        // 16 before this check.
        QVERIFY(window->families.find<HistoryController>()->undo_stack.size() <= window->families.find<HistoryController>()->limits().records);

        // More than the normal limit, so recovery has to cut the cache to 256; going back to
        // normal does not mean keeping everything.
        fill_thumbnails(*window, 300);
        probe.snapshot.available_bytes = 3 * GiB;
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(status_of(*window), QStringLiteral("Memory pressure recovered; normal cache limits restored"));
        QCOMPARE(timer->interval(), 7000);
        QCOMPARE(window->families.find<LayerCommands>()->_layer_thumbnail_cache.size(), std::size_t(256));
        QCOMPARE(project_access::memory_pressure_level(window->project()), QStringLiteral("normal"));

        // Figures that cannot be read count as normal.
        probe.snapshot = {};
        mark();
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(window->families.find<PreferencesHealth>()->last_memory_pressure, QStringLiteral("normal"));
        // The level was normal before as well, so missing figures cause no message about pressure
        // or recovery.
        QCOMPARE(status_of(*window), QStringLiteral("marker"));
    }

    void health_check_is_not_reentered()
    {
        ScriptedProbe probe;
        const ProbeScope scope(probe);
        const auto window = window_with();
        // Building the window may already have measured, so the count starts here and the hook is
        // set only afterwards.
        probe.measures = 0;
        bool busy_inside = false;
        probe.on_measure = [&] {
            busy_inside = window->families.find<PreferencesHealth>()->runtime_health_busy;
            // A check from inside a measurement. If it were let in, it would measure again, run
            // this hook again and go on without end; the busy flag makes it return.
            window->families.find<PreferencesHealth>()->check_runtime_health();
        };
        window->families.find<PreferencesHealth>()->check_runtime_health();
        QCOMPARE(probe.measures, 1);
        QVERIFY(busy_inside);
        // The flag must be cleared at the end, or every later check would be refused.
        QVERIFY(!window->families.find<PreferencesHealth>()->runtime_health_busy);
    }

    // --- Preferences ------------------------------------------------------------------------

    void preferences_cancelled_change_nothing()
    {
        const auto window = window_with();
        int runs = 0;
        window->families.find<PreferencesHealth>()->run_preferences_dialog = [&runs](PreferencesDialog& dialog) {
            ++runs;
            dialog.low_memory->setChecked(true);
            dialog.ffmpeg_path->setText(QStringLiteral("/nowhere/ffmpeg"));
            return false;
        };
        window->_status(QStringLiteral("marker"));
        window->families.find<PreferencesHealth>()->preferences();
        // Shows that the dialog was reached at all; without this the checks for no change could
        // pass for the wrong reason.
        QCOMPARE(runs, 1);
        // The pattern is anchored at both ends, so only these two exact keys count. An absent key
        // also differs from a stored default.
        QVERIFY(window->settings.allKeys().filter(QRegularExpression(QStringLiteral("^(lowMemory|ffmpegPath)$"))).isEmpty());
        QVERIFY(!project_access::low_memory_mode(window->project()));
        QCOMPARE(status_of(*window), QStringLiteral("marker"));
    }

    void preferences_applied()
    {
        const auto window = window_with();
        fill_history(*window, 30);
        bool seen_defaults = false;
        window->families.find<PreferencesHealth>()->run_preferences_dialog = [&](PreferencesDialog& dialog) {
            // The result is kept and checked later, because QVERIFY returns without a value and
            // cannot be used in a lambda that returns bool.
            seen_defaults = !dialog.low_memory->isChecked() && !dialog.frame_accurate->isChecked()
                            && dialog.gpu_media->isChecked() && dialog.ffmpeg_path->text() == find_ffmpeg();
            dialog.low_memory->setChecked(true);
            dialog.frame_accurate->setChecked(true);
            dialog.gpu_media->setChecked(false);
            return true;
        };
        window->families.find<PreferencesHealth>()->preferences();
        QVERIFY(seen_defaults);
        QVERIFY(project_access::low_memory_mode(window->project()));
        // Accepting low memory mode trims the history at once, from 30 records to 16, with no
        // health check in between.
        QCOMPARE(window->families.find<HistoryController>()->undo_stack.size(), std::size_t(16));
        QCOMPARE(window->playback->preview_mode, QStringLiteral("Frame Accurate"));
        // A separate settings object, so the values are read from what was stored and not from the
        // window's own members.
        ApplicationSettings stored;
        QCOMPARE(stored.value("lowMemory").toBool(), true);
        QCOMPARE(stored.value("frameAccurate").toBool(), true);
        QCOMPARE(stored.value("previewMode").toString(), QStringLiteral("Frame Accurate"));
        // The rate was not edited in the dialog, so the stored one must equal the rate in use.
        QCOMPARE(stored.value("previewFps").toInt(), window->playback->preview_fps);
        QCOMPARE(stored.value("gpuMediaAcceleration").toBool(), false);
        QVERIFY(!window->exporter->gpu_media_acceleration);
    }

    // The typed path, the program found instead, the warning and the status, with the real
    // search path and with one that holds no FFmpeg.
    void preferences_ffmpeg_data()
    {
        // A warning is due only when a path was typed and no program was found in its place. A
        // blank field asks for automatic detection, so finding nothing is then no reason to warn.
        QTest::addColumn<bool>("real_path");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("warned");
        QTest::newRow("missing path, FFmpeg on PATH") << true << "/nowhere/ffmpeg" << false;
        QTest::newRow("blank field, FFmpeg on PATH") << true << "  " << false;
        QTest::newRow("missing path, none anywhere") << false << "/nowhere/ffmpeg" << true;
        QTest::newRow("blank field, none anywhere") << false << "" << false;
        // The real path is known only once the temporary folder exists, so the test puts it in
        // place of this mark.
        QTest::newRow("existing program") << false << "<program>" << false;
    }

    void preferences_ffmpeg()
    {
        QFETCH(bool, real_path);
        QFETCH(QString, typed);
        QFETCH(bool, warned);
        QTemporaryDir folder;
        // The file lies in a subfolder under another name, so a search of the folder itself, as in
        // the rows without the real path, does not come upon it.
        const QString program = make_program(folder.filePath(QStringLiteral("bin/my-ffmpeg")));
        if (typed == QLatin1String("<program>"))
            typed = program;
        // These two are overridden so that the tester's own environment does not decide which
        // program is found.
        const EnvironmentOverride no_env("MORVANE_FFMPEG", std::nullopt);
        const EnvironmentOverride no_home("MORVANE_HOME", std::nullopt);
        // Optional because only some rows replace PATH. Once set, the override lasts to the end of
        // the test, so the search below and the window's own search see the same path.
        std::optional<EnvironmentOverride> empty_path;
        if (!real_path)
            empty_path.emplace("PATH", folder.path());
        // Worked out after the overrides are in place, and from the trimmed text, so a field with
        // two spaces counts as blank.
        const QString expected = find_ffmpeg(typed.trimmed());
        // Without FFmpeg on this machine the rows that expect one cannot be judged, so they are
        // skipped and not failed.
        if (real_path && expected.isEmpty())
            QSKIP("no FFmpeg on the search path");

        const auto window = window_with();
        QStringList notices;
        window->prompts.notice = [&notices](QWidget*, const QString& text) { notices << text; };
        window->families.find<PreferencesHealth>()->run_preferences_dialog = [&typed](PreferencesDialog& dialog) {
            dialog.ffmpeg_path->setText(typed);
            return true;
        };
        window->families.find<PreferencesHealth>()->preferences();
        ApplicationSettings stored;
        QCOMPARE(stored.value("ffmpegPath").toString(), expected);
        // The exporter and the playback each keep their own path, so both have to be updated along
        // with the stored one.
        QCOMPARE(window->exporter->ffmpeg_path, expected);
        QCOMPARE(window->playback->ffmpeg_path, expected);
        if (warned) {
            QCOMPARE(notices, QStringList{"The selected FFmpeg executable was not found."});
        } else {
            QVERIFY(notices.isEmpty());
            // With no warning the outcome is in the status bar, which names the program only if
            // there is one.
            QCOMPARE(status_of(*window), expected.isEmpty() ? QStringLiteral("Preferences applied")
                                                            : QStringLiteral("Preferences applied; FFmpeg: ") + expected);
        }
    }

    void browse_replaces_the_path_unless_cancelled()
    {
        PreferencesDialog dialog(false, false, QStringLiteral("/old/ffmpeg"), true);
        QString started_at;
        QString answer = QStringLiteral("/chosen/ffmpeg");
        // Stands in for the file dialog. The answer is captured by reference, so clearing it below
        // turns the second click into a cancelled choice.
        dialog.choose_file = [&](QWidget*, const QString& start) {
            started_at = start;
            return answer;
        };
        dialog.browse->click();
        QCOMPARE(started_at, QStringLiteral("/old/ffmpeg"));
        QCOMPARE(dialog.ffmpeg_path->text(), QStringLiteral("/chosen/ffmpeg"));
        answer.clear();
        dialog.browse->click();
        // An empty answer counts as cancelled and must not wipe the path chosen before.
        QCOMPARE(dialog.ffmpeg_path->text(), QStringLiteral("/chosen/ffmpeg"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Morvane 2D Preferences"));
        QCOMPARE(dialog.ffmpeg_path->placeholderText(), QStringLiteral("Automatic detection"));
        QVERIFY(dialog.minimumSize() == QSize(610, 430));
    }

    // The FFmpeg browse starts at the program the field names, else at the ffmpeg on the PATH,
    // else at home: never in a folder another dialog visited.
    void browse_starts_at_the_ffmpeg_program()
    {
        QTemporaryDir bin;
        const QString program = bin.filePath(QStringLiteral("ffmpeg"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The search of PATH accepts only executable files. This one is empty and is only looked
        // for, not run.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString bin_folder = QFileInfo(program).absolutePath();
        {
            morvane::testing::EnvironmentOverride path("PATH", bin.path());
            QCOMPARE(ffmpeg_browse_start(QStringLiteral("/usr/bin/ffmpeg")), QStringLiteral("/usr/bin/ffmpeg"));
            // The fallback is the folder of the program found. An empty field, a bare name without
            // a folder and a path in a folder that does not exist all end there.
            QCOMPARE(ffmpeg_browse_start(QString()), bin_folder);
            QCOMPARE(ffmpeg_browse_start(QStringLiteral("ffmpeg")), bin_folder);
            QCOMPARE(ffmpeg_browse_start(QStringLiteral("/no/such/folder/ffmpeg")), bin_folder);
        }
        // The first override ended with its block. With no program on PATH either, the last choice
        // is the home folder.
        morvane::testing::EnvironmentOverride path("PATH", QByteArray("/no/such/folder"));
        QCOMPARE(ffmpeg_browse_start(QString()), QDir::homePath());
    }

    // --- Cleanup, keys, close -------------------------------------------------------------

    void cleanup_command()
    {
        const auto window = window_with();
        fill_thumbnails(*window, 10);
        fill_history(*window, 45);
        window->families.find<PreferencesHealth>()->cleanup_memory();
        // The command empties the cache altogether, while a health check at the constrained level
        // keeps 64 thumbnails.
        QVERIFY(window->families.find<LayerCommands>()->_layer_thumbnail_cache.empty());
        // The 45 records go in past the limit, so equality shows that the history was cut to the
        // limit exactly and not cleared.
        QCOMPARE(window->families.find<HistoryController>()->undo_stack.size(), window->families.find<HistoryController>()->limits().records);
        QCOMPARE(status_of(*window), QStringLiteral("Rebuildable caches cleaned and history rebalanced"));
    }

    void equal_key_grows_the_brush()
    {
        const auto window = window_with();
        QVERIFY(show_active(*window));
        window->canvas->setFocus();
        QSlider* slider = window->properties->size_slider;
        slider->setValue(500);
        QTest::keyClick(window->canvas, Qt::Key_Equal);
        QCOMPARE(slider->value(), 525);
        // From here a full step would go past the end, so the value stops at 1000.
        slider->setValue(990);
        QTest::keyClick(window->canvas, Qt::Key_Equal);
        QCOMPARE(slider->value(), 1000);
    }

    void close_data()
    {
        QTest::addColumn<bool>("modified");
        // Held as an int, so the enum needs no registration with Qt's type system; the prompt
        // below casts it back.
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("closed");
        QTest::newRow("unsaved, cancel") << true << int(SaveChoice::Cancel) << false;
        QTest::newRow("unsaved, discard") << true << int(SaveChoice::Discard) << true;
        // The answer here would be to cancel, so the window can close only if the question is not
        // asked.
        QTest::newRow("saved") << false << int(SaveChoice::Cancel) << true;
    }

    void close()
    {
        QFETCH(bool, modified);
        QFETCH(int, choice);
        QFETCH(bool, closed);
        const auto window = window_with();
        int questions = 0;
        // Counts the questions as well as answering them, so the test can tell that an unmodified
        // project closes without one.
        window->prompts.save_changes = [&](QWidget*) {
            ++questions;
            return static_cast<SaveChoice>(choice);
        };
        if (modified)
            window->project().notify_change(ProjectChange::of(ProjectChange::Settings).modifies());
        fill_thumbnails(*window, 3);
        // Shown first, so that the visibility check after close() means something.
        QVERIFY(show_active(*window));
        QCOMPARE(window->close(), closed);
        QCOMPARE(questions, modified ? 1 : 0);
        QCOMPARE(window->isVisible(), !closed);
        // A refused close must leave the window fully at work, with the timer running and the
        // thumbnails kept; an accepted one stops the timer and empties the cache.
        QCOMPARE(window->families.find<PreferencesHealth>()->runtime_health_timer->isActive(), !closed);
        QCOMPARE(window->families.find<LayerCommands>()->_layer_thumbnail_cache.empty(), closed);

        // After a close the window no longer filters the application's events.
        window->canvas->set_temporary_pan(true);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window.get(), &deactivate);
        // While the window is open its filter ends the pan on this event, as space_pans_the_canvas
        // shows. After a close nobody handles it, so the pan set by hand stays on.
        QCOMPARE(window->canvas->temporary_pan(), closed);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestWindowEvents)
#include "test_window_events.moc"
