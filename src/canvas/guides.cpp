/*
 * Computes and paints drawing aids from plain settings, keeping no state between calls. Snapping
 * maps a drag from layer to scene space, picks or reuses a direction, projects the drag onto it
 * and maps the result back. The chosen direction lasts only if the caller passes it back as the
 * lock on the next call. Symmetry becomes a list of matrices about a centre, and the painters draw
 * guides and axes from the same settings, leaving the painter's state as they found it.
 */
#include "canvas/guides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QStringList>

#include "core/util/numeric.h"

namespace morvane {

namespace {

// The pointer is held at the start until it has moved this far (scene pixels).
constexpr double DIRECTION_LOCK_DISTANCE = 1.5;

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

int points_in_use(const GuideSettings& settings)
{
    // Keeps loops over guide_points inside its three elements: a mode of 0 still uses one point, a
    // mode of 7 uses three.
    return int(clamp(settings.guide_mode, 1, 3));
}

using MatrixEntries = std::array<double, 9>;

// Products of different rotations and reflections can differ in their last bits, so they are
// rounded before being tested for equality.
MatrixEntries rounded_entries(const QTransform& m)
{
    // Rounded values compare with ==, so -0.0 and 0.0 are the same entry.
    return {round_to_decimals(m.m11(), 7), round_to_decimals(m.m12(), 7), round_to_decimals(m.m13(), 7),
            round_to_decimals(m.m21(), 7), round_to_decimals(m.m22(), 7), round_to_decimals(m.m23(), 7),
            round_to_decimals(m.m31(), 7), round_to_decimals(m.m32(), 7), round_to_decimals(m.m33(), 7)};
}

} // namespace

std::vector<QPointF> guide_directions(const QTransform& layer_to_scene, QPointF start_local,
                                      const GuideSettings& settings)
{
    std::vector<QPointF> directions;
    const QPointF s = layer_to_scene.map(start_local);
    if (settings.rulers_enabled) {
        directions.emplace_back(1.0, 0.0);
        directions.emplace_back(0.0, 1.0);
    }
    if (settings.guides_enabled) {
        for (int i = 0; i < points_in_use(settings); ++i) {
            const QPointF d = settings.guide_points[i] - s;
            const double length = std::hypot(d.x(), d.y());
            // A start lying on a vanishing point has no direction towards it. Skipping it avoids
            // dividing by almost zero, so the list can be shorter than the points in use, or
            // empty.
            if (length <= 0.0001)
                continue;
            directions.push_back(d / length);
        }
    }
    return directions;
}

GuideSnap snap_to_guide(const QTransform& layer_to_scene, QPointF start_local, QPointF point_local,
                        std::optional<QPointF> locked, const GuideSettings& settings)
{
    const std::vector<QPointF> directions = guide_directions(layer_to_scene, start_local, settings);
    // With nothing to snap to, the drag is free and an earlier lock is dropped.
    if (directions.empty())
        return {point_local, std::nullopt};
    bool invertible = false;
    const QTransform scene_to_layer = layer_to_scene.inverted(&invertible);
    // A singular matrix offers no way back to layer coordinates. The point passes through and the
    // lock is kept for the next call.
    if (!invertible)
        return {point_local, locked};

    const QPointF s = layer_to_scene.map(start_local);
    const QPointF d = layer_to_scene.map(point_local) - s;
    const double distance = std::hypot(d.x(), d.y());
    QPointF direction;
    // A lock is taken as it is, even if it is no longer among the candidates, and it skips the
    // distance test, so the pointer can return to the start without changing line.
    if (locked) {
        direction = *locked;
    } else {
        // Returning early also keeps the division below away from a zero distance.
        if (distance < DIRECTION_LOCK_DISTANCE)
            return {start_local, std::nullopt};
        const QPointF unit = d / distance;
        double best = -1.0;
        for (const QPointF& candidate : directions) {
            // The absolute value treats a direction as a line, so dragging away from a vanishing
            // point scores like dragging towards it. For a drag of (3, 1), horizontal scores about
            // 0.95 and vertical 0.32. Ties keep the earlier candidate, which puts rulers before
            // vanishing points.
            const double score = std::abs(dot(candidate, unit));
            if (score > best) {
                best = score;
                direction = candidate;
            }
        }
    }
    const double length = std::hypot(direction.x(), direction.y());
    // Only a lock from the caller can be this short, as the candidates are unit vectors.
    if (length < 1e-6)
        return {point_local, std::nullopt};
    direction /= length;
    // The projection needs a unit direction. From s = (10, 10), d = (3, 1) along (1, 0) gives a
    // dot product of 3 and lands on (13, 10).
    const QPointF projected = s + direction * dot(d, direction);
    return {scene_to_layer.map(projected), direction};
}

void drag_guide(int index, QPointF scene_point, double frame_height, GuideSettings& settings)
{
    if (index == -2) {
        // Both horizon points follow, even when only one is in use.
        settings.guide_horizon_y = clamp(scene_point.y(), 0.0, frame_height);
        settings.guide_points[0].setY(settings.guide_horizon_y);
        settings.guide_points[1].setY(settings.guide_horizon_y);
    } else if (index >= 0 && index <= 2) {
        // Unlike the horizon, a point is not clamped and may lie outside the frame.
        settings.guide_points[index] = scene_point;
        if (index < 2)
            settings.guide_horizon_y = scene_point.y();
    }
}

std::vector<QTransform> symmetry_transforms(QPointF centre, const SymmetrySettings& settings)
{
    std::vector<QPointF> reflections{{1.0, 1.0}};
    if (settings.mirror_x)
        reflections.emplace_back(-1.0, 1.0);
    if (settings.mirror_y)
        reflections.emplace_back(1.0, -1.0);
    // Both mirrors together also need their product, a half turn.
    if (settings.mirror_x && settings.mirror_y)
        reflections.emplace_back(-1.0, -1.0);
    const int angles = settings.radial ? int(clamp(settings.copies, 2, 24)) : 1;

    std::vector<QTransform> transforms;
    std::vector<MatrixEntries> taken;
    for (int i = 0; i < angles; ++i) {
        const double angle = 360.0 * i / angles;
        for (const QPointF& reflection : reflections) {
            QTransform m;
            // QTransform applies the last call to a point first: centre to origin, reflect,
            // rotate, then move back.
            m.translate(centre.x(), centre.y());
            m.rotate(angle);
            m.scale(reflection.x(), reflection.y());
            m.translate(-centre.x(), -centre.y());
            const MatrixEntries entries = rounded_entries(m);
            // With both mirrors and 4 copies, 16 products hold only 8 distinct matrices, since a
            // half turn is also a rotation step. Keeping duplicates would repeat the same
            // transform.
            if (std::find(taken.begin(), taken.end(), entries) != taken.end())
                continue;
            taken.push_back(entries);
            transforms.push_back(m);
            // Odd copy counts with both mirrors can exceed the cap: 13 copies give 52 distinct
            // matrices, cut to 48.
            if (int(transforms.size()) >= MAX_SYMMETRY_TRANSFORMS)
                return transforms;
        }
    }
    return transforms;
}

QString symmetry_status_text(const SymmetrySettings& settings)
{
    // Mirror X with 6 radial copies reads "Symmetry: X, radial 6".
    QStringList items;
    if (settings.mirror_x)
        items << QStringLiteral("X");
    if (settings.mirror_y)
        items << QStringLiteral("Y");
    if (settings.radial)
        items << QStringLiteral("radial %1").arg(settings.copies);
    return QStringLiteral("Symmetry: ") + (items.isEmpty() ? QStringLiteral("off") : items.join(QStringLiteral(", ")));
}

void paint_guides(QPainter& painter, const GuideSettings& settings, double width, double height, double scale)
{
    // The floor prevents division by zero and bounds the sizes derived from it; at scale 0.5 a
    // line is 2 scene units wide.
    const double s = std::max(0.02, scale);
    const double line = 1.0 / s;
    const double w = width;
    const double h = height;
    painter.save();
    painter.setClipRect(QRectF(0.0, 0.0, w, h), Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);

    if (settings.rulers_enabled) {
        painter.setPen(QPen(QColor(230, 230, 230, 105), line));
        const double cx = 0.5 * w;
        const double cy = 0.5 * h;
        painter.drawLine(QPointF(0.0, cy), QPointF(w, cy));
        painter.drawLine(QPointF(cx, 0.0), QPointF(cx, h));
        // A 1920 by 1080 frame gets ticks every 90 units; 400 by 300 would give 25 and is raised
        // to 50. The minimum also keeps the loops advancing.
        const double spacing = std::max(50.0, round_half_even(std::min(w, h) / 12.0));
        const double tick = 7.0 / s;
        for (double x = 0.0; x <= w; x += spacing)
            painter.drawLine(QPointF(x, cy - tick), QPointF(x, cy + tick));
        for (double y = 0.0; y <= h; y += spacing)
            painter.drawLine(QPointF(cx - tick, y), QPointF(cx + tick, y));
    }

    if (settings.guides_enabled) {
        const QPen pen(QColor(62, 196, 222, 130), line);
        painter.setPen(pen);
        painter.drawLine(QPointF(0.0, settings.guide_horizon_y), QPointF(w, settings.guide_horizon_y));
        // Corners and edge midpoints, so each point in use sends out eight lines.
        const QPointF targets[8] = {{0.0, 0.0},     {w, 0.0},      {0.0, h},      {w, h},
                                    {0.5 * w, 0.0}, {0.5 * w, h}, {0.0, 0.5 * h}, {w, 0.5 * h}};
        const double radius = 6.0 / s;
        for (int i = 0; i < points_in_use(settings); ++i) {
            const QPointF point = settings.guide_points[i];
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            for (const QPointF& target : targets)
                painter.drawLine(point, target);
            painter.setBrush(i < 2 ? QColor(0xF2, 0xC9, 0x4C) : QColor(0xE8, 0x79, 0xC7));
            painter.drawEllipse(point, radius, radius);
        }
    }
    painter.restore();
}

void paint_symmetry_guides(QPainter& painter, const SymmetrySettings& settings, double width, double height,
                           double scale)
{
    const double s = std::max(0.02, scale);
    const double w = width;
    const double h = height;
    const QPointF centre(0.5 * w, 0.5 * h);
    QPen pen(QColor(239, 92, 145, 150), 1.0 / s);
    // Qt measures dashes in pen widths, so they keep their screen length at any zoom too.
    pen.setStyle(Qt::DashLine);
    painter.save();
    painter.setClipRect(QRectF(0.0, 0.0, w, h), Qt::IntersectClip);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (settings.mirror_x)
        painter.drawLine(QPointF(centre.x(), 0.0), QPointF(centre.x(), h));
    if (settings.mirror_y)
        painter.drawLine(QPointF(0.0, centre.y()), QPointF(w, centre.y()));
    if (settings.radial) {
        // Same range as in symmetry_transforms, giving one spoke per rotation angle.
        const int n = int(clamp(settings.copies, 2, 24));
        // The full diagonal reaches past the frame from its middle at any angle; the clip trims
        // the rest.
        const double length = std::hypot(w, h);
        for (int i = 0; i < n; ++i) {
            const double radians = (360.0 * i / n) * std::numbers::pi / 180.0;
            painter.drawLine(centre, centre + QPointF(std::cos(radians), std::sin(radians)) * length);
        }
    }
    painter.setBrush(QColor(0xF3, 0xC8, 0x4B));
    painter.drawEllipse(centre, 4.0 / s, 4.0 / s);
    painter.restore();
}

} // namespace morvane
