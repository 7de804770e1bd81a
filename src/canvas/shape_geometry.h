#pragma once

// Shape and gradient geometry without the widget: the eight outlines of the shape tool, the
// guide-snapped end of a Line or Arrow drag, and the gradient brush, target and area.

#include <optional>

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include "canvas/guides.h"

namespace morvane {

// ShapeType: the outlines of the shape tool, exact case.
inline const QString SHAPE_LINE = QStringLiteral("Line");
inline const QString SHAPE_ARROW = QStringLiteral("Arrow");
inline const QString SHAPE_CIRCLE = QStringLiteral("Circle");
inline const QString SHAPE_ELLIPSE = QStringLiteral("Ellipse");
inline const QString SHAPE_POLYGON = QStringLiteral("Polygon");
inline const QString SHAPE_RECTANGLE = QStringLiteral("Rectangle");
inline const QString SHAPE_COMIC_BURST = QStringLiteral("Comic Burst");
inline const QString SHAPE_SPEECH_BUBBLE = QStringLiteral("Speech Bubble");

const QStringList& shape_types();
bool is_shape_type(const QString& name);

// The outline of `type` spanned by the drag from `start` to `end`, in layer coordinates (y down,
// so -90 degrees points up). A type outside the vocabulary is drawn as the pentagon.
QPainterPath shape_path(const QString& type, QPointF start, QPointF end);

// What a shape paints and captures: the outline's bounds grown by the stroke width plus 2.
QRectF shape_bounds(const QPainterPath& outline, double brush_size);

// The end of a shape drag. Line and Arrow, while guides or rulers are shown, stay on the guide
// direction the drag chose (returned for the next move); every other case takes the pointer as
// it is and keeps `locked`.
GuideSnap snap_shape_end(const QString& type, const QTransform& layer_to_scene, QPointF start, QPointF pointer,
                         std::optional<QPointF> locked, const GuideSettings& settings);

// GradientStyle.
inline const QString GRADIENT_LINEAR = QStringLiteral("linear");
inline const QString GRADIENT_RADIAL = QStringLiteral("radial");

// "radial" for a text that begins with "rad" once lower-cased ("Radial Gradient"), else "linear".
QString gradient_style_from_text(const QString& text);

// The two-colour gradient along start -> end with Qt's pad spread: radial about the start with
// radius max(1, length); linear, running one pixel to the right when the drag is under half a
// pixel.
QBrush gradient_brush(const QString& style, QPointF start, QPointF end, const QColor& start_color,
                      const QColor& end_color);

// What a gradient fills: the selection outline, or the frame when nothing is selected.
QPainterPath gradient_target(const QPainterPath& selection, int width, int height);
// The target's bounds within the frame; empty when the target lies outside it.
QRectF gradient_area(const QPainterPath& target, int width, int height);

// "Linear gradient applied", "Radial gradient applied".
QString gradient_status_text(const QString& style);

} // namespace morvane
