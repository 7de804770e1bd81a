/*
 * Restores the whole timeline from one of two snapshots, and estimates what both weigh. Applying
 * hands the chosen snapshot to the project in one call. The estimate walks a snapshot part by
 * part, with small helpers adding to one shared PayloadEstimate. Each record starts its own
 * estimate, so a snapshot shared by two records counts in both.
 */
#include "ui/history/timeline_record.h"

#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

namespace {

void frame_key(PayloadEstimate& e, const FrameKey& value)
{
    e.other();
    e.text(value.layer_id);
}

// A template, so that camera, layer and group tracks can all pass through it whatever their map
// type.
template <typename Map>
void json_track(PayloadEstimate& e, const Map& track)
{
    for (const auto& [frame, state] : track) {
        e.other();
        e.json(state);
    }
}

void snapshot(PayloadEstimate& e, const TimelineSnapshot& s)
{
    // Only the names are passed: the values of these fields do not affect the estimate.
    for (const char* name : {"fps", "frame_start", "frame_end", "playback_start", "playback_end", "current_frame"})
        e.value(name);
    e.text("playback_mode", s.playback_mode);
    e.key("keys");
    for (const auto& [layer_id, frames] : s.keys) {
        e.text(layer_id);
        // Counted without walking the frames: 24 keys on a layer add 24 times OTHER_VALUE_BYTES.
        e.total += frames.size() * PayloadEstimate::OTHER_VALUE_BYTES;
    }
    e.key("encoded_store");
    e.text("archive_path", s.encoded_store.archive_path);
    e.value("archive_source");
    e.key("archive_entries");
    for (const auto& [frame, entry] : s.encoded_store.archive_entries) {
        frame_key(e, frame);
        e.text(entry);
    }
    e.key("memory");
    for (const auto& [frame, png] : s.encoded_store.memory) {
        frame_key(e, frame);
        e.bytes(png);
    }
    e.key("nonempty");
    for (const FrameKey& frame : s.nonempty)
        frame_key(e, frame);
    e.key("camera_keys");
    json_track(e, s.camera_keys);
    e.text("camera_interpolation", s.camera_interpolation);
    // Pointers keep the maps from being copied into the list. Both pairs need the same type for
    // the list to compile, so a map of another type needs its own loop.
    for (const auto& [name, tracks] : {std::pair{"layer_transform_keys", &s.layer_transform_keys},
                                       std::pair{"group_transform_keys", &s.group_transform_keys}}) {
        e.key(name);
        for (const auto& [id, track] : *tracks) {
            e.text(id);
            json_track(e, track);
        }
    }
    for (const auto& [name, modes] : {std::pair{"layer_interpolation", &s.layer_interpolation},
                                      std::pair{"group_interpolation", &s.group_interpolation}}) {
        e.key(name);
        for (const auto& [id, mode] : *modes) {
            e.text(id);
            e.text(mode);
        }
    }
    e.key("animation_loops");
    for (const auto& [loop_key, loop] : s.animation_loops) {
        e.text(loop_key);
        e.other();
    }
}

} // namespace

bool TimelineRecord::apply(RasterProject& project, HistorySide side) const
{
    const SharedTimelineSnapshot& state = side == HistorySide::Before ? data.before : data.after;
    // applies_to accepts any project, so this check alone keeps an empty side from being
    // dereferenced.
    if (!state)
        return false;
    try {
        project.restore_timeline_state(*state);
    } catch (const MorvaneError&) {
        // A drawing the snapshot names that no longer reads.
        return false;
    }
    return true;
}

std::size_t TimelineRecord::byte_estimate() const
{
    PayloadEstimate e;
    e.kind("timeline");
    e.text("label", data.label);
    e.sides(data.before, data.after, [&e](const SharedTimelineSnapshot& side) {
        // An empty side adds nothing here.
        if (side)
            snapshot(e, *side);
    });
    e.value("frame");
    return e.sum();
}

} // namespace morvane
