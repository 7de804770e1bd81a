// View mapping: where the frame sits in the widget and how points travel between widget, frame,
// scene and layer coordinates. Recomputed on every call; nothing is cached.

#include <algorithm>

#include "canvas/raster_canvas.h"

namespace morvane {

double RasterCanvas::view_scale() const
{
    const double w = _project.width();
    const double h = _project.height();
    const double fit = std::min(std::max(1.0, width() - 36.0) / w, std::max(1.0, height() - 36.0) / h);
    return std::max(0.02, fit * zoom);
}

QTransform RasterCanvas::view_transform() const
{
    const double s = view_scale();
    QTransform rotation;
    rotation.rotate(view_rotation);
    return QTransform::fromTranslate(-0.5 * _project.width(), -0.5 * _project.height())
        * QTransform::fromScale(view_flip_x ? -s : s, s) * rotation
        * QTransform::fromTranslate(0.5 * width() + pan.x(), 0.5 * height() + pan.y());
}

QTransform RasterCanvas::canvas_transform() const
{
    return _project.camera_transform(_project.current_frame()) * view_transform();
}

QPolygonF RasterCanvas::canvas_polygon() const
{
    return view_transform().map(QPolygonF(QRectF(0.0, 0.0, _project.width(), _project.height())));
}

QPointF RasterCanvas::to_scene(double x, double y) const
{
    bool invertible = false;
    const QTransform inverse = canvas_transform().inverted(&invertible);
    return invertible ? inverse.map(QPointF(x, y)) : QPointF();
}

QPointF RasterCanvas::to_canvas(double x, double y) const
{
    bool invertible = false;
    const QTransform inverse = canvas_transform().inverted(&invertible);
    if (!invertible)
        return QPointF();
    const QPointF scene = inverse.map(QPointF(x, y));
    if (_playback || !tool_works_in_layer_coordinates(_tool_mode))
        return scene;
    bool layer_invertible = false;
    const QTransform layer_inverse =
        _project.active_layer_transform(_project.current_frame()).inverted(&layer_invertible);
    return layer_invertible ? layer_inverse.map(scene) : scene;
}

QRect RasterCanvas::dirty_to_screen(const QRectF& rect) const
{
    return canvas_transform().mapRect(rect).adjusted(-6.0, -6.0, 6.0, 6.0).toAlignedRect();
}

} // namespace morvane
