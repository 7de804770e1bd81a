#pragma once

// The drawing surface: shows the composited current frame of the open project and turns pen and
// mouse input into view navigation and tool calls.
//
// Files by concern: raster_canvas.cpp (construction, project swap, the tool families and tool
// switching, brush facade, onion options, playback and scrubbing), canvas_view.cpp (view
// mapping), canvas_input.cpp (the event handlers, navigation and the dispatch to the active
// tool), canvas_render.cpp (painting, refresh, the open stroke's patches, onion ghosts, proxies),
// canvas_guides.cpp (guides and symmetry), canvas_tool_commands.cpp (the commands handed to the
// tool families), canvas_fill.cpp (a fill's patch in the composite, colour drops),
// canvas_text_editor.cpp (the text editor), canvas_project.cpp (every access to the project).
// The tools are objects under tools/, one family each, served through the tool table
// (tools/tool_table.h) and reaching the canvas through a ToolContext.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRegion>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include "canvas/canvas_project.h"
#include "canvas/canvas_vocab.h"
#include "canvas/fill_support.h"
#include "canvas/guides.h"
#include "canvas/patch_stack.h"
#include "core/common/background_jobs.h"
#include "canvas/performance_governor.h"
#include "canvas/refresh_timer.h"
#include "canvas/selection_geometry.h"
#include "canvas/shape_geometry.h"
#include "canvas/stroke_pipeline.h"
#include "canvas/tools/canvas_tool.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"
#include "core/brush/tablet_sample.h"
#include "core/brush/tile_undo.h"
#include "core/fill/fill_brush.h"
#include "core/project/records.h"
#include "core/util/bounded_cache.h"

class QPainter;

namespace morvane {

class CanvasTextEditor;
class RasterProject;
struct TextUndoCommand;
Q_MOC_INCLUDE("canvas/text_undo_command.h")

// The two clocks the canvas reads, in milliseconds: the high-resolution paint clock (paint
// timing, `last_time`) and the monotonic clock of pen contact (mouse blocking after the pen);
// and the wait of its refreshes, a Qt timer when none is given.
struct CanvasClocks {
    CanvasClocks() = default;
    CanvasClocks(PerformanceClock paint_clock, PerformanceClock monotonic_clock,
                 std::shared_ptr<RefreshTimer> refresh_timer = nullptr)
        : paint(std::move(paint_clock)), monotonic(std::move(monotonic_clock)), refresh(std::move(refresh_timer))
    {
    }

    PerformanceClock paint = performance_counter_ms;
    PerformanceClock monotonic = performance_counter_ms;
    std::shared_ptr<RefreshTimer> refresh;
};

struct OnionCacheKey {
    int frame = 0;
    QString tint;
    QString mode;
    friend bool operator==(const OnionCacheKey&, const OnionCacheKey&) = default;
};
struct OnionCacheKeyHash {
    std::size_t operator()(const OnionCacheKey& key) const noexcept;
};
struct ProxyCacheKey {
    int frame = 0;
    std::int64_t scale_key = 0; // scale x 1000, rounded
    friend bool operator==(const ProxyCacheKey&, const ProxyCacheKey&) = default;
};
struct ProxyCacheKeyHash {
    std::size_t operator()(const ProxyCacheKey& key) const noexcept;
};

class RasterCanvas : public QWidget {
    Q_OBJECT

public:
    // The project is not owned; it must outlive the canvas or be replaced through set_project
    // before it goes (the canvas listens to its change notice).
    explicit RasterCanvas(RasterProject& project, QWidget* parent = nullptr);
    RasterCanvas(RasterProject& project, QWidget* parent, CanvasClocks clocks);
    ~RasterCanvas() override;

    // --- Owned objects and the project ----------------------------------------------------
    // The brush; the main window and the brush studio read it (and set it through the facade).
    BrushEngine& brush() { return _brush; }
    const BrushEngine& brush() const { return _brush; }
    FillBrushController* fill_controller() const;
    PerformanceGovernor& performance_governor() { return _performance_governor; }
    const PerformanceGovernor& performance_governor() const { return _performance_governor; }
    RasterProject& project() const { return _project.model(); }
    // Changes with every project handed over, so that late results name the project they were for.
    std::uint64_t project_generation() const { return _project_generation; }

    // --- View, written directly by the main window (which then repaints) ------------------
    double zoom = 1.0;          // over the fit-to-widget scale, 0.1..16
    QPointF pan;                // frame centre from widget centre, widget pixels
    double view_rotation = 0.0; // degrees, [0, 360) through the rotate gesture
    bool view_flip_x = false;

