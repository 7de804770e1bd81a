#include "ui/main_window/main_window.h"

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidgetItem>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "canvas/raster_canvas.h"
#include "core/common/constants.h"
#include "core/health/memory.h"
#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "ui/export/export_controller.h"
#include "ui/i18n/apply_language.h"
#include "ui/lifecycle/project_access.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

// The preview rate as stored: a whole number, else the fallback.
int stored_whole_number(const QVariant& value, int fallback)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

QColor stored_colour(const QVariant& value, const QColor& fallback)
{
    const QString text = value.toString().trimmed();
    const QColor colour(text);
    return text.isEmpty() || !colour.isValid() ? fallback : colour;
}

} // namespace

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    // The children read the project and the engines; should a step below fail, they go first.
    try {
        interface_language = load_language_preference(&settings);
        project = std::make_unique<RasterProject>();
        project_access::set_low_memory_mode(*project, settings.value(QStringLiteral("lowMemory"), false).toBool());

        timeline_engine = new TimelineEngine(*project, this);
        playback = new PlaybackController(*project, this);
        const bool frame_accurate = settings.value(QStringLiteral("frameAccurate"), false).toBool();
        QString preview_mode = settings
                                   .value(QStringLiteral("previewMode"),
                                          frame_accurate ? QStringLiteral("Frame Accurate") : QStringLiteral("Realtime"))
                                   .toString();
        if (preview_mode.isEmpty())
            preview_mode = QStringLiteral("Realtime");
        const int preview_fps =
            stored_whole_number(settings.value(QStringLiteral("previewFps")), project_access::fps(*project));
        playback->set_preview_fps(preview_fps);
        playback->set_preview_mode(preview_mode);
        const QString ffmpeg_path = settings.value(QStringLiteral("ffmpegPath"), QString()).toString();
        playback->set_ffmpeg_path(ffmpeg_path);

        exporter = std::make_unique<ExportController>(*project);
        exporter->set_ffmpeg_path(ffmpeg_path);
        exporter->set_gpu_media_acceleration(settings.value(QStringLiteral("gpuMediaAcceleration"), true).toBool());

        show_resolution_gate = settings.value(QStringLiteral("view/showResolutionGate"), true).toBool();
        show_safe_action_gate = settings.value(QStringLiteral("view/showSafeActionGate"), true).toBool();
        show_grid = settings.value(QStringLiteral("view/showGrid"), false).toBool();
        allow_offcanvas_workspace = settings.value(QStringLiteral("view/allowOffcanvasWorkspace"), true).toBool();

        secondary_color = stored_colour(settings.value(QStringLiteral("secondaryColor"), QStringLiteral("#FFFFFF")),
                                        QColor(QStringLiteral("#FFFFFF")));
        _color_history_timer = new QTimer(this);
        _color_history_timer->setSingleShot(true);
        _color_history_timer->setInterval(420);
        connect_guarded(_color_history_timer, &QTimer::timeout, this, &MainWindow::_commit_color_history);

        last_preset = {
            {QStringLiteral("Pencil"), QStringLiteral("Pencil Rough")},
            {QStringLiteral("Brush"), QStringLiteral("Ink Brush")},
            {QStringLiteral("Blend"), QStringLiteral("Soft Colour Blender")},
            {QStringLiteral("Eraser Hard"), QStringLiteral("Hard Eraser")},
            {QStringLiteral("Eraser Soft"), QStringLiteral("Soft Eraser")},
        };

        setWindowTitle(QString::fromUtf8(APP_NAME) + QLatin1Char(' ') + QString::fromUtf8(APP_VERSION));
        _enable_native_window_controls();
        setDockOptions(QMainWindow::DockOptions());
        setDockNestingEnabled(false);
        setAnimated(false);
        resize(1440, 900);
        _fullscreen_restore_maximized = false;

        _build_ui();

        _build_animation_dock();
        _build_colour_dock();
        _build_creative_docks();
        _build_pose_shape_library_dock();
        _restore_creative_settings();
        if (animation_dock)
            animation_dock->hide();
        QTimer::singleShot(0, this, guarded([this] {
                               if (animation_dock)
                                   animation_dock->hide();
                           }));

        _thumbnail_timer = new QTimer(this);
        _thumbnail_timer->setSingleShot(true);
        _thumbnail_timer->setInterval(140);
        connect_guarded(_thumbnail_timer, &QTimer::timeout, this, &MainWindow::_sync_layers_deferred);
        _layer_filter_timer = new QTimer(this);
        _layer_filter_timer->setSingleShot(true);
        _layer_filter_timer->setInterval(70);
        connect_guarded(_layer_filter_timer, &QTimer::timeout, this, &MainWindow::_flush_layer_filter_preview);
        _pending_filter_layer_id.clear();
        _last_playback_frame = project_access::current_frame(*project);
        _last_interactive_frame = _last_playback_frame;

        _register_commands();
        _build_menus();
        _build_top_toolbar();
        _configure_responsive_workspace();
        // A pass in English over English texts laid out left to right changes nothing; the
        // first pass into another language remembers the English texts as it goes.
        if (interface_language != QLatin1String(DEFAULT_LANGUAGE) || layoutDirection() != Qt::LeftToRight
            || QGuiApplication::layoutDirection() != Qt::LeftToRight)
            apply_language(this, interface_language);
        _enable_tablet_tracking();
        _build_shortcuts();
        _connect_engine();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);

        _last_memory_pressure = QString::fromLatin1(MEMORY_NORMAL);
        _runtime_health_timer = new QTimer(this);
        _runtime_health_timer->setSingleShot(false);
        _runtime_health_timer->setInterval(runtime_health_interval_ms(_last_memory_pressure));
        connect_guarded(_runtime_health_timer, &QTimer::timeout, this, &MainWindow::_check_runtime_health);
        _runtime_health_timer->start();

        _sync_all();

        QTimer::singleShot(0, this, guarded([this] { _fit_workspace_to_screen(); }));
        QTimer::singleShot(0, this, guarded([this] { _check_runtime_health(); }));
    } catch (...) {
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
    // children would: they go first.
    delete takeCentralWidget();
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

void MainWindow::_enable_native_window_controls()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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

    left_tools = new LeftTools(central);
    connect_guarded(left_tools, &LeftTools::family_requested, this, &MainWindow::_select_family);
    top->addWidget(left_tools);

    canvas = new RasterCanvas(*project, central);
    canvas->set_display_overlays(show_resolution_gate, show_safe_action_gate, show_grid, allow_offcanvas_workspace);
    connect_guarded(canvas, &RasterCanvas::status_changed, this, &MainWindow::_status);
    connect_guarded(canvas, &RasterCanvas::undo_command, this, &MainWindow::_push_undo);
    // Text edits are the canvas's other kind of record; they reach the same history.
    connect_guarded_call(canvas, &RasterCanvas::text_undo_command, this,
                         [this](const TextUndoCommand& command) { _push_undo(command); });
    connect_guarded(canvas, &RasterCanvas::color_changed, this, &MainWindow::_set_color_display);
    connect_guarded(canvas, &RasterCanvas::content_changed, this, &MainWindow::_canvas_content_changed);
    connect_guarded(canvas, &RasterCanvas::layer_structure_changed, this, &MainWindow::_sync_layers);
    top->addWidget(canvas, 1);

    properties = new PropertiesPanel(central);
    auto* p = properties;
    using P = PropertiesPanel;
    using W = MainWindow;
    connect_guarded(p, &P::preset_requested, this, &W::_set_preset);
    connect_guarded(p, &P::size_requested, this, &W::_size_changed);
    connect_guarded(p, &P::color_requested, this, &W::_choose_color);
    connect_guarded_call(p, &P::eyedropper_requested, this, [this] { _select_family(QStringLiteral("Eyedropper")); });
    connect_guarded(p, &P::pressure_requested, this, &W::_pressure_options_changed);
    connect_guarded(p, &P::pressure_dynamics_requested, this, &W::_pressure_dynamics_changed);
    connect_guarded(p, &P::stroke_taper_requested, this, &W::_stroke_taper_changed);
    connect_guarded(p, &P::brush_opacity_requested, this, &W::_brush_opacity_changed);
    connect_guarded(p, &P::shape_requested, this, &W::_shape_changed);
    connect_guarded(p, &P::shape_options_requested, this, &W::_canvas_set_shape_options);
    connect_guarded(p, &P::shape_fill_color_requested, this, &W::_choose_shape_fill_color);
    connect_guarded(p, &P::selection_requested, this, &W::_selection_mode_changed);
    connect_guarded(p, &P::transform_requested, this, &W::_transform_selection);
    connect_guarded(p, &P::transform_mode_requested, this, &W::_transform_mode_changed);
    connect_guarded(p, &P::pivot_edit_requested, this, &W::_set_pivot_edit_mode);
    connect_guarded(p, &P::pivot_reset_requested, this, &W::_reset_transform_pivot);
    connect_guarded(p, &P::flip_requested, this, &W::_flip_selection);
    connect_guarded(p, &P::rotate_requested, this, &W::_rotate_selection);
    connect_guarded(p, &P::crop_selection_requested, this, &W::_canvas_crop_active_layer_to_selection);
    connect_guarded(p, &P::symmetry_requested, this, &W::_symmetry_changed);
    connect_guarded(p, &P::clear_selection_requested, this, &W::_clear_canvas_selection);
    // The flag of the canvas's selection_changed is not needed: the tools re-read the canvas.
    connect_guarded(canvas, &RasterCanvas::selection_changed, this, &W::_sync_tools);
    connect_guarded(p, &P::onion_requested, this, &W::_onion_config_changed);
    connect_guarded(p, &P::canvas_color_requested, this, &W::_choose_canvas_color);
    connect_guarded(p, &P::transparent_requested, this, &W::_transparent_changed);
    connect_guarded(p, &P::add_layer_requested, this, &W::_add_layer);
    connect_guarded(p, &P::add_text_layer_requested, this, &W::_add_text_layer);
    connect_guarded(p, &P::add_group_requested, this, &W::_add_group);
    connect_guarded(p, &P::assign_group_requested, this, &W::_assign_active_to_group);
    connect_guarded(p, &P::ungroup_requested, this, &W::_ungroup_active_layer);
    connect_guarded(p, &P::delete_group_requested, this, &W::_delete_active_group);
    connect_guarded(p, &P::rasterize_text_requested, this, &W::_rasterize_text_layer);
    connect_guarded(p, &P::edit_text_requested, this, &W::_edit_text_layer);
    connect_guarded(p, &P::text_style_requested, this, &W::_text_style_changed);
    connect_guarded(p, &P::delete_layer_requested, this, &W::_delete_layer);
    connect_guarded(p, &P::duplicate_layer_requested, this, &W::_duplicate_layer);
    connect_guarded(p, &P::move_layer_requested, this, &W::_move_layer);
    connect_guarded(p, &P::layer_order_requested, this, &W::_reorder_layers);
    connect_guarded(p, &P::group_toggle_requested, this, &W::_toggle_group_collapsed);
    connect_guarded(p, &P::layer_selected, this, &W::_layer_selected);
    connect_guarded(p, &P::layer_changed, this, &W::_layer_changed);
    connect_guarded(p, &P::opacity_requested, this, &W::_layer_opacity_changed);
    connect_guarded(p, &P::lock_requested, this, &W::_layer_lock_changed);
    connect_guarded(p, &P::alpha_lock_requested, this, &W::_layer_alpha_lock_changed);
    connect_guarded(p, &P::blend_requested, this, &W::_layer_blend_changed);
    connect_guarded(p, &P::filter_requested, this, &W::_layer_filter_changed);
    connect_guarded(p, &P::filter_strength_requested, this, &W::_layer_filter_strength_changed);
    connect_guarded(p, &P::filter_color_requested, this, &W::_choose_filter_color);
    connect_guarded(p, &P::brush_dynamics_requested, this, &W::_brush_dynamics_changed);
    connect_guarded(p, &P::custom_stamp_requested, this, &W::_import_custom_stamp);
    connect_guarded(p, &P::colordrop_options_requested, this, &W::_colordrop_options_changed);
    connect_guarded(p, &P::selection_operation_requested, this, &W::_canvas_set_selection_operation);
    connect_guarded(p, &P::gradient_requested, this, &W::_gradient_tool_requested);
    connect_guarded(p, &P::guide_requested, this, &W::_guide_options_changed);
    connect_guarded(p, &P::guide_edit_requested, this, &W::_edit_guides);
    connect_guarded(p, &P::guide_reset_requested, canvas, &RasterCanvas::reset_guides);
    top->addWidget(properties);
    rows->addLayout(top, 1);

    timeline_controls = new TimelineControlBar(*project, central);
    auto* c = timeline_controls;
    using C = TimelineControlBar;
    connect_guarded(c, &C::frame_range_requested, this, &W::_set_frame_range_undo);
    connect_guarded(c, &C::length_requested, this, &W::_set_timeline_length_undo);
    connect_guarded(c, &C::playback_range_requested, this, &W::_set_playback_range_undo);
    connect_guarded(c, &C::fps_requested, this, &W::_set_project_fps);
    connect_guarded(c, &C::preview_fps_requested, this, &W::_set_preview_fps);
    connect_guarded(c, &C::preview_mode_requested, this, &W::_set_preview_mode);
    connect_guarded(c, &C::playback_mode_requested, this, &W::_set_playback_mode);
    c->set_preview_options(playback->preview_fps, playback->preview_mode);
    connect_guarded(c, &C::cycle_requested, this, &W::_cycle_timeline);
    connect_guarded(c, &C::break_cycle_requested, this, &W::_break_timeline_cycle);
    connect_guarded(c, &C::play_pause_requested, playback, &PlaybackController::toggle);
    connect_guarded(c, &C::previous_key_requested, this, &W::_previous_key);
    connect_guarded(c, &C::previous_frame_requested, this, &W::_previous_frame);
    connect_guarded(c, &C::next_frame_requested, this, &W::_next_frame);
    connect_guarded(c, &C::next_key_requested, this, &W::_next_key);
    connect_guarded(c, &C::audio_replace_requested, this, &W::_replace_timeline_audio);
    connect_guarded(c, &C::retime_requested, this, &W::_retime_selected);
    connect_guarded(c, &C::retime_options_changed, this, &W::timeline_widget_set_retime_options);
    rows->addWidget(timeline_controls);

    timeline_widget = new TimelineWidget(*project, central);
    auto* t = timeline_widget;
    using T = TimelineWidget;
    connect_guarded(t, &T::frame_requested, timeline_engine, &TimelineEngine::set_frame);
    connect_guarded(t, &T::selection_requested, timeline_engine, &TimelineEngine::set_selection);
    connect_guarded(t, &T::move_requested, this, &W::_move_timeline_keys);
    connect_guarded(t, &T::retime_requested, this, &W::_retime_timeline_keys);
    connect_guarded(t, &T::copy_requested, this, &W::_copy_keys);
    connect_guarded(t, &T::paste_requested, this, &W::_paste_keys);
    connect_guarded(t, &T::delete_requested, this, &W::_delete_timeline_keys);
    connect_guarded(t, &T::hold_requested, this, &W::_extend_timeline_hold);
    connect_guarded(t, &T::insert_blank_requested, this, &W::_insert_blank_inbetween);
    connect_guarded(t, &T::remove_inbetween_requested, this, &W::_remove_inbetween);
    connect_guarded(t, &T::audio_replace_requested, this, &W::_replace_timeline_audio);
    connect_guarded(t, &T::audio_clear_requested, this, &W::_clear_timeline_audio);
    connect_guarded(t, &T::scrub_started, this, &W::_begin_timeline_scrub);
    connect_guarded(t, &T::scrubbed, playback, &PlaybackController::scrub_to_frame);
    connect_guarded(t, &T::scrub_finished, this, &W::_end_timeline_scrub);
    t->set_retime_options(timeline_controls->ripple_check->isChecked(), timeline_controls->snap_check->isChecked());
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
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setAttribute(Qt::WA_TabletTracking, true);
}

