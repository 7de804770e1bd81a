// Guides and symmetry of the canvas: the settings, guide-handle dragging, snapping in the active
// layer's coordinates, the cached symmetry matrices and the overlays.

#include <QPainter>

#include "canvas/raster_canvas.h"
#include "core/util/numeric.h"

namespace morvane {

GuideSettings RasterCanvas::_guide_settings() const
{
    GuideSettings settings;
    settings.guides_enabled = _guides_enabled;
    settings.rulers_enabled = _rulers_enabled;
    settings.guide_mode = _guide_mode;
    settings.guide_horizon_y = _guide_horizon_y;
    for (int i = 0; i < 3; ++i)
        settings.guide_points[i] = _guide_points[i];
    return settings;
}

SymmetrySettings RasterCanvas::_symmetry_settings() const
{
    return SymmetrySettings{_symmetry_x, _symmetry_y, _radial_symmetry, _radial_copies};
}

void RasterCanvas::set_guide_options(bool enabled, int mode, bool rulers)
{
    _guides_enabled = enabled;
    _rulers_enabled = rulers;
    // Modes run from 1 to 3, so 0 becomes 1 and 7 becomes 3. No mode means off: that is left to
    // the two switches above.
    _guide_mode = clamp(mode, 1, 3);
    update();
}

void RasterCanvas::reset_guides()
{
    _reset_guides_for_size();
    update();
}

void RasterCanvas::set_symmetry(bool x_enabled, bool y_enabled, bool radial_enabled, int copies)
{
    _symmetry_x = x_enabled;
    _symmetry_y = y_enabled;
    _radial_symmetry = radial_enabled;
    // Radial symmetry needs at least two copies: 1 becomes 2, and 100 becomes 24. The status text
    // below is built from the stored fields, so it reflects the limited count.
    _radial_copies = clamp(copies, 2, 24);
    Q_EMIT status_changed(symmetry_status_text(_symmetry_settings()));
    update();
}

// The scene's centre in the active layer's own pixels, where strokes are mirrored. In a 1920 x
// 1080 scene the centre is (960, 540); on a layer moved 100 to the right it maps back to (860,
// 540). A layer squeezed to nothing has no inverse, and the scene centre is then used unmapped.
QPointF RasterCanvas::_symmetry_local_center() const
{
    const QPointF centre(0.5 * _project.width(), 0.5 * _project.height());
    bool invertible = false;
    const QTransform to_layer = _project.active_layer_transform(_project.current_frame()).inverted(&invertible);
    return invertible ? to_layer.map(centre) : centre;
}

// The reference points into the cache, and a later call may replace its contents, so it must not
// be kept across calls.
const std::vector<QTransform>& RasterCanvas::_symmetry_transforms()
{
    // Asked once per painted segment: rebuilt only when the settings, the frame or the active
    // layer's transform may have changed.
    SymmetryCacheKey key;
    key.settings = _symmetry_settings();
    // With all symmetry off, the frame and transform stay out of the key, so changing frame or
    // moving the layer rebuilds nothing.
    if (key.settings.any()) {
        key.frame = _project.current_frame();
        key.transform = _project.active_layer_transform_revision();
    }
    // Without symmetry the list holds one identity transform rather than being empty, so a loop
    // over it still handles the original point once.
    if (!_symmetry_cache_key || !(*_symmetry_cache_key == key)) {
        _symmetry_cache = key.settings.any() ? symmetry_transforms(_symmetry_local_center(), key.settings)
                                             : std::vector<QTransform>{QTransform()};
        _symmetry_cache_key = key;
    }
    return _symmetry_cache;
}

std::vector<QPointF> RasterCanvas::_guide_directions(QPointF start_local) const
{
    return guide_directions(_project.active_layer_transform(_project.current_frame()), start_local,
                            _guide_settings());
}

GuideSnap RasterCanvas::_snap_to_active_guide(QPointF start_local, QPointF point_local,
                                              std::optional<QPointF> locked) const
{
    return snap_to_guide(_project.active_layer_transform(_project.current_frame()), start_local, point_local, locked,
                         _guide_settings());
}

void RasterCanvas::_draw_guide_overlays(QPainter& painter)
{
    // Either switch is enough to paint, as guides and rulers share one painting call that gets
    // both flags in its settings.
    if (_guides_enabled || _rulers_enabled)
        _draw_guides(painter);
    if (_symmetry_settings().any())
        _draw_symmetry_guides(painter);
}

void RasterCanvas::_draw_guides(QPainter& painter)
{
    paint_guides(painter, _guide_settings(), _project.width(), _project.height(), view_scale());
}

void RasterCanvas::_draw_symmetry_guides(QPainter& painter)
{
    paint_symmetry_guides(painter, _symmetry_settings(), _project.width(), _project.height(), view_scale());
}

} // namespace morvane