    // --- Read-only state ------------------------------------------------------------------
    QColor color() const { return _brush.color; }
    double brush_size() const { return _brush.size; }
    QString brush_preset() const { return _brush.preset; }
    const QString& tool_mode() const;
    ToolId active_tool() const { return _tool; }
    // A stroke is open.
    bool drawing() const;
    bool playback() const { return _playback; }
    bool scrubbing() const { return _scrubbing; }
    bool temporary_pan() const { return _temporary_pan; }
    const QString& navigation_mode() const { return _navigation_mode; }
    QPointF last_screen() const { return _last_screen; }
    bool guides_enabled() const { return _guides_enabled; }
    GuideSettings guide_settings() const;
    QPointF transform_pivot() const { return _selection.pivot; }
    const QPainterPath& selection_path() const { return _selection.path; }
    // The selection tool's operation ("replace", "add", "subtract", "intersect").
    const QString& selection_operation() const;
    bool show_resolution_gate() const { return _show_resolution_gate; }
    bool show_safe_action_gate() const { return _show_safe_action_gate; }
    bool show_grid() const { return _show_grid; }
    bool allow_offcanvas_workspace() const { return _allow_offcanvas_workspace; }

    bool onion_enabled() const { return _onion_enabled; }
    int onion_pre() const { return _onion_pre; }
    int onion_post() const { return _onion_post; }
    double onion_pre_opacity() const { return _onion_pre_opacity; }
    double onion_post_opacity() const { return _onion_post_opacity; }
    const QString& onion_pre_tint() const { return _onion_pre_tint; }
    const QString& onion_post_tint() const { return _onion_post_tint; }
    const QString& onion_mode() const { return _onion_mode; }
    bool onion_previous_enabled() const { return _onion_previous_enabled; }
    bool onion_next_enabled() const { return _onion_next_enabled; }

    const QImage& composite() const { return _composite; }
    int composite_frame() const { return _composite_frame; }

    // --- Tools ----------------------------------------------------------------------------
    // The family object serving `id`'s row of the tool table.
    CanvasTool& tool(ToolId id) const { return *_row_tools[std::size_t(id)]; }
    // The family object of type Family.
    template <typename Family>
    Family& tool() const
    {
        return _tool_context.family<Family>();
    }
    // Serves `id`'s row with `tool` from now on; the family object it replaces stays for the
    // other rows it serves.
    void install_tool(ToolId id, std::unique_ptr<CanvasTool> tool);
    // The context the canvas's tools are made with.
    ToolContext& tool_context() { return _tool_context; }

    // --- Project, tools, brush ------------------------------------------------------------
    void set_project(RasterProject& project);
    void set_preset(const QString& name);
    void set_tool_mode(const QString& mode);
    void set_temporary_pan(bool enabled);

    void set_pressure_options(double curve, double smoothing, bool tilt_enabled);
    void set_pressure_dynamics(bool size_enabled, bool opacity_enabled, double minimum_size_percent,
                               double minimum_opacity_percent);
    void set_brush_opacity(double percent);
    void set_stroke_taper(bool start_enabled, bool end_enabled, double length_percent, double sensitivity_percent);
    void set_brush_dynamics(double flow, double spacing, double streamline, double scatter, double rotation_jitter,
                            bool follow_stroke_rotation);
    void set_brush_advanced_dynamics(double size_jitter, double opacity_jitter, double tilt_influence,
                                     const QString& texture_override, double texture_scale,
                                     double texture_strength, double texture_contrast, double texture_rotation);
    void set_stamp_recolor_enabled(bool enabled);
    bool load_custom_texture(const QString& path);
    void clear_custom_texture();
    bool load_custom_stamp(const QString& path);
    void set_brush_size(double size);
    void set_color(const QColor& color);

    void set_onion_enabled(bool enabled);
    void set_onion_config(double pre, double post, double pre_opacity, double post_opacity, const QString& pre_tint,
                          const QString& post_tint, const QString& mode = ONION_LINE, bool previous_enabled = true,
                          bool next_enabled = true);
    void set_playback(bool active);
    void set_scrubbing(bool active);

    // --- Shapes and gradients (canvas_shapes.cpp) -----------------------------------------
    void set_shape_type(const QString& name);
    void set_shape_options(bool stroke, bool fill, const QColor& fill_color);
    void set_gradient_options(const QString& style, const QColor& secondary_color);

