#pragma once

// The gradient tool: a drag spans the gradient's axis with a dashed preview, and the release fills
// the selection (or the frame) of the active raster layer as one undo record.

#include <QColor>
#include <QPointF>
#include <QString>

#include "canvas/shape_geometry.h"
#include "canvas/tools/canvas_tool.h"

namespace morvane {

class GradientTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override { return _dragging; }
    void cancel() override { _dragging = false; }
    std::optional<QCursor> cursor() const override { return QCursor(Qt::CrossCursor); }
    void paint_overlay(QPainter& painter, double cosmetic_width) override;

    void set_options(const QString& style, const QColor& secondary_color);
    const QString& style() const { return _style; }
    const QColor& secondary_color() const { return _secondary_color; }

private:
    QString _style = GRADIENT_LINEAR;
    QColor _secondary_color = QColor(0xFF, 0xFF, 0xFF);
    bool _dragging = false;
    QPointF _start;
    QPointF _end;
};

} // namespace morvane
