/*
 * Replays one side of a transform key edit and estimates what the record weighs. apply() hands the
 * chosen value and interpolation to restore_track_key, where an absent value stands for no key at
 * that frame. applies_to() answers separately whether the layer or group still exists; apply()
 * does not ask it.
 */
#include "ui/history/animation_record.h"

#include "core/animation/easing.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

bool AnimationRecord::apply(RasterProject& project, HistorySide side) const
{
    const bool before = side == HistorySide::Before;
    const std::optional<Json>& value = before ? data.before : data.after;
    const std::optional<QString>& mode = before ? data.before_interpolation : data.after_interpolation;
    try {
        // Without a stored frame, the write goes to the frame that is current when the record is
        // replayed, not when it was made.
        project.restore_track_key(data.target, data.layer, data.frame.value_or(project.scene().current_frame()), value,
                                  mode ? *mode : QString::fromLatin1(DEFAULT_INTERPOLATION));
    } catch (const MorvaneError&) {
        // A stored state that no longer converts.
        return false;
    }
    return true;
}

bool AnimationRecord::applies_to(const RasterProject& project) const
{
    // The comparison ignores case, and any kind other than camera or group is looked up as a layer
    // id.
    const QString kind = data.target.toLower();
    if (kind == QLatin1String("camera"))
        return true;
    if (kind == QLatin1String("group"))
        return project.scene().group(data.layer) != nullptr;
    return project.scene().layer(data.layer) != nullptr;
}

std::size_t AnimationRecord::byte_estimate() const
{
    PayloadEstimate e;
    e.kind("animation");
    e.text("target", data.target);
    e.text("layer", data.layer);
    e.value("frame", data.frame.has_value());
    // A side without a key still costs the flat 64 bytes of other().
    e.sides(data.before, data.after, [&e](const std::optional<Json>& side) {
        if (side)
            e.json(*side);
        else
            e.other();
    });
    // Pointers to the optionals avoid copying them, and only a mode that is present is counted.
    for (const auto& [name, mode] : {std::pair{"beforeInterpolation", &data.before_interpolation},
                                     std::pair{"afterInterpolation", &data.after_interpolation}}) {
        if (*mode)
            e.text(name, **mode);
    }
    return e.sum();
}

} // namespace morvane