    // --- Fill (canvas_fill.cpp) -----------------------------------------------------------
    void set_colordrop_options(double threshold, double gap_close, bool contiguous, const QString& reference_mode,
                               double expand = 1, double feather = 0);

    // --- Guides and symmetry (canvas_guides.cpp) ------------------------------------------
    void set_guide_options(bool enabled, int mode, bool rulers);
    void reset_guides();
    void set_symmetry(bool x_enabled, bool y_enabled, bool radial_enabled, int copies = 6);

    // Empties the selection and ends selection, transform and pivot work; always tells.
    void clear_selection();
    // The same when a brush is chosen in the middle of selection work; tells only when a
    // selection existed.
    void cancel_selection_for_free_drawing();

    // --- Selection and pixel transform (canvas_selection.cpp) ------------------------------
    // Makes `path` (active layer pixels) the selection, its centre the pivot unless it is empty,
    // and tells.
    void set_selection(const QPainterPath& path);
    void set_selection_operation(const QString& text);
    void select_all();
    // Moves, turns, scales or mirrors the selected pixels of the active layer about `pivot`
    // (default the transform pivot); without a selection the whole frame.
    bool apply_selection_transform(double translate_x = 0.0, double translate_y = 0.0, double rotation = 0.0,
                                   double scale_x = 1.0, double scale_y = 1.0,
                                   std::optional<QPointF> pivot = std::nullopt);
    bool flip_selection(bool horizontal);
    bool crop_active_layer_to_selection();

    // --- Transform tool (canvas_transform_tool.cpp) ---------------------------------------
    void set_transform_operation(const QString& text);
    bool set_pivot_edit_mode(bool enabled);
    bool reset_transform_pivot();
    // --- On-canvas text editing (the text tool) --------------------------------------------
    // Opens the overlay editor on the active text layer; false, with a status, without an
    // unlocked one.
    bool edit_active_text();
    // Refits the open editor's font size and place to the view; nothing without one.
    void sync_text_editor();
    // Closes the open editor, committing its text.
    void finish_text_edit();
    // The open overlay editor; null when none is open.
    CanvasTextEditor* text_editor() const;

    // --- View mapping ---------------------------------------------------------------------
    double view_scale() const;
    QTransform view_transform() const;   // frame -> widget
    QTransform canvas_transform() const; // scene -> widget (camera, then view)
    QPolygonF canvas_polygon() const;
    // The widget point in the coordinates of the current tool: the active layer's own pixels for
    // the tools, the scene in "move" and "guide_edit" and during playback.
    QPointF to_canvas(double x, double y) const;
    QPointF to_scene(double x, double y) const;
    QRect dirty_to_screen(const QRectF& rect) const;

    // Completes an open pointer interaction as a release would; with none, commits the text editor.
    void finish_pending_interaction();

    // --- Rendering ------------------------------------------------------------------------
    // Paints the widget area `exposed` (widget pixels); every pixel the canvas shows comes from here.
    void paint_canvas(QPainter& painter, const QRect& exposed);
    void refresh_frame();
    void refresh_region(const QRectF& rect);
    // The frame area the refreshes asked for that waits for the refresh timer; empty without.
    const QRectF& pending_refresh() const { return _pending_dirty; }
    void invalidate(std::optional<int> frame = std::nullopt);
    void release_preview_caches(bool aggressive = false);
    void set_display_overlays(bool resolution_gate = true, bool safe_action_gate = true, bool grid = false,
                              bool offcanvas_workspace = true);

public Q_SLOTS:
    void prewarm_proxy(const QList<int>& frames);

Q_SIGNALS:
    void status_changed(const QString& text);
    // The history's record of a canvas edit.
    void undo_command(const morvane::RasterUndoCommand& command);
    // The history's record of a finished text edit or text box drag.
    void text_undo_command(const morvane::TextUndoCommand& command);
    void color_changed(const QColor& color);
    void selection_changed(bool non_empty);
    void content_changed(int frame);
    void layer_structure_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // --- Dispatcher, shared by mouse and pen (widget coordinates) -------------------------
    void _press(double x, double y, const TabletSample& sample, Qt::MouseButton button,
                Qt::KeyboardModifiers modifiers);
    void _move(double x, double y, const TabletSample& sample, Qt::KeyboardModifiers modifiers);
    void _release();
    bool _interaction_open() const;
    bool _mouse_blocked() const;

    // Guides and symmetry in scene coordinates (painting step 6.4).
    void _draw_guide_overlays(QPainter& painter);

