/*
 * Builds the workspace window and takes it apart again, both in a fixed order. The session comes
 * first because the engines and views are constructed with its project; the tool windows precede
 * the families, which take references to their panels. Language, tablet tracking and the first
 * full refresh follow once the widgets exist. A failed construction and a normal destruction both
 * go through _release_children, which drops the families, then the views, then the engines, while
 * the session still holds the project.
 */
#include "ui/main_window/main_window.h"

#include <functional>

#include <QApplication>
#include <QToolButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "canvas/raster_canvas.h"
#include "core/common/constants.h"
#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "core/sound/qt_sound.h"
#include "ui/controllers/families.h"
#include "ui/controllers/language_choice.h"
#include "ui/controllers/preferences_health.h"
#include "ui/export/export_controller.h"
#include "ui/i18n/apply_language.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "core/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "core/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    // The children read the project and the engines; should a step below fail, they go first.
    try {
        session = new ProjectSession(std::make_unique<RasterProject>(), this);
        timeline_engine = new TimelineEngine(project(), this);
        playback = new PlaybackController(project(), PlaybackServices{steady_seconds, make_system_playback_sound()}, this);
        exporter = std::make_unique<ExportController>(project());
        // Has to come before _build_ui, which copies the playback's preview options into the
        // control bar.
        apply_stored_preferences(settings, project(), *playback, *exporter);

        setWindowTitle(QString::fromUtf8(APP_NAME) + QLatin1Char(' ') + QString::fromUtf8(APP_VERSION));
        _enable_native_window_controls();
        setDockOptions(QMainWindow::DockOptions());
        setDockNestingEnabled(false);
        setAnimated(false);
        resize(1440, 900);

        _build_ui();
        // The families are given the tool windows' panels.
        _build_animation_dock();
        _build_colour_dock();
        _build_creative_docks();
        _build_pose_shape_library_dock();
        _build_families();

        if (animation_dock)
            animation_dock->hide();
        // Runs once control is back in the event loop, so the dock ends up hidden even if a later
        // construction step shows it.
        QTimer::singleShot(0, this, guarded([this] {
                               if (animation_dock)
                                   animation_dock->hide();
                           }));

        _build_menus();
        _build_top_toolbar();
        _configure_responsive_workspace();
        // A pass in English over English texts laid out left to right changes nothing; the
        // first pass into another language remembers the English texts as it goes.
        const QString language = families.find<LanguageChoice>()->code;
        // English still needs the pass when the window or the application is laid out right to
        // left. The language is read from its family, so the families have to be built by now.
        if (language != QLatin1String(DEFAULT_LANGUAGE) || layoutDirection() != Qt::LeftToRight
            || QGuiApplication::layoutDirection() != Qt::LeftToRight)
            apply_language(this, language);
        _enable_tablet_tracking();
        _build_shortcuts();
        _connect_engine();
        _follow_session();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);

        _sync_all();

        // Fitting waits for the event loop, when construction has finished.
        QTimer::singleShot(0, this, guarded([this] { _fit_workspace_to_screen(); }));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so its cleanup is
        // repeated here. Removing a filter that was not installed yet does no harm.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        _release_children();
        throw;
    }
}

MainWindow::~MainWindow()
{
    // Events of the children going away must not reach the filter of a half-destroyed window.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    _release_children();
}

void MainWindow::_release_children()
{
    // The canvas, the panels and the engines refer to the project, which goes before the Qt
    // children would: they go first, and whatever the project says meanwhile no longer reaches
    // the window.
    // The families hold the parts by reference: they go first of all.
    families.clear();
    // Only the connections that end in the window are cut. The session stays a child of the
    // window, so its project lives until the Qt base class destroys the children, after everything
    // released here.
    if (session)
        QObject::disconnect(session, nullptr, this, nullptr);
    // Takes the tool rail, canvas, properties panel and timeline views with it; their pointers are
    // cleared at the end.
    delete takeCentralWidget();
    // The references let the loop write null into the members themselves. A dock that was not
    // built yet is null, and deleting it does nothing.
    for (FloatingToolWindow*& dock : {std::ref(animation_dock), std::ref(colour_dock), std::ref(floating_color_dock),
                                      std::ref(floating_brush_dock), std::ref(color_mixer_dock),
                                      std::ref(pose_shape_dock)}) {
        delete dock;
        dock = nullptr;
    }
    delete timeline_engine;
    timeline_engine = nullptr;
    delete playback;
    playback = nullptr;
    left_tools = nullptr;
    canvas = nullptr;
    properties = nullptr;
    timeline_controls = nullptr;
    timeline_widget = nullptr;
}

