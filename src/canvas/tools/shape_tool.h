#pragma once

// The shape tool: a drag spans an outline with a dashed preview, and the release paints it into
// the active raster layer at the current frame as one undo record.

#include <optional>

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include "canvas/shape_geometry.h"
#include "canvas/tools/canvas_tool.h"

namespace morvane {

class ShapeTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override { return _shaping; }
    void cancel() override { _shaping = false; }
    void playback_changed(bool active) override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;

    // False, leaving everything, for a name that is no shape type.
    bool set_shape_type(const QString& name);
    void set_options(bool stroke, bool fill, const QColor& fill_color);

    const QString& shape_type() const { return _shape_type; }
    const QColor& fill_color() const { return _shape_fill_color; }
    QPointF start() const { return _shape_start; }
    QPointF end() const { return _shape_end; }

private:
    QPainterPath shape_outline() const;

    QString _shape_type = SHAPE_LINE;
    bool _shape_stroke = true;
    bool _shape_fill = false;
    QColor _shape_fill_color = QColor(0xFF, 0xFF, 0xFF);
    bool _shaping = false;
    QPointF _shape_start;
    QPointF _shape_end;
    std::optional<QPointF> _shape_constraint_vector;
};

} // namespace morvane