    // --- The composite's side of fills (canvas_fill.cpp) -----------------------------------
    // Writes the composite's pixels of `area` after a fill of `drawing`, the layer's image, by
    // blending it and the layers over it onto the kept layers under it, and shows them; false
    // when that is not exact or the canvas holds no composite of the frame.
    bool _patch_filled_layer(int frame, const QString& layer_id, const QImage& drawing, const QRect& area);
    // The same, band by band as the fill lays its patch: true when the patch stack is ready to
    // take the bands; _end_fill_bands() closes them. When refused, a split it took stays held for
    // _patch_filled_layer and `split_kept` is set; the caller releases it on any way out that does
    // not reach _patch_filled_layer, which always does.
    bool _begin_fill_bands(int frame, const QString& layer_id, const QImage& drawing, const QRect& area,
                           bool& split_kept);
    void _end_fill_bands();
    // The widget point in the active layer's pixels, whatever tool is active.
    QPointF _fill_point_at(QPointF widget_point) const;

    // --- Guides and symmetry (canvas_guides.cpp) ------------------------------------------
    const std::vector<QTransform>& _symmetry_transforms();
    QPointF _symmetry_local_center() const;
    std::vector<QPointF> _guide_directions(QPointF start_local) const;
    GuideSnap _snap_to_active_guide(QPointF start_local, QPointF point_local, std::optional<QPointF> locked) const;
    void _draw_guides(QPainter& painter);
    void _draw_symmetry_guides(QPainter& painter);
    GuideSettings _guide_settings() const;
    SymmetrySettings _symmetry_settings() const;

    // --- Rendering internals --------------------------------------------------------------
    void _flush_refresh_region();
    // Patches `rect` of the composite from the open stroke's stack; false when the stroke does
    // not paint the frame and layer of the patch or its stack cannot be split.
    bool _patch_stroke_layer(int frame, const QString& layer_id, const QRect& rect);
    // The patch stack of `layer_id` on `frame`, holding its layers from the project's split
    // unless it holds them already; false when the project refuses the split.
    bool _hold_patch_stack(int frame, const QString& layer_id, const std::optional<QStringList>& bypass);
    QImage _onion_image(int frame, const QString& tint);
    void _trim_onion_cache();
    double _interactive_proxy_scale() const;
    QImage _proxy_image(int frame);
    void _prewarm_next_proxy();
    // Asks for the drawings of the frames a scrub that shows `frame` is heading for.
    void _decode_ahead_of_scrub(int frame, int steps);
    // Asks for the drawings of those of `frames` whose proxies are not kept at the scale now shown.
    void _decode_ahead_for_proxies(const QList<int>& frames);
    bool _proxy_kept(int frame) const;
    QRectF _resolution_gate_rect() const;
    QRectF _workspace_rect() const;
    void _draw_gate_and_grid_overlays(QPainter& painter);
    // Brings the stack of the ghosts to show up to date; false when there are none to draw.
    bool _update_onion_stack();
    // Draws the stack over the scene, or under what the painter's device holds.
    void _draw_onion_stack(QPainter& painter, bool under = false);
    const QImage& _ghosted_frame_image();
    void _patch_ghosted_frame(qint64 composite_before, const QRect& rect);
    QPainterPath _canvas_clip() const;
    void _paint_underlay(QPainter& painter, const QRect& exposed, const QImage& proxy);
    // Draws the kept base, made or brought up to date first; false, with nothing drawn, when
    // there is none for the view as it is now.
    bool _draw_view_base(QPainter& painter, const QRect& exposed);
    void _draw_view_gates(QPainter& painter);
    // After `rect` of the composite was replaced: its area of the widget goes stale in the base.
    void _patch_view_base(qint64 composite_before, const QRect& rect);
    // The widget area a change of frame pixels `rect` shows in, smoothing included.
    QRect _patch_screen_area(const QRect& rect) const;
    // After `rect` of the composite was patched with `layer_id`'s key on `frame`: the ghosted
    // frame and the base follow, the previews of every frame showing that key go, and the area
    // is repainted.
    void _finish_composite_patch(qint64 composite_before, const QRect& rect, int frame, const QString& layer_id);
    void _drop_view_base();
    void _clear_onion_ghosts();
    double _ring_camera_zoom() const;
    void _on_project_change(const CanvasChange& change);
    // Whether work ahead of an edit (the layers under a stroke, a fill's region) may start: not
    // during playback or scrubbing, in low-memory mode or under critical memory pressure.
    bool _background_preparation_allowed() const;
    // Starts blending the layers under the active one for the strokes and fills to come (see
    // PatchStack): the open stroke's layer and frame, else the active layer on the current frame.
    void _prepare_patch_stack();
    // Drops the proxies and onion ghosts of frames first..last.
    void _drop_previews(int first, int last);
    // Drops the ghost stack when it holds a ghost of frames first..last.
    void _drop_onion_stack(int first, int last);
    void _subscribe_project();

