#pragma once

// Drawing aids without the widget: perspective guide and ruler directions, snapping a drag onto
// one of them, dragging the guide handles, mirror and radial symmetry matrices, and painting
// guides and symmetry axes in scene coordinates.

#include <optional>
#include <vector>

#include <QPointF>
#include <QString>
#include <QTransform>

class QPainter;

namespace morvane {

struct GuideSettings {
    bool guides_enabled = false;
    bool rulers_enabled = false;
    int guide_mode = 2; // vanishing points in use
    double guide_horizon_y = 0.0;
    QPointF guide_points[3];
};

// Unit vectors in scene coordinates from the start (mapped to the scene by `layer_to_scene`):
// rulers first, then towards each vanishing point in use.
std::vector<QPointF> guide_directions(const QTransform& layer_to_scene, QPointF start_local,
                                      const GuideSettings& settings);

struct GuideSnap {
    QPointF point; // layer coordinates
    std::optional<QPointF> direction;
};

// The point held on the line through the start along the locked direction, or along the guide
// direction closest to the drag once it has moved 1.5 scene pixels.
GuideSnap snap_to_guide(const QTransform& layer_to_scene, QPointF start_local, QPointF point_local,
                        std::optional<QPointF> locked, const GuideSettings& settings);

// Moves the dragged handle (-2 the horizon, 0..2 a vanishing point) to `scene_point`.
void drag_guide(int index, QPointF scene_point, double frame_height, GuideSettings& settings);

struct SymmetrySettings {
    bool mirror_x = false;
    bool mirror_y = false;
    bool radial = false;
    int copies = 6;
    bool any() const { return mirror_x || mirror_y || radial; }
    friend bool operator==(const SymmetrySettings&, const SymmetrySettings&) = default;
};

inline constexpr int MAX_SYMMETRY_TRANSFORMS = 48;

// Identity first; reflections inner, angles outer; numerically equal matrices once; at most 48.
std::vector<QTransform> symmetry_transforms(QPointF centre, const SymmetrySettings& settings);

QString symmetry_status_text(const SymmetrySettings& settings);

// Painted in scene coordinates, clipped to the frame (0, 0, width, height); `scale` is the view
// scale (at least 0.02 is used), so that lines stay one screen pixel wide.
void paint_guides(QPainter& painter, const GuideSettings& settings, double width, double height, double scale);
void paint_symmetry_guides(QPainter& painter, const SymmetrySettings& settings, double width, double height,
                           double scale);

} // namespace morvane
