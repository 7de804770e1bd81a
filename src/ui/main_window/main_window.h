#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

// The one workspace window. Its operations are the command handlers of every part of the
// program, one file per command family:
//   main_window.cpp          construction, central layout and signal wiring
//   main_window_status.cpp   the status channel
//   main_window_sync.cpp     the full refresh of every panel from the project
//   main_window_commands.cpp menus, Quick toolbar and single-key shortcuts
//   main_window_history.cpp  the edit history
//   main_window_project.cpp  new, open, save and save as, and project replacement
//   main_window_screen.cpp   screen fitting, window modes and the application event filter
//   main_window_health.cpp   preferences, memory cleanup and the memory-health check
//   main_window_events.cpp   the window's own key, show, state-change and close handling
//   main_window_timeline.cpp timeline, playback and transform-key commands
//   main_window_panels.cpp   tool, brush, colour, layer and group commands
//   main_window_library.cpp  pose and shape library commands
//   main_window_canvas.cpp   canvas operations the canvas does not offer yet

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core/brush/tile_undo.h"
#include "core/colour/color_adjustments.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "ui/history/history_stacks.h"
#include "ui/history/timeline_transaction.h"
#include "ui/history/undo_command.h"
#include "ui/dialogs/shortcut_help_dialog.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/windows/floating_window_table.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QListWidgetItem;
class QMenu;
class QScreen;
class QShortcut;
class QStatusBar;
class QTimer;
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
class PreferencesDialog;
class PropertiesPanel;
class RasterCanvas;
class TimelineControlBar;
class TimelineEngine;
class TimelineWidget;

// A copied transform key: its target and its state in JSON form.
struct AnimationKeyCopy {
    QString target;
    QJsonObject state;
    QString interpolation;
};


