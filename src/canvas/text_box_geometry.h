#pragma once

// Where a text layer's box and its two handles lie, and what a drag of them does to the text
// data. Everything is in the layer's own pixels; tolerances come in screen pixels and are turned
// into layer pixels by the view scale.

#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include "core/project/records.h"

namespace morvane {

// Screen pixels within which a press takes a handle.
inline constexpr double TEXT_HANDLE_TOLERANCE_PX = 10.0;
// Layer pixels between the top edge of the box and the rotation handle.
inline constexpr double TEXT_ROTATION_HANDLE_OFFSET = 32.0;

inline const QString TEXT_DRAG_MOVE = QStringLiteral("move");
inline const QString TEXT_DRAG_ROTATE = QStringLiteral("rotate");
inline const QString TEXT_DRAG_SCALE = QStringLiteral("scale");

struct TextBoxGeometry {
    // Box coordinates to layer coordinates: scale, then rotate, then translate to (x, y).
    QTransform placement;
    // The box's corners; the first edge is the top edge.
    QPolygonF box;
    QPointF scale_handle;    // the bottom-right corner
    QPointF rotation_handle; // above the middle of the top edge, turning with the box
    QPointF top_middle;
};

TextBoxGeometry text_box_geometry(const TextData& data);

// Screen pixels as layer pixels at `view_scale`.
double screen_to_layer_pixels(double screen_pixels, double view_scale);

// The drag a press at `point` starts: the rotation handle first, then the scale handle, then the
// inside of the box; empty elsewhere.
QString text_box_hit(const TextBoxGeometry& geometry, QPointF point, double view_scale);

// The text data after dragging from `start` to `point`, from the data at the press.
TextData dragged_text_data(const TextData& initial, const QString& interaction, QPointF start, QPointF point);

} // namespace morvane
