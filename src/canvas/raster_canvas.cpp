/*
 * Sets up the canvas widget and carries its settings to the parts that use them: brush, tools,
 * selection, onion skin, and playback. The tools live in _families, while _row_tools and
 * _overlay_tools hold plain pointers into it, by tool id and by paint order. Change notices and
 * timer callbacks enter through _guarded, and a notice counts only if its generation is the
 * current one. set_project() ends all work on the old project before it swaps and subscribes
 * again, and set_tool_mode() is the path by which presets and loaded brush images switch tools.
 */
#include "canvas/raster_canvas.h"

#include <algorithm>
#include <exception>

#include <QPainter>

#include "canvas/tools/fill_tool.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/shape_tool.h"
#include "canvas/tools/stroke_tool.h"
#include "canvas/tools/text_tool.h"
#include "canvas/tools/tool_table.h"
#include "canvas/tools/transform_tool.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/health/crash_log.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Counts across all canvases of the process, starting at 1. The increment takes no lock, so calls
// must stay on one thread.
std::uint64_t next_project_generation()
{
    static std::uint64_t generation = 0;
    return ++generation;
}

QBrush checkerboard_brush()
{
    QImage tile(24, 24, argb32());
    tile.fill(QColor(0xD7, 0xD7, 0xD7));
    QPainter painter(&tile);
    painter.fillRect(0, 0, 12, 12, QColor(0xEE, 0xEE, 0xEE));
    painter.fillRect(12, 12, 12, 12, QColor(0xEE, 0xEE, 0xEE));
    // The painter ends before the image is handed to the brush, so the brush gets a finished tile.
    painter.end();
    return QBrush(tile);
}

// Percentages reach the engine as whole numbers (fraction dropped), clamped, as fractions.
double percent_fraction(double percent, double low, double high)
{
    // Truncation comes before the clamp: 47.9 gives 0.47, and 0.5 with a low limit of 1 becomes 0,
    // then 1, then 0.01.
    return clamp(truncate(percent), low, high) / 100.0;
}

} // namespace

// Call it only from inside a catch block: it rethrows the exception being handled to sort it by
// type, and with none in flight the bare throw ends the process. Errors of the program's own type
// become a status message, the rest a crash record.
void RasterCanvas::_report_failure() noexcept
{
    try {
        throw;
    } catch (const MorvaneError& error) {
        try {
            Q_EMIT status_changed(error.message());
        } catch (...) {
            // Here the current exception is the one thrown by a slot of the signal, not the error
            // being reported. It must be caught, since nothing may leave a noexcept function.
            append_crash_record(std::current_exception());
        }
    } catch (...) {
        append_crash_record(std::current_exception());
    }
}

RasterCanvas::RasterCanvas(RasterProject& project, QWidget* parent)
    : RasterCanvas(project, parent, CanvasClocks{})
{
}

// Members are initialised in the order the class declares them, so _clocks must be declared before
// the governor and _editor before _project. The parameter clocks is moved from, hence the reads
// from _clocks afterwards.
RasterCanvas::RasterCanvas(RasterProject& project, QWidget* parent, CanvasClocks clocks)
    : QWidget(parent),
      _clocks(std::move(clocks)),
      _editor(new_editor_id()),
      _project(project, _editor),
      _project_generation(next_project_generation()),
      _performance_governor(CanvasProject(project).fps(), _clocks.paint)
{
    _refresh_timer = _clocks.refresh ? _clocks.refresh : make_qt_refresh_timer();
    _refresh_timer->set_handler([this] { _guarded([this] { _flush_refresh_region(); }); });

    _proxy_prewarm_timer = new QTimer(this);
    _proxy_prewarm_timer->setSingleShot(true);
    _proxy_prewarm_timer->setInterval(1);
    connect(_proxy_prewarm_timer, &QTimer::timeout, this, [this] { _guarded([this] { _prewarm_next_proxy(); }); });

    _checker = checkerboard_brush();

    _reset_guides_for_size();
    _selection.pivot = QPointF(0.5 * _project.width(), 0.5 * _project.height());
    _make_tools();

    setProperty("_mv2d_native_tablet_input", true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TabletTracking, true);
    setAcceptDrops(true);
    setMinimumSize(320, 180);

    // Subscribes after the guides and tools exist, so that no notice meets a half-built canvas.
    _subscribe_project();
    // No composite yet: the canvas is built hidden, and its first paint composites the current
    // frame (as after any notice that drops the composite), so building a window composites
    // nothing it does not show.
}

