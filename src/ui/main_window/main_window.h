#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

// The one workspace window: it builds the views, the engines and the tool windows, then the
// command families (build_command_families, into `families`), then the menus, toolbar and keys of
// the command table. The commands themselves, and the state behind them, are the families':
//   main_window.cpp          construction, central layout and signal wiring
//   main_window_status.cpp   the status channel
//   main_window_sync.cpp     how the views follow the session, and the full refresh
//   main_window_commands.cpp menus, Quick toolbar and single-key shortcuts
//   main_window_screen.cpp   screen fitting and the application event filter
//   main_window_events.cpp   the window's own key, show, state-change and close handling
//   main_window_timeline.cpp, main_window_panels.cpp, main_window_library.cpp
//                            the tool windows, whose panels the families take

#include <memory>

#include <QList>
#include <QMainWindow>
#include <QString>

#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "ui/dialogs/shortcut_help_dialog.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/windows/floating_window_table.h"

class QAction;
class QKeyEvent;
class QLabel;
class QScreen;
class QShortcut;
class QStatusBar;
class QToolBar;

namespace morvane {

class AnimationPanel;
class ColorMixerPanel;
class ColourAdjustmentsPanel;
class ExportController;
class FloatingBrushPanel;
class FloatingColorPanel;
class FloatingToolWindow;
class LeftTools;
class PlaybackController;
class PoseShapeLibraryPanel;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;
class TimelineControlBar;
class TimelineEngine;
class TimelineWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds everything hidden; a failure propagates to the caller.
    MainWindow();
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Fields ---------------------------------------------------------------------------
    ApplicationSettings settings;
    // Owns the current project; the views follow its two signals.
    ProjectSession* session = nullptr;
    RasterProject& project() const;
    TimelineEngine* timeline_engine = nullptr;
    PlaybackController* playback = nullptr;
    std::unique_ptr<ExportController> exporter;
    // The questions the commands ask; tests answer them.
    ProjectPrompts prompts = default_project_prompts();

    LeftTools* left_tools = nullptr;
    RasterCanvas* canvas = nullptr;
    PropertiesPanel* properties = nullptr;
    TimelineControlBar* timeline_controls = nullptr;
    TimelineWidget* timeline_widget = nullptr;
    QStatusBar* _status_bar = nullptr;

    AnimationPanel* animation_panel = nullptr;
    FloatingToolWindow* animation_dock = nullptr;
    ColourAdjustmentsPanel* colour_panel = nullptr;
    FloatingToolWindow* colour_dock = nullptr;
    FloatingColorPanel* floating_color_panel = nullptr;
    FloatingToolWindow* floating_color_dock = nullptr;
    FloatingBrushPanel* floating_brush_panel = nullptr;
    FloatingToolWindow* floating_brush_dock = nullptr;
    ColorMixerPanel* color_mixer_panel = nullptr;
    FloatingToolWindow* color_mixer_dock = nullptr;
    PoseShapeLibraryPanel* pose_shape_panel = nullptr;
    FloatingToolWindow* pose_shape_dock = nullptr;

    // Menus, Quick toolbar and shortcuts.
    CommandRegistry commands;
    // The command families (see build_command_families), children of the window.
    CommandFamilies families;
    QToolBar* top_toolbar = nullptr;
    QAction* play_action = nullptr;
    ColourActionMap colour_actions;
    QLabel* frame_label = nullptr;
    QList<QShortcut*> _shortcuts;

    // --- Construction, layout and wiring (main_window.cpp) ---------------------------------
    // What the command families may use of the window.
    Workspace _workspace();
    void _build_families();
    void _enable_native_window_controls();
    void _build_ui();
    void _enable_tablet_tracking();
    void _connect_engine();

    // --- Status, following the session, full refresh -------------------------------------
    void _status(const QString& text);
    // Connects the views and engines to the session's replacement and change notice.
    void _follow_session();
    void _sync_all();

    // --- Menus, toolbar, shortcuts (main_window_commands.cpp) -----------------------------
    // The menus; then the families take their entries.
    void _build_menus();
    void _build_top_toolbar();
    void _build_shortcuts();
    // False while a text or number field has the focus.
    static bool _hotkeys_allowed();
    QList<ShortcutRow> _shortcut_help_rows() const;

    // --- Screen fitting and the application event filter (main_window_screen.cpp) --------
    void _configure_responsive_workspace();
    void _register_responsive_screen(QScreen* screen);
    void _schedule_workspace_fit();
    void _run_scheduled_workspace_fit();
    void _fit_workspace_to_screen();
    static QScreen* _screen_for_widget(const QWidget* widget);

    // --- Tool windows of the timeline, panels and library (main_window_timeline.cpp,
    //     main_window_panels.cpp, main_window_library.cpp) -----------------------------------
    void _build_animation_dock();
    void _update_frame_label();
    void _build_colour_dock();
    void _build_creative_docks();
    void _build_pose_shape_library_dock();

protected:
    // --- Window events (main_window_events.cpp) -------------------------------------------
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _connect_screen_signals(QScreen* screen);
    void _fit_tool_windows();
    // Space as a temporary hand tool over the canvas; true when the key event is consumed.
    bool _space_pan_key(const QKeyEvent& key);
    // The window of `spec` around `content`, a child of this window, hidden.
    FloatingToolWindow* _make_tool_window(const FloatingWindowSpec& spec, QWidget* content);
    void _release_children();
};

} // namespace morvane