class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds everything hidden; a failure propagates to the caller.
    MainWindow();
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Fields ---------------------------------------------------------------------------
    ApplicationSettings settings;
    QString interface_language;
    std::unique_ptr<RasterProject> project;
    TimelineEngine* timeline_engine = nullptr;
    PlaybackController* playback = nullptr;
    std::unique_ptr<ExportController> exporter;
    HistoryStack undo_stack;
    HistoryStack redo_stack;
    // The last timeline snapshot, which the next timeline record starts from while it holds.
    TimelineSnapshotCache _timeline_snapshots;
    // The questions of the project commands; tests answer them.
    ProjectPrompts prompts = default_project_prompts();
    // Runs the preferences dialog: true when it was accepted. Tests answer it.
    std::function<bool(PreferencesDialog&)> run_preferences_dialog;
    // Least recently used first.
    std::vector<std::pair<QString, QIcon>> _layer_thumbnail_cache;
    bool _runtime_health_busy = false;
    QString selected_group_id;
    bool show_resolution_gate = true;
    bool show_safe_action_gate = true;
    bool show_grid = false;
    bool allow_offcanvas_workspace = true;
    std::optional<AnimationKeyCopy> _animation_clipboard;
    QColor secondary_color;
    std::optional<ColorAdjustments> _colour_edit_before;
    QColor _pending_history_color;
    QTimer* _color_history_timer = nullptr;
    std::map<QString, QString> last_preset;
    bool _fullscreen_restore_maximized = false;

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

    QTimer* _thumbnail_timer = nullptr;
    QTimer* _layer_filter_timer = nullptr;
    QString _pending_filter_layer_id;
    int _last_playback_frame = 0;
    int _last_interactive_frame = 0;
    QString _last_memory_pressure;
    QTimer* _runtime_health_timer = nullptr;

    // Menus, Quick toolbar and shortcuts.
    CommandRegistry commands;
    QToolBar* top_toolbar = nullptr;
    QAction* play_action = nullptr;
    QAction* fullscreen_action = nullptr;
    QAction* resolution_gate_action = nullptr;
    QAction* safe_action_gate_action = nullptr;
    QAction* grid_action = nullptr;
    QAction* offcanvas_workspace_action = nullptr;
    QAction* flip_view_action = nullptr;
    QAction* onion_action = nullptr;
    QMenu* language_menu = nullptr;
    QActionGroup* language_group = nullptr;
    std::map<QString, QAction*> language_actions;
    ColourActionMap colour_actions;
    QLabel* frame_label = nullptr;
    QList<QShortcut*> _shortcuts;

    // --- Construction, layout and wiring (main_window.cpp) ---------------------------------
    void _enable_native_window_controls();
    void _build_ui();
    void _enable_tablet_tracking();
    void _connect_engine();

    // --- Status and full refresh ----------------------------------------------------------
    void _status(const QString& text);
    void _sync_all();

    // --- Menus, toolbar, shortcuts (main_window_commands.cpp) -----------------------------
    void _register_commands();
    void _build_menus();
    void _build_top_toolbar();
    void _build_shortcuts();
    // False while a text or number field has the focus.
    static bool _hotkeys_allowed();
    void _adjust_brush_size(int direction);
    // Moves the size slider by `positions`, kept within its range.
    void _move_size_slider(int positions);
    void _set_interface_language(const QString& code);
    QList<ShortcutRow> _shortcut_help_rows() const;
    void _show_shortcut_help();
    void _show_about();
    void _show_creative_quick_start();

    // --- Edit history (main_window_history.cpp) -------------------------------------------
    void _push_undo(UndoCommand command);
    // Runs `operation` and records its change of the timeline as one record; gives its result.
    template <typename Operation>
    decltype(auto) _timeline_transaction(const QString& label, Operation&& operation)
    {
        return run_timeline_transaction(*project, label, std::forward<Operation>(operation),
                                        [this](UndoCommand command) { _push_undo(std::move(command)); },
                                        &_timeline_snapshots);
    }
    void _undo();
    void _redo();
    void _trim_undo_history();
    void _discard_archive_dependent_history();
    HistoryLimits _undo_limits() const;
    std::size_t _undo_limit() const;
    std::size_t _undo_byte_limit() const;
    void _trim_history(HistoryStack& stack);
    void _finish_pending_history_interaction();
    bool _apply_undo(const UndoCommand& command, HistorySide side);
    void _refresh_after_history(const UndoCommand& command, const QString& word);

    // --- Project commands (main_window_project.cpp) ---------------------------------------
    void _new_project();
    void _open_project();
    void _open_project_path(const QString& path);
    void _project_manager();
    bool _save_project();
    bool _save_project_as();
    bool _confirm_save();
    void _replace_project(std::unique_ptr<RasterProject> replacement);
    void _remember_project(const QString& path);

    // --- Screen, window modes (main_window_screen.cpp) ------------------------------------
    void _set_fullscreen_action_state(bool checked);
    void _enter_fullscreen();
    void _exit_fullscreen();
    void _toggle_fullscreen();
    void _apply_view_overlay_state();
    void _toggle_resolution_gate();
    void _toggle_safe_action_gate();
    void _toggle_grid();
    void _toggle_offcanvas_workspace();
    void _configure_responsive_workspace();
    void _register_responsive_screen(QScreen* screen);
    void _schedule_workspace_fit();
    void _run_scheduled_workspace_fit();
    void _fit_workspace_to_screen();
    static QScreen* _screen_for_widget(const QWidget* widget);

    // --- Preferences and memory health (main_window_health.cpp) ---------------------------
    void _preferences();
    void _cleanup_memory();
    void _check_runtime_health();

    // --- Timeline, playback and transform keys (main_window_timeline.cpp) -----------------
    void _build_animation_dock();
    void _sync_animation_panel();
    void _canvas_content_changed(int frame);
    void _frame_changed(int frame);
    void _playback_frame(int frame);
    void _playback_state(bool playing);
    void _keys_changed();
    void _timeline_range_changed();
    void _update_frame_label();
    void timeline_widget_set_retime_options(bool ripple, bool snapping);
    void _begin_timeline_scrub();
    void _end_timeline_scrub();
    void _set_frame_range_undo(int start, int end);
    void _set_timeline_length_undo(int length);
    void _set_playback_range_undo(int start, int end);
    void _set_project_fps(int rate);
    void _set_preview_fps(int rate);
    void _set_preview_mode(const QString& mode);
    void _set_playback_mode(const QString& mode);
    void _cycle_timeline(int repeats);
    void _break_timeline_cycle();
    void _previous_key();
    void _previous_frame();
    void _next_frame();
    void _next_key();
    void _replace_timeline_audio();
    void _clear_timeline_audio();
    void _retime_selected(double scale, bool ripple, bool snapping);
    void _move_timeline_keys(const QList<int>& frames, int delta);
    void _retime_timeline_keys(const QList<int>& frames, double scale, bool ripple, bool snapping, int pivot);
    void _copy_keys();
    void _paste_keys();
    void _delete_timeline_keys();
    void _extend_timeline_hold(int end_frame);
    void _insert_blank_inbetween(int after_frame);
    void _remove_inbetween(int frame);

    // --- Tool, brush, colour, layer and group commands (main_window_panels.cpp) -----------
    void _build_colour_dock();
    void _build_creative_docks();
    void _restore_creative_settings();
    void _sync_tools();
    void _sync_layers();
    void _sync_layers_deferred();
    void _sync_colour_panel();
    void _sync_project_palette();
    void _select_family(const QString& family);
    void _set_preset(const QString& name);
    void _size_changed(int value);
    void _choose_color();
    void _pressure_options_changed(double curve, double smoothing, bool tilt);
    void _pressure_dynamics_changed(bool size_enabled, bool opacity_enabled, int minimum_size, int minimum_opacity);
    void _stroke_taper_changed(bool start_enabled, bool end_enabled, int length, int sensitivity);
    void _brush_opacity_changed(int percent);
    void _shape_changed(const QString& name);
    void _choose_shape_fill_color();
    void _selection_mode_changed(const QString& mode);
    void _transform_selection();
    void _transform_mode_changed(const QString& label);
    void _set_pivot_edit_mode(bool enabled);
    void _reset_transform_pivot();
    void _flip_selection(bool horizontal);
    void _rotate_selection(bool clockwise);
    void _symmetry_changed(bool enabled, bool vertical, bool horizontal, int segments);
    void _clear_canvas_selection();
    void _onion_config_changed(int before, int after, int opacity_before, int opacity_after, const QString& tint_before,
                               const QString& tint_after, const QString& mode, bool before_enabled, bool after_enabled);
    void _choose_canvas_color();
    void _transparent_changed(bool transparent);
    void _add_layer();
    void _add_text_layer();
    void _add_group();
    void _assign_active_to_group();
    void _ungroup_active_layer();
    void _delete_active_group();
    void _rasterize_text_layer();
    void _edit_text_layer();
    void _text_style_changed(const QVariantMap& style);
    void _delete_layer();
    void _duplicate_layer();
    void _move_layer(int direction);
    void _reorder_layers(const QStringList& layer_ids);
    void _toggle_group_collapsed(const QString& group_id);
    void _layer_selected(int row);
    void _layer_changed(QListWidgetItem* item);
    void _layer_opacity_changed(int percent);
    void _layer_lock_changed(bool locked);
    void _layer_alpha_lock_changed(bool locked);
    void _layer_blend_changed(const QString& mode);
    void _layer_filter_changed(const QString& filter);
    void _layer_filter_strength_changed(int percent);
    void _flush_layer_filter_preview();
    void _choose_filter_color();
    void _brush_dynamics_changed(double flow, double spacing, double streamline, double scatter, double rotation,
                                 bool follow_rotation);
    void _import_custom_stamp();
    void _colordrop_options_changed(int tolerance, int gap, bool contiguous, const QString& reference, int expand,
                                    int feather);
    void _gradient_tool_requested(const QString& style);
    void _guide_options_changed(bool enabled, int mode, bool rulers);
    void _edit_guides();
    void _set_color_display(const QColor& color);
    void _commit_color_history();
    // Drops least recently used icons down to the bound of the memory level (24 when aggressive).
    void _trim_layer_thumbnail_cache(bool aggressive = false);

    // --- Pose and shape library (main_window_library.cpp) ---------------------------------
    void _build_pose_shape_library_dock();

    // --- Canvas operations the canvas does not offer yet (main_window_canvas.cpp) ---------
    void _canvas_set_shape_options(bool filled, bool outlined, const QColor& fill);
    void _canvas_crop_active_layer_to_selection();
    void _canvas_set_selection_operation(const QString& operation);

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
    // Undo and redo: moves the newest applicable record of `from` onto `to`.
    void _step_history(HistoryStack& from, HistoryStack& to, HistorySide side);
    // Reads the archive at `path` and makes it the project, or says why not.
    void _open_project_file(const QString& path);
    // The window of `spec` around `content`, a child of this window, hidden.
    FloatingToolWindow* _make_tool_window(const FloatingWindowSpec& spec, QWidget* content);
    void _release_children();
};

} // namespace morvane