    // Runs `work` at a Qt edge (handler, slot, timer): a project refusal becomes a status text,
    // anything else a crash record; nothing escapes into Qt.
    template <typename Work>
    void _guarded(Work&& work) noexcept;
    void _report_failure() noexcept;

    // --- Tools (raster_canvas.cpp) ----------------------------------------------------------
    friend class ToolContext;
    void _make_tools();
    // The family objects in the order their overlays paint.
    void _order_overlays();
    // The open interaction's tool, else null.
    CanvasTool* _open_tool() const;

    // --- State ----------------------------------------------------------------------------
    CanvasClocks _clocks;
    // Names the canvas's pixel edits in the project's notices, so that it leaves its own out.
    EditorId _editor;
    CanvasProject _project;
    std::uint64_t _project_generation = 0;
    std::uint64_t _change_token = 0;
    // The widget-to-layer mapping while a stroke is open, kept as long as the view fields and the
    // frame stay put and no notice but pixels arrives.
    struct StrokeMapping {
        double zoom = 1.0;
        QPointF pan;
        double rotation = 0.0;
        bool flip_x = false;
        QSize size;
        int frame = 0;
        QTransform inverse;
        std::optional<QTransform> layer_inverse;
    };
    mutable std::optional<StrokeMapping> _stroke_mapping;
    BrushEngine _brush;
    PerformanceGovernor _performance_governor;
    std::shared_ptr<RefreshTimer> _refresh_timer;
    QTimer* _proxy_prewarm_timer = nullptr;
    QBrush _checker;

    ToolId _tool = ToolId::draw;
    ToolContext _tool_context{*this};
    std::vector<std::unique_ptr<CanvasTool>> _families;
    std::array<CanvasTool*, 11> _row_tools{};
    std::vector<CanvasTool*> _overlay_tools;
    // The tool the last press reached; its moves go to it while its interaction is open.
    CanvasTool* _pointer_tool = nullptr;
    CanvasSelection _selection;

    // Refresh
    QRectF _pending_dirty;
    // The stack around the layer strokes paint, made at a stroke's first patch; it holds the
    // layers' images only while a stroke is open, and goes with any edit but that layer's pixels.
    std::optional<PatchStack> _patch_stack;
    // Blends the layers under the painted one ahead of a stroke; one kept worker, so that a
    // stroke's press never pays for starting a thread.
    BackgroundJobs _background_jobs{1};

    // Onion skin
    bool _onion_enabled = true;
    int _onion_pre = 1;
    int _onion_post = 1;
    double _onion_pre_opacity = 0.22;
    double _onion_post_opacity = 0.18;
    QString _onion_pre_tint = QStringLiteral("#D94B50");
    QString _onion_post_tint = QStringLiteral("#3E9B72");
    QString _onion_mode = ONION_LINE;
    bool _onion_previous_enabled = true;
    bool _onion_next_enabled = true;

    // Display caches
    QImage _composite;
    int _composite_frame = -1;
    // A composite's memory kept for the next fill laid in bands, while the last one is shared.
    QImage _composite_spare;
    BoundedCache<OnionCacheKey, QImage, OnionCacheKeyHash> _onion_cache{18, 128 * 1024 * 1024};
    BoundedCache<ProxyCacheKey, QImage, ProxyCacheKeyHash> _proxy_cache{480, 256 * 1024 * 1024};
    // Frames that show one composite share its proxy image: the first entry (the owner) carries
    // its bytes, the others (aliases) none and go when it goes, so that a loop on twos is kept
    // in half the bytes.
    std::unordered_map<qint64, ProxyCacheKey> _proxy_owners;
    std::unordered_set<ProxyCacheKey, ProxyCacheKeyHash> _proxy_aliases;
    void _insert_proxy(const ProxyCacheKey& key, const QImage& image);
    void _drop_orphaned_proxies();
    // The ghosts of the last paint stacked into one image, with what they were made of.
    struct OnionStackKey {
        std::vector<std::tuple<int, QString, double>> ghosts; // frame, tint, opacity
        QString mode;
        bool operator==(const OnionStackKey&) const = default;
    };
    QImage _onion_stack;
    QRect _onion_stack_area; // its pixels that are not transparent
    OnionStackKey _onion_stack_key;
    // The composite over the stretched ghost stack at frame resolution, so that ghosts and frame
    // reach the view in one smooth draw; made from the composite and stack of these cache keys.
    QImage _ghosted_frame;
    qint64 _ghosted_composite = 0;
    qint64 _ghosted_stack = 0;
    bool _merge_ghosts = true; // off only to compare against the direct paint