void MainWindow::_connect_engine()
{
    using E = TimelineEngine;
    using Pb = PlaybackController;
    using W = MainWindow;
    connect_guarded(timeline_engine, &E::frame_changed, this, &W::_frame_changed);
    connect_guarded(timeline_engine, &E::keys_changed, this, &W::_keys_changed);
    connect_guarded(timeline_engine, &E::range_changed, this, &W::_timeline_range_changed);
    connect_guarded(timeline_engine, &E::selection_changed, timeline_widget, &TimelineWidget::set_selected_frames);
    connect_guarded(playback, &Pb::frame_changed, this, &W::_playback_frame);
    connect_guarded(playback, &Pb::state_changed, this, &W::_playback_state);
    connect_guarded(playback, &Pb::precache_requested, canvas, &RasterCanvas::prewarm_proxy);
    connect_guarded(playback, &Pb::precache_requested, timeline_widget, &TimelineWidget::set_cache_frames);
    connect_guarded_call(playback, &Pb::waveform_changed, timeline_widget, [widget = timeline_widget] {
        widget->update();
    });
    connect_guarded(playback, &Pb::audio_status_changed, this, &W::_status);
}

FloatingToolWindow* MainWindow::_make_tool_window(const FloatingWindowSpec& spec, QWidget* content)
{
    return create_floating_tool_window(spec, content, this);
}

} // namespace morvane
