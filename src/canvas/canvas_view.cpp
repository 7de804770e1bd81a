// View mapping: where the frame sits in the widget and how points travel between widget, frame,
// scene and layer coordinates. Recomputed on every call, except the mapping of an open stroke.

#include <algorithm>

#include "canvas/raster_canvas.h"
#include "canvas/tools/tool_table.h"

namespace morvane {

// The max(1.0, ...) guards keep the fit positive in a widget narrower than the 36-pixel margin,
// and the 0.02 floor stops a tiny zoom from collapsing the scale. A 1920 x 1080 frame in a 1036 x
// 836 widget fits at min(1000/1920, 800/1080), about 0.52, before zoom.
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
    // QTransform products apply the left factor first: the frame's centre moves to the origin, is
    // mirrored and scaled, then rotated, then placed at the widget's centre plus pan. Flip and
    // rotation therefore pivot on the frame's centre, and pan stays in widget pixels at any zoom.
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
    // The camera is left out, so the frame's outline stays put while a camera move shifts the
    // scene beneath it.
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
    const bool in_layer = !_playback && !tool_row(_tool).scene_coordinates;
    if (_live_paint && in_layer) {
        // A stroke maps every packet alike: the camera and layer transforms are evaluated once.
        const int frame = _project.current_frame();
        const StrokeMapping* mapping = _stroke_mapping ? &*_stroke_mapping : nullptr;
        // Pan is compared by component because QPointF's == is fuzzy. Camera and layer transforms
        // are not part of the key, so changing them alone keeps the stored mapping.
        if (!mapping || mapping->zoom != zoom || mapping->pan.x() != pan.x()
            || mapping->pan.y() != pan.y() || mapping->rotation != view_rotation
            || mapping->flip_x != view_flip_x || mapping->size != size() || mapping->frame != frame) {
            bool invertible = false;
            StrokeMapping fresh{zoom, pan, view_rotation, view_flip_x, size(), frame,
                                canvas_transform().inverted(&invertible), std::nullopt};
            if (!invertible)
                return QPointF();
            bool layer_invertible = false;
            const QTransform layer_inverse = _project.active_layer_transform(frame).inverted(&layer_invertible);
            // A layer transform without an inverse leaves this empty, and points then stay in
            // scene coordinates, as on the uncached path below.
            if (layer_invertible)
                fresh.layer_inverse = layer_inverse;
            mapping = &_stroke_mapping.emplace(fresh);
        }
        const QPointF scene = mapping->inverse.map(QPointF(x, y));
        return mapping->layer_inverse ? mapping->layer_inverse->map(scene) : scene;
    }
    bool invertible = false;
    const QTransform inverse = canvas_transform().inverted(&invertible);
    if (!invertible)
        return QPointF();
    const QPointF scene = inverse.map(QPointF(x, y));
    if (!in_layer)
        return scene;
    bool layer_invertible = false;
    const QTransform layer_inverse =
        _project.active_layer_transform(_project.current_frame()).inverted(&layer_invertible);
    return layer_invertible ? layer_inverse.map(scene) : scene;
}

QRect RasterCanvas::dirty_to_screen(const QRectF& rect) const
{
    // A rotated rectangle maps to its bounding box; the margin is in widget pixels, and
    // toAlignedRect rounds outward, so 10.4..20.2 becomes 4..27.
    return canvas_transform().mapRect(rect).adjusted(-6.0, -6.0, 6.0, 6.0).toAlignedRect();
}

} // namespace morvane
