#pragma once

// What a canvas tool may reach of its canvas: the view mapping, the project, the brush, the
// shared selection, refresh requests, the cursor and the canvas's signals.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariantMap>

#include "canvas/fill_support.h"
#include "canvas/guides.h"
#include "canvas/tools/canvas_tool.h"

class QCursor;
class QWidget;

namespace morvane {

class BrushEngine;
class CanvasProject;
class RasterCanvas;
struct RasterUndoCommand;
struct TextUndoCommand;

// The drawing selection every tool sees: its outline in the active layer's pixels and the pivot
// that transforms turn and scale about.
struct CanvasSelection {
    QPainterPath path;
    QPointF pivot;
};

// The key an open stroke paints into, which the canvas's refreshes patch the composite from.
struct LivePaint {
    const QImage* image = nullptr;
    int frame = 0;
    QString layer_id;
    // The layer shows without its filters while it is painted.
    bool filter_bypass = false;
};

class ToolContext {
public:
    explicit ToolContext(RasterCanvas& canvas) : _canvas(canvas) {}
    ToolContext(const ToolContext&) = delete;
    ToolContext& operator=(const ToolContext&) = delete;

    // --- Project, brush, tools ------------------------------------------------------------
    const CanvasProject& project() const;
    std::uint64_t project_generation() const;
    BrushEngine& brush() const;
    ToolId active_tool() const;
    CanvasTool& tool(ToolId id) const;
    // The family object of type Family.
    template <typename Family>
    Family& family() const;
    // Makes `id` the active tool as the tool commands do.
    void choose_tool(ToolId id) const;
    CanvasSelection& selection() const;
    bool playback() const;
    // The paint clock, in milliseconds.
    double paint_clock_ms() const;
    // Whether work ahead of an edit (the layers under a stroke, a fill's region) may start: not
    // during playback or scrubbing, in low-memory mode or under critical memory pressure.
    bool background_preparation_allowed() const;

    // --- View -----------------------------------------------------------------------------
    double view_scale() const;
    QTransform view_transform() const;   // frame -> widget
    QTransform canvas_transform() const; // scene -> widget
    // A widget point in the active tool's coordinates, and in the scene.
    QPointF to_canvas(QPointF widget) const;
    QPointF to_scene(QPointF widget) const;
    QPointF last_screen() const;
    QRect widget_rect() const;
    qreal device_pixel_ratio() const;
    QWidget& widget() const;
    GuideSettings guide_settings() const;
    // Takes the horizon and vanishing points of `settings`.
    void move_guides(const GuideSettings& settings) const;
    // A drag from `start` to `point` (layer coordinates) held to the guides or rulers; none while
    // both are off.
    std::optional<GuideSnap> snap_to_guides(QPointF start, QPointF point, std::optional<QPointF> locked) const;
    // The copies of a dab the symmetry settings ask for, in layer coordinates; the identity alone
    // without symmetry.
    const std::vector<QTransform>& symmetry_transforms() const;
    // Where a stroke may start, in layer coordinates.
    QRectF workspace_rect() const;
    // Widget pixels per layer pixel of the brush ring.
    double ring_scale() const;

    // --- Refresh and cursor ---------------------------------------------------------------
    void update() const;
    void update(const QRect& widget_area) const;
    void invalidate(std::optional<int> frame = std::nullopt) const;
    void refresh_frame() const;
    void refresh_region(const QRectF& rect) const;
    // Patches what the refreshes asked for now rather than on the refresh timer.
    void flush_refresh() const;
    // Some refresh waits for the refresh timer.
    bool refresh_pending() const;

    // --- Painting into the composite ------------------------------------------------------
    // Starts blending the layers under the active one for the strokes and fills to come.
    void prepare_patch_stack() const;
    // From now until end_live_paint, refreshes patch the composite from `paint`'s image, calling
    // `painter`'s before_refresh first; a filtered layer shows unfiltered at once.
    void begin_live_paint(CanvasTool& painter, LivePaint paint) const;
    void end_live_paint() const;

    // A fill's patch of one layer's drawing on its way into the composite.
    class CompositePatch {
    public:
        ~CompositePatch();
        CompositePatch(const CompositePatch&) = delete;
        CompositePatch& operator=(const CompositePatch&) = delete;

        // Where the patch reports each band it laid; empty unless the composite takes the bands
        // as they are laid.
        FillBandLaid bands();
        // The patch is laid whole. Bands left open (a failure while laying) leave the composite
        // to be made anew when next shown.
        void laid();
        // Nothing is shown of the patch: the layers it held go.
        void drop();
        // Shows the laid patch: as it was laid in bands, unless the composite was replaced
        // since; else blended onto the kept layers under it where that is exact, composited
        // alone, or the frame whole when the key is new or the patch covers most of it.
        void show(bool created_key);

    private:
        friend class ToolContext;
        CompositePatch(RasterCanvas& canvas, int frame, const QString& layer_id, const QImage& drawing,
                       const QRect& area, bool may_band);
        void close_bands(bool all);
        void release_kept_split();

        RasterCanvas& _canvas;
        int _frame;
        QString _layer_id;
        const QImage& _drawing;
        QRect _area;
        qint64 _composite_before = 0;
        qint64 _composite_banded = 0;
        bool _banded = false;
        bool _bands_open = false;
        bool _split_kept = false;
    };
    // The patch of `drawing`, `layer_id`'s key on `frame`, over `area`; `may_band` when the
    // composite shows the key and it is not new.
    std::unique_ptr<CompositePatch> begin_composite_patch(int frame, const QString& layer_id, const QImage& drawing,
                                                          const QRect& area, bool may_band) const;
    // Repaints the brush ring's squares about its old and new widget points.
    void repaint_brush_ring(QPointF previous, QPointF current) const;
    void set_cursor(const QCursor& cursor) const;
    void unset_cursor() const;

    // --- Telling --------------------------------------------------------------------------
    void status(const QString& text) const;
    void undo_record(const RasterUndoCommand& record) const;
    void text_undo_record(const TextUndoCommand& record) const;
    void content_changed(int frame) const;
    void layer_structure_changed() const;
    void selection_changed(bool non_empty) const;
    void set_color(const QColor& color) const;
    // Selects the whole frame, telling as the command does.
    void select_all() const;
    // Makes `path` the selection, its centre the pivot unless it is empty, and tells.
    void set_selection(const QPainterPath& path) const;
    bool apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                   double scale_y) const;

    // Runs `work` at a Qt edge (a slot of a tool's own widget): a project refusal becomes a
    // status text, anything else a crash record.
    void guarded(const std::function<void()>& work) const noexcept;

private:
    CanvasTool& find_family(bool (*matches)(const CanvasTool&)) const;

    RasterCanvas& _canvas;
};

template <typename Family>
Family& ToolContext::family() const
{
    return static_cast<Family&>(
        find_family([](const CanvasTool& tool) { return dynamic_cast<const Family*>(&tool) != nullptr; }));
}

} // namespace morvane
