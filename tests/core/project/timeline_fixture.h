#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "project_helpers.h"

namespace morvane::test {

inline QImage filled(QColor colour, int size = 64)
{
    QImage image = empty_image(size, size);
    image.fill(colour);
    return image;
}

// One letter per drawing colour, so that a strip of frames reads at a glance.
inline QChar drawing_letter(const QImage& image)
{
    const QRgb p = image.pixel(1, 1);
    if (qAlpha(p) == 0)
        return QLatin1Char('0');
    if (p == qRgb(255, 0, 0))
        return QLatin1Char('R');
    if (p == qRgb(0, 255, 0))
        return QLatin1Char('G');
    if (p == qRgb(0, 0, 255))
        return QLatin1Char('B');
    if (p == qRgb(255, 255, 0))
        return QLatin1Char('Y');
    return QLatin1Char('?');
}

// What the layer shows on frames 0 .. length-1: a drawing letter, '0' for a transparent key,
// '.' where the layer shows nothing.
inline QString strip(RasterProject& project, const QString& layer_id, int length = 14)
{
    QString result;
    for (int frame = 0; frame < length; ++frame) {
        const std::optional<QImage> image = project.display_image(frame, layer_id);
        result += image ? drawing_letter(*image) : QLatin1Char('.');
    }
    return result;
}

template <typename Range>
QString joined(const Range& frames)
{
    QStringList parts;
    for (const auto& frame : frames) {
        if constexpr (std::is_integral_v<std::decay_t<decltype(frame)>>)
            parts << QString::number(frame);
        else
            parts << QString::number(frame.first);
    }
    return parts.join(QLatin1Char(' '));
}

inline QString key_list(const RasterProject& project, const QString& layer_id)
{
    const auto found = project.scene().keys().find(layer_id);
    return found == project.scene().keys().end() ? QStringLiteral("-") : joined(found->second);
}

// Layers A (raster, active), B (raster) and T (text) on a 64 x 64 canvas, frames 0..12.
// A: red stored at 0, a blank key at 4, green at 8 painted but not yet encoded.
// B: blue at 0, yellow at 6, both stored. Camera keys at 0 and 10; A's transform keys at
// 0 and 5 with a loop over 5..9; B and T have their one transform key at 0.
struct TimelineFixture {
    TimelineFixture() : project(64, 64)
    {
        project.set_frame_range(project.scene().frame_start(), 12);
        project.set_playback_range(project.scene().playback_start(), 12);
        project.set_current_frame(2);
        a = project.scene().layers().front().id;
        project.edit_layer(a, [](Layer& l) { l.name = QStringLiteral("A"); });
        b = add_layer(QStringLiteral("B"), false);
        t = add_layer(QStringLiteral("T"), true);
        project.set_active_layer(a);

        project.set_layer_keys(a, {0, 4, 8});
        project.set_frame_encoded(0, a, png_bytes(filled(Qt::red)));
        *project.edit_image(8, a) = filled(Qt::green);
        project.mark_dirty(8, a);
        project.set_layer_keys(b, {0, 6});
        project.set_frame_encoded(0, b, png_bytes(filled(Qt::blue)));
        project.set_frame_encoded(6, b, png_bytes(filled(Qt::yellow)));

        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys[10] = CameraState{10, 0, 1, 0}; });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[a][5] = LayerTransformState{30, 0, 1, 1, 0, 1}; });
        project.set_animation_loop(QStringLiteral("layer"), a, 5, 9);
        project.set_modified(false);
    }

    QString add_layer(const QString& name, bool text)
    {
        project.add_layer(QString::fromLatin1(text ? TEXT_LAYER : RASTER_LAYER));
        const QString id = project.scene().layers().back().id;
        project.edit_layer(id, [&](Layer& l) { l.name = name; });
        project.set_layer_keys(id, {0});
        return id;
    }

    // Transform keys of A and B, "A/B".
    QString transforms() const
    {
        return joined(project.scene().layer_transform_keys().at(a)) + QLatin1Char('/') + joined(project.scene().layer_transform_keys().at(b));
    }

    QString loop() const
    {
        const auto found = project.scene().animation_loop(QStringLiteral("layer"), a);
        return found ? QStringLiteral("%1-%2").arg(found->start).arg(found->end) : QString();
    }

    RasterProject project;
    QString a;
    QString b;
    QString t;
};

} // namespace morvane::test