Workspace MainWindow::_workspace()
{
    // The callback captures the window, so no copy of it may be called after the window is gone.
    return {*this, settings, commands, [this](const QString& text) { _status(text); }};
}

void MainWindow::_build_families()
{
    // The pointers are dereferenced here without a check, so _build_ui and the dock builders must
    // have run. The help rows are passed as a callback because the shortcuts are built later than
    // the families.
    build_command_families(families, {_workspace(), *session, prompts, *canvas, *left_tools, *properties,
                                      *floating_brush_panel, *timeline_engine, *playback, *exporter, *timeline_controls, *timeline_widget,
                                      *animation_panel, *animation_dock, [this] { return _shortcut_help_rows(); }});
}

void MainWindow::_enable_native_window_controls()
{
    // Replaces the whole set of window flags. Qt hides a visible window when its flags change, so
    // this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lifts any upper size limit, which would otherwise get in the way of maximising.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::_build_ui()
{
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    // The rail's and the panel's requests are wired by their family.
    left_tools = new LeftTools(central);
    top->addWidget(left_tools);

    canvas = new RasterCanvas(project(), central);
    connect_guarded(canvas, &RasterCanvas::status_changed, this, &MainWindow::_status);
    // The stretch of 1 gives the canvas the spare width; the same stretch on the whole row gives
    // it the spare height above the timeline.
    top->addWidget(canvas, 1);

    properties = new PropertiesPanel(central);
    top->addWidget(properties);
    rows->addLayout(top, 1);

    timeline_controls = new TimelineControlBar(project(), central);
    timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);
    rows->addWidget(timeline_controls);

    timeline_widget = new TimelineWidget(project(), central);
    // Copies the starting state of the check boxes, so that the timeline and its control bar agree
    // before the first click.
    timeline_widget->set_retime_options(timeline_controls->ripple_check->isChecked(),
                                        timeline_controls->snap_check->isChecked());
    rows->addWidget(timeline_widget);

    setCentralWidget(central);

    _status_bar = new QStatusBar(this);
    _status_bar->setSizeGripEnabled(false);
    setStatusBar(_status_bar);
    _status_bar->hide();
}

void MainWindow::_enable_tablet_tracking()
{
    setAttribute(Qt::WA_TabletTracking, true);
    // Children do not inherit the attribute, and only those that exist now are found. The call
    // therefore comes after the views, tool windows and toolbar are built; a widget created later
    // has to set it itself.
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setAttribute(Qt::WA_TabletTracking, true);
}

void MainWindow::_connect_engine()
{
    using Pb = PlaybackController;
    connect_guarded(timeline_engine, &TimelineEngine::selection_changed, timeline_widget,
                    &TimelineWidget::set_selected_frames);
    // One request feeds both receivers: the canvas prepares the frames and the timeline is told
    // which ones they are.
    connect_guarded(playback, &Pb::precache_requested, canvas, &RasterCanvas::prewarm_proxy);
    connect_guarded(playback, &Pb::precache_requested, timeline_widget, &TimelineWidget::set_cache_frames);
    // The timeline widget is the context, so the connection ends with it and the captured pointer
    // is not used afterwards.
    connect_guarded_call(playback, &Pb::waveform_changed, timeline_widget, [widget = timeline_widget] {
        widget->update();
    });
    connect_guarded(playback, &Pb::audio_status_changed, this, &MainWindow::_status);
}

FloatingToolWindow* MainWindow::_make_tool_window(const FloatingWindowSpec& spec, QWidget* content)
{
    // Parenting to the window makes Qt the fallback owner; _release_children normally deletes the
    // docks earlier.
    return create_floating_tool_window(spec, content, this);
}

} // namespace morvane
