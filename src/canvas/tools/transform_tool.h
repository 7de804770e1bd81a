#pragma once

// The transform tool: the gizmo at the selection's pivot, the drag that lifts the selected pixels
// into a preview and applies the result once on release, pivot editing, and the read-out box.

#include <optional>

#include <QImage>
#include <QPointF>
#include <QString>
#include <QTransform>

#include "canvas/tools/canvas_tool.h"
#include "canvas/transform_gizmo.h"

namespace morvane {

class TransformTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    void hover(const ToolPointer& pointer, QPointF previous) override;
    bool interaction_open() const override { return _transforming || _pivot_dragging; }
    void cancel() override;
    void chosen() override;
    void other_tool_chosen(ToolId previous) override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;
    void paint_pivot_mark(QPainter& painter, QPointF pivot, double cosmetic_width) override;
    void paint_widget_overlay(QPainter& painter) override;

    // False, leaving everything, for a text that names no operation.
    bool set_operation(const QString& text);
    bool set_pivot_edit_mode(bool enabled);
    bool reset_pivot();
    // Ends the drag, pivot editing and the preview; the selection and its pivot stay.
    void end_work();
    // Memory is short: the lifted pixels go, and a drag under way goes on without its preview.
    void drop_preview() { _preview_image = QImage(); }
    // The read-out shows what a pixel transform just applied.
    void show_applied(double translate_x, double translate_y, double rotation, double scale_x, double scale_y);

    // The gizmo part under `point` (layer coordinates), empty without a selection or a hit.
    QString hit_gizmo(QPointF point) const;

    bool transforming() const { return _transforming; }
    bool pivot_edit_mode() const { return _pivot_edit_mode; }
    bool pivot_dragging() const { return _pivot_dragging; }
    const QString& operation() const { return _operation; }
    const QString& kind() const { return _kind; }
    const QString& hover_kind() const { return _hover_kind; }
    QPointF translate() const { return _translate; }
    double rotation() const { return _rotation; }
    double scale() const { return _scale; }
    double scale_x() const { return _scale_x; }
    double scale_y() const { return _scale_y; }
    const QTransform& matrix() const { return _matrix; }
    const QImage& preview_image() const { return _preview_image; }

private:
    TransformGizmoGeometry gizmo_geometry(std::optional<QPointF> pivot = std::nullopt) const;
    // The hover kind and cursor at `point`, or with nothing hovered.
    void update_cursor_at(std::optional<QPointF> point);
    void reset_values();

    bool _transforming = false;
    bool _pivot_edit_mode = false;
    bool _pivot_dragging = false;
    QPointF _start;
    QString _operation = TRANSFORM_MOVE;
    QString _kind = TRANSFORM_MOVE;
    QString _hover_kind;
    QPointF _translate;
    double _rotation = 0.0;
    double _scale = 1.0;
    double _scale_x = 1.0;
    double _scale_y = 1.0;
    QImage _preview_image;
    QTransform _matrix;
};

} // namespace morvane