RasterCanvas::~RasterCanvas()
{
    _refresh_timer->stop();
    // A timer passed in through the clocks may outlive the canvas, and its handler captures this.
    _refresh_timer->set_handler({});
    tool<TextTool>().release_editor();
    // The project can outlive the canvas as well, and the subscribed callback also captures this.
    _project.unsubscribe(_change_token);
}

void RasterCanvas::_make_tools()
{
    for (const ToolRow& row : tool_table()) {
        // Rows with the same factory share one tool. The search finds the first such row: if it is
        // this row, the tool is built; otherwise that row came earlier in the table and its slot
        // is already filled, so its pointer is copied. This needs ids to be unique in the table.
        const auto same_family = std::find_if(tool_table().begin(), tool_table().end(),
                                              [&](const ToolRow& other) { return other.make == row.make; });
        if (same_family->id == row.id) {
            _families.push_back(row.make(_tool_context));
            _row_tools[std::size_t(row.id)] = _families.back().get();
        } else {
            _row_tools[std::size_t(row.id)] = _row_tools[std::size_t(same_family->id)];
        }
    }
    _order_overlays();
}

void RasterCanvas::_order_overlays()
{
    // Each family paints once, at the place of the first row it serves.
    std::vector<std::pair<int, CanvasTool*>> order;
    // The first row in table order decides, not the lowest number: a family whose rows carry 30
    // and then 10 paints at 30. The stable sort keeps table order between families with equal
    // numbers.
    for (const ToolRow& row : tool_table()) {
        CanvasTool* family = _row_tools[std::size_t(row.id)];
        if (std::none_of(order.begin(), order.end(), [&](const auto& entry) { return entry.second == family; }))
            order.emplace_back(row.overlay_order, family);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    _overlay_tools.clear();
    for (const auto& entry : order)
        _overlay_tools.push_back(entry.second);
}

// Replaces the tool of one row only; other rows of the same family keep the old one. The old tool
// stays owned by _families, so pointers to it remain valid, and it still hears the calls made to
// every family. The new tool must not be null, because those loops do not check.
void RasterCanvas::install_tool(ToolId id, std::unique_ptr<CanvasTool> tool)
{
    if (_pointer_tool == _row_tools[std::size_t(id)])
        _pointer_tool = nullptr;
    _row_tools[std::size_t(id)] = tool.get();
    _families.push_back(std::move(tool));
    _order_overlays();
}

const QString& RasterCanvas::tool_mode() const
{
    return tool_row(_tool).mode;
}

bool RasterCanvas::drawing() const
{
    return tool<StrokeTool>().drawing();
}

GuideSettings RasterCanvas::guide_settings() const
{
    return _guide_settings();
}

CanvasTool* RasterCanvas::_open_tool() const
{
    // The tool that has the pointer wins over the others, which are asked in the order they were
    // added.
    if (_pointer_tool && _pointer_tool->interaction_open())
        return _pointer_tool;
    for (const std::unique_ptr<CanvasTool>& family : _families) {
        if (family->interaction_open())
            return family.get();
    }
    return nullptr;
}

void RasterCanvas::_subscribe_project()
{
    // Copied into the callback, so a subscription made for an earlier project keeps its old number
    // and its late notices are dropped.
    const std::uint64_t generation = _project_generation;
    _change_token = _project.subscribe([this, generation](const CanvasChange& change) {
        _guarded([&] {
            if (generation == _project_generation)
                _on_project_change(change);
        });
    });
}

// For a 1920 x 1080 project the horizon is at 540 and the points are (422.4, 540), (1497.6, 540)
// and (960, 194.4).
void RasterCanvas::_reset_guides_for_size()
{
    const double w = _project.width();
    const double h = _project.height();
    _guide_horizon_y = 0.5 * h;
    _guide_points[0] = QPointF(0.22 * w, 0.5 * h);
    _guide_points[1] = QPointF(0.78 * w, 0.5 * h);
    _guide_points[2] = QPointF(0.5 * w, 0.18 * h);
}

void RasterCanvas::set_project(RasterProject& project)
{
    // A tool interaction still open belongs to the outgoing project, which is discarded: it ends
    // here without a record, so nothing of it lands in the new project. A navigation gesture
    // and the pen's contact carry on.
    for (const std::unique_ptr<CanvasTool>& family : _families)
        family->cancel();
    _pointer_tool = nullptr;
    _patch_stack.reset();
    _symmetry_cache_key.reset();

    tool<FillTool>().drop_requests();
    _refresh_timer->stop();
    _proxy_prewarm_timer->stop();
    _proxy_prewarm_queue.clear();
    _proxy_prewarm_pending.clear();
    _scrub_shown_frame.reset();
    _scrub_step = 0;
    _pending_dirty = QRectF();
    tool<TextTool>().discard_edit();

    _project.decode_ahead({}); // nothing of the outgoing project is coming
    // Must run while _project is still the outgoing one, since the token was issued by it.
    _project.unsubscribe(_change_token);
    _project = CanvasProject(project, _editor);
    // The new number is taken before subscribing, because the callback captures the value it
    // finds.
    _project_generation = next_project_generation();
    _subscribe_project();
    _performance_governor.reset(_project.fps());

    _composite = QImage();
    _composite_spare = QImage();
    _composite_frame = -1;
    _clear_onion_ghosts();
    _proxy_cache.clear();

    zoom = 1.0;
    pan = QPointF();
    view_rotation = 0.0;
    view_flip_x = false;
    _reset_guides_for_size();

    // Runs after the swap, so listeners to selection_changed already find the new project.
    clear_selection();
    _selection.pivot = QPointF(0.5 * _project.width(), 0.5 * _project.height());

    // Comes last, when caches, view, guides and selection all belong to the new project.
    refresh_frame();
}

void RasterCanvas::_end_selection_and_transform_work()
{
    tool<SelectionTool>().cancel();
    tool<TransformTool>().end_work();
}

// Announces the cleared selection even if there was none, unlike
// cancel_selection_for_free_drawing(), which signals only when a path was dropped.
void RasterCanvas::clear_selection()
{
    _selection.path = QPainterPath();
    _end_selection_and_transform_work();
    Q_EMIT selection_changed(false);
    update();
}

void RasterCanvas::set_selection(const QPainterPath& path)
{
    _selection.path = path;
    // An empty path has no useful centre, so the pivot stays where it was.
    if (!path.isEmpty())
        _selection.pivot = path.boundingRect().center();
    Q_EMIT selection_changed(!path.isEmpty());
    update();
}

void RasterCanvas::cancel_selection_for_free_drawing()
{
    _end_selection_and_transform_work();
    if (!_selection.path.isEmpty()) {
        _selection.path = QPainterPath();
        Q_EMIT selection_changed(false);
    }
    update();
}

void RasterCanvas::set_preset(const QString& name)
{
    if (!find_brush_preset(name))
        return;
    // Tool and colour are noted before the preset changes them, for the two comparisons below.
    const ToolId previous_tool = _tool;
    const QColor previous_color = _brush.color;
    _brush.set_preset(name);
    // Selection work ends while the old tool is still the chosen one, before set_tool_mode() tells
    // the families of the change.
    if (is_selection_tool(previous_tool) || tool<SelectionTool>().interaction_open())
        cancel_selection_for_free_drawing();
    set_tool_mode(TOOL_DRAW);
    if (_brush.color != previous_color)
        Q_EMIT color_changed(_brush.color);
    // Sent after set_tool_mode(), which emits a status of its own, so the preset's name is the
    // last message.
    Q_EMIT status_changed(name);
    update();
}

void RasterCanvas::set_tool_mode(const QString& mode)
{
    const std::optional<ToolId> id = tool_id_for_mode(mode);
    if (!id)
        return;
    const ToolId previous = _tool;
    CanvasTool* chosen = _row_tools[std::size_t(*id)];
    // The other families hear of the change while _tool still names the previous tool; the chosen
    // one is told only after it is updated. Switching between two rows of one family therefore
    // never calls other_tool_chosen() on that family, and choosing the current tool again still
    // calls chosen().
    for (const std::unique_ptr<CanvasTool>& family : _families) {
        if (family.get() != chosen)
            family->other_tool_chosen(previous);
    }
    _tool = *id;
    chosen->chosen();
    Q_EMIT status_changed(tool_mode_status_text(mode));
    update();
}

void RasterCanvas::set_temporary_pan(bool enabled)
{
    _temporary_pan = enabled;
    // Releasing the temporary pan also ends a pan under way, but not while a stroke is being
    // drawn.
    if (!enabled && _navigation_mode == QLatin1String("pan") && !drawing())
        _navigation_mode.clear();
    update();
}

// --- Brush facade ---------------------------------------------------------------------------

void RasterCanvas::set_pressure_options(double curve, double smoothing, bool tilt_enabled)
{
    _brush.set_pressure_curve(curve);
    _brush.set_pressure_smoothing(smoothing);
    _brush.set_tilt_enabled(tilt_enabled);
    update();
}

void RasterCanvas::set_pressure_dynamics(bool size_enabled, bool opacity_enabled, double minimum_size_percent,
                                         double minimum_opacity_percent)
{
    _brush.set_pressure_dynamics(size_enabled, opacity_enabled, percent_fraction(minimum_size_percent, 0.0, 95.0),
                                 percent_fraction(minimum_opacity_percent, 0.0, 100.0));
    update();
}

void RasterCanvas::set_brush_opacity(double percent)
{
    // The lower limit of 1 keeps the brush from becoming fully transparent: 0 gives 0.01.
    _brush.set_brush_opacity(percent_fraction(percent, 1.0, 100.0));
    update();
}

void RasterCanvas::set_stroke_taper(bool start_enabled, bool end_enabled, double length_percent,
                                    double sensitivity_percent)
{
    // Values above 100 are allowed here, so the fractions reach 2.0.
    _brush.set_stroke_taper(start_enabled, end_enabled, percent_fraction(length_percent, 25.0, 200.0),
                            percent_fraction(sensitivity_percent, 50.0, 200.0));
    update();
}

void RasterCanvas::set_brush_dynamics(double flow, double spacing, double streamline, double scatter,
                                      double rotation_jitter, bool follow_stroke_rotation)
{
    _brush.set_dynamics(BrushDynamics{flow, spacing, streamline, scatter, rotation_jitter, follow_stroke_rotation});
    update();
}

void RasterCanvas::set_brush_advanced_dynamics(double size_jitter, double opacity_jitter, double tilt_influence,
                                               const QString& texture_override, double texture_scale,
                                               double texture_strength, double texture_contrast,
                                               double texture_rotation)
{
    // Filled by position: the arguments must follow the field order of the struct, and two swapped
    // numbers would still compile.
    _brush.set_advanced_dynamics(BrushAdvancedDynamics{size_jitter, opacity_jitter, tilt_influence, texture_override,
                                                       texture_scale, texture_strength, texture_contrast,
                                                       texture_rotation});
    update();
}

void RasterCanvas::set_stamp_recolor_enabled(bool enabled)
{
    _brush.set_stamp_recolor_enabled(enabled);
    update();
}

bool RasterCanvas::load_custom_texture(const QString& path)
{
    const bool loaded = _brush.load_custom_texture(path);
    // A failed load leaves the tool and the status text alone and is reported through the return
    // value.
    if (loaded) {
        set_tool_mode(TOOL_DRAW);
        Q_EMIT status_changed(QStringLiteral("Custom brush texture loaded"));
    }
    update();
    return loaded;
}

void RasterCanvas::clear_custom_texture()
{
    _brush.clear_custom_texture();
    Q_EMIT status_changed(QStringLiteral("Custom brush texture removed"));
    update();
}

bool RasterCanvas::load_custom_stamp(const QString& path)
{
    const bool loaded = _brush.load_custom_stamp(path);
    if (loaded) {
        // The engine takes the preset itself: no colour change, no selection handling.
        _brush.set_preset(QStringLiteral("Custom Stamp"));
        set_tool_mode(TOOL_DRAW);
        Q_EMIT status_changed(QStringLiteral("Custom stamp loaded"));
    }
    update();
    return loaded;
}

void RasterCanvas::set_brush_size(double size)
{
    _brush.set_size(size);
    update();
}

void RasterCanvas::set_color(const QColor& color)
{
    _brush.set_color(color);
    // Sends the brush's colour after the change rather than the argument, and as a copy, so a slot
    // that sets another colour does not alter the value being delivered.
    Q_EMIT color_changed(QColor(_brush.color));
    update();
}

// --- Onion skin -------------------------------------------------------------------------------

void RasterCanvas::set_onion_enabled(bool enabled)
{
    _onion_enabled = enabled;
    if (!enabled)
        _clear_onion_ghosts();
    update();
}

void RasterCanvas::set_onion_config(double pre, double post, double pre_opacity, double post_opacity,
                                    const QString& pre_tint, const QString& post_tint, const QString& mode,
                                    bool previous_enabled, bool next_enabled)
{
    // Fractions are dropped before the clamp, so 2.9 gives 2 and a negative count gives 0.
    _onion_pre = int(clamp(truncate_to_int(pre), std::int64_t{0}, std::int64_t{ONION_MAX_PRE}));
    _onion_post = int(clamp(truncate_to_int(post), std::int64_t{0}, std::int64_t{ONION_MAX_POST}));
    _onion_pre_opacity = clamp(pre_opacity, 0.0, 1.0);
    _onion_post_opacity = clamp(post_opacity, 0.0, 1.0);
    _onion_pre_tint = onion_pre_tint_from_text(pre_tint);
    _onion_post_tint = onion_post_tint_from_text(post_tint);
    _onion_mode = onion_mode_from_text(mode);
    _onion_previous_enabled = previous_enabled;
    _onion_next_enabled = next_enabled;
    // Existing ghosts were made with the old counts, tints and opacities.
    _clear_onion_ghosts();
    update();
}

// --- Playback and scrubbing -------------------------------------------------------------------

void RasterCanvas::set_playback(bool active)
{
    // The flag changes before the families are told, and the frame rate is read again at each
    // start and stop; the governor's averages and quality carry over.
    _playback = active;
    _performance_governor.set_target_fps(_project.fps());
    if (active) {
        finish_text_edit();
        for (const std::unique_ptr<CanvasTool>& family : _families)
            family->playback_changed(true);
        // A partial refresh still waiting is dropped along with its area, so it does not run into
        // playback.
        _refresh_timer->stop();
        _pending_dirty = QRectF();
        unsetCursor();
    } else {
        _proxy_prewarm_timer->stop();
        _proxy_prewarm_queue.clear();
        _proxy_prewarm_pending.clear();
        _project.decode_ahead({}); // nothing is coming any more
        for (const std::unique_ptr<CanvasTool>& family : _families)
            family->playback_changed(false);
    }
    update();
}

void RasterCanvas::set_scrubbing(bool active)
{
    // A repeated call does nothing, which spares the full refresh that leaving a scrub costs.
    if (active == _scrubbing)
        return;
    _scrubbing = active;
    _scrub_shown_frame.reset();
    _scrub_step = 0;
    if (active) {
        finish_text_edit();
        _refresh_timer->stop();
        _pending_dirty = QRectF();
        update();
    } else {
        // During playback the frames being decoded ahead are still wanted, so the list is left
        // alone.
        if (!_playback)
            _project.decode_ahead({}); // the scrub's frames ahead are not coming
        refresh_frame();
    }
}

} // namespace morvane