    // Proxy prewarm
    std::deque<int> _proxy_prewarm_queue;
    std::set<int> _proxy_prewarm_pending;
    // The frame the scrub showed last and its latest step, from which the coming frames are told.
    std::optional<int> _scrub_shown_frame;
    int _scrub_step = 0;

    // Interaction
    bool _playback = false;
    bool _scrubbing = false;
    QString _navigation_mode; // "", "pan", "zoom", "rotate", "alt_pending"
    QPointF _alt_pick_point;
    QPointF _alt_pick_screen;
    bool _alt_pick_moved = false;
    bool _temporary_pan = false;

    // Pointer history
    QPointF _last_screen{-1000.0, -1000.0};

    // Pen arbitration
    double _last_tablet_contact_time = 0.0; // seconds
    bool _tablet_contact_seen = false;
    bool _tablet_contact_active = false;

    // The open stroke's key, which refreshes patch the composite from, and its tool.
    std::optional<LivePaint> _live_paint;
    CanvasTool* _live_painter = nullptr;
    // The frame's stack could not be split around the live paint's layer: patches are
    // composited in full until it ends.
    bool _live_patch_refused = false;
    // The view under the tool overlays (surround, background, ghosts, composite), painted once and
    // drawn by every paint until what it shows changes, as the key says; a patch of the composite
    // marks its area of the widget stale, and the next paint repaints that area into it.
    struct ViewBaseKey {
        QTransform view;
        QTransform scene_to_widget;
        QSize size;
        qreal device_pixel_ratio = 1.0;
        QImage::Format format = QImage::Format_Invalid;
        QSize frame_size;
        int frame = -1;
        qint64 composite = 0;
        qint64 ghosts = 0; // the ghost stack's cache key, 0 without ghosts
        bool merged_ghosts = true;
        bool transparent = false;
        QRgb background = 0;
        bool offcanvas = false;
        bool operator==(const ViewBaseKey&) const = default;
    };
    QImage _view_base;
    bool _view_base_valid = false;
    ViewBaseKey _view_base_key; // of the last paint, whether a picture was made or not
    QRegion _view_base_stale; // widget area to repaint into the kept base before it is drawn
    // The gate outlines alone on transparency, laid over the overlays, when they never cross.
    struct ViewGatesKey {
        QTransform view;
        QSize size;
        qreal device_pixel_ratio = 1.0;
        QSize frame_size;
        bool safe_action = false;
        bool resolution = false;
        bool operator==(const ViewGatesKey&) const = default;
    };
    QImage _view_gates;
    bool _view_gates_valid = false;
    ViewGatesKey _view_gates_key;
    bool _keep_view_base = true; // off only to compare against the direct paint

    // Guides and overlays
    bool _guides_enabled = false;
    bool _rulers_enabled = false;
    bool _show_resolution_gate = true;
    bool _show_safe_action_gate = true;
    bool _show_grid = false;
    bool _allow_offcanvas_workspace = true;
    bool _symmetry_x = false;
    bool _symmetry_y = false;
    bool _radial_symmetry = false;
    int _guide_mode = 2;
    double _guide_horizon_y = 0.0;
    QPointF _guide_points[3];
    int _radial_copies = 6;
    // The symmetry matrices and what they were built for.
    struct SymmetryCacheKey {
        SymmetrySettings settings;
        int frame = 0;
        CanvasProject::TransformRevision transform;
        friend bool operator==(const SymmetryCacheKey&, const SymmetryCacheKey&) = default;
    };
    std::optional<SymmetryCacheKey> _symmetry_cache_key;
    std::vector<QTransform> _symmetry_cache;

private:
    void _reset_guides_for_size();
    void _end_selection_and_transform_work();
};

template <typename Work>
void RasterCanvas::_guarded(Work&& work) noexcept
{
    try {
        work();
    } catch (...) {
        _report_failure();
    }
}

} // namespace morvane
