#pragma once

// What a canvas tool may reach of its canvas: the view mapping, the project, the brush, the
// shared selection, refresh requests, the cursor and the canvas's signals.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariantMap>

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

    // --- Refresh and cursor ---------------------------------------------------------------
    void update() const;
    void update(const QRect& widget_area) const;
    void invalidate(std::optional<int> frame = std::nullopt) const;
    void refresh_frame() const;
    void refresh_region(const QRectF& rect) const;
    // Patches what the refreshes asked for now rather than on the refresh timer.
    void flush_refresh() const;
    // Updates a text layer while the shown composite stays as it is, for the refresh of the
    // text's own area that follows.
    void update_text_keeping_composite(const QString& layer_id, const QVariantMap& values) const;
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
    bool apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                   double scale_y) const;

    // Held while a tool edits the project's pixels: the notices of its edit leave the composite
    // to the partial refreshes the tool requests itself.
    class OwnEdit {
    public:
        explicit OwnEdit(const ToolContext& context);
        ~OwnEdit();
        OwnEdit(const OwnEdit&) = delete;
        OwnEdit& operator=(const OwnEdit&) = delete;

    private:
        RasterCanvas& _canvas;
    };

    // Runs `work` at a Qt edge (a slot of a tool's own widget): a project refusal becomes a
    // status text, anything else a crash record.
    void guarded(const std::function<void()>& work) const noexcept;

    RasterCanvas& canvas() const { return _canvas; }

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
