#pragma once

// The selection tools and the pixel transform of the selection: rectangle and lasso drags (one
// family, the active row says which), select all, moving, turning, scaling and mirroring the
// selected pixels with their record, cropping the active layer, and the selection outline.

#include <optional>

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include "canvas/selection_geometry.h"
#include "canvas/tools/canvas_tool.h"

namespace morvane {

class SelectionTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override { return _selecting; }
    // Ends a drag and forgets its points; the selection stays as it is.
    void cancel() override;
    void other_tool_chosen(ToolId previous) override;
    void playback_changed(bool active) override;
    std::optional<QCursor> cursor() const override { return QCursor(Qt::CrossCursor); }
    void paint_overlay(QPainter& painter, double cosmetic_width) override;

    void set_operation(const QString& text);
    const QString& operation() const { return _operation; }
    const QList<QPointF>& points() const { return _points; }
    const QPainterPath& base_path() const { return _base_path; }

    void select_all();
    bool apply_transform(double translate_x, double translate_y, double rotation, double scale_x, double scale_y,
                         std::optional<QPointF> pivot);
    bool crop_active_layer();

private:
    bool _selecting = false;
    QList<QPointF> _points;
    QPainterPath _base_path;
    QPointF _start;
    QString _operation = SELECTION_REPLACE;
    QString _drag_operation = SELECTION_REPLACE;
};

// The rows served by the selection family.
bool is_selection_tool(ToolId id);

} // namespace morvane
