#include "ui/history/history_stacks.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <QByteArray>
#include <QImage>

#include "core/common/constants.h"
#include "core/project/scene_model.h"

namespace morvane {

std::optional<int> record_frame(const UndoCommand& command)
{
    struct Frame {
        std::optional<int> operator()(const RasterUndoCommand& c) const { return c.frame; }
        std::optional<int> operator()(const TimelineUndoCommand& c) const { return c.frame; }
        std::optional<int> operator()(const AnimationUndoCommand& c) const { return c.frame; }
        std::optional<int> operator()(const ColourUndoCommand& c) const { return c.frame; }
        std::optional<int> operator()(const TextUndoCommand&) const { return std::nullopt; }
    };
    return std::visit(Frame{}, command);
}

namespace {

constexpr std::size_t OTHER_VALUE_BYTES = 64;

// One estimate: remembers the stored blocks already counted, so that a block held twice by
// one record (shared tiles, PNG buffers of both snapshots) counts once.
class Estimate {
public:
    std::size_t total = 0;

    void other() { total += OTHER_VALUE_BYTES; }
    void key(const char* name) { total += std::strlen(name); }
    void text(const QString& value) { total += static_cast<std::size_t>(value.toUtf8().size()); }
    // A plain value under `name`, where the record writes one.
    void value(const char* name, bool written = true)
    {
        if (written) {
            key(name);
            other();
        }
    }
    void text(const char* name, const QString& value)
    {
        key(name);
        text(value);
    }
    void image(const QImage& value)
    {
        if (first_time(value.constBits()))
            total += static_cast<std::size_t>(std::max<qsizetype>(0, value.sizeInBytes()));
    }
    void bytes(const QByteArray& value)
    {
        if (first_time(value.constData()))
            total += static_cast<std::size_t>(value.size());
    }
    void json(const Json& value)
    {
        if (value.is_object()) {
            for (const auto& [name, item] : value.items()) {
                total += name.size();
                json(item);
            }
        } else if (value.is_array()) {
            for (const Json& item : value)
                json(item);
        } else if (value.is_string()) {
            total += value.get_ref<const std::string&>().size();
        } else {
            other();
        }
    }
    void frame_key(const FrameKey& value)
    {
        other();
        text(value.layer_id);
    }
    void tiles(const TileImageMap& map)
    {
        for (const auto& [tile, image_value] : map) {
            total += 2 * OTHER_VALUE_BYTES; // the (x, y) pair
            image(image_value);
        }
    }
    void snapshot(const TimelineSnapshot& s);

private:
    bool first_time(const void* block)
    {
        // Empty blocks share one static buffer and weigh nothing anyway.
        return block != nullptr && _seen.insert(block).second;
    }
    std::unordered_set<const void*> _seen;
};

template <typename Map>
void json_track(Estimate& e, const Map& track)
{
    for (const auto& [frame, state] : track) {
        e.other();
        e.json(state);
    }
}

void Estimate::snapshot(const TimelineSnapshot& s)
{
    for (const char* name : {"fps", "frame_start", "frame_end", "playback_start", "playback_end", "current_frame"})
        value(name);
    text("playback_mode", s.playback_mode);
    key("keys");
    for (const auto& [layer_id, frames] : s.keys) {
        text(layer_id);
        total += frames.size() * OTHER_VALUE_BYTES;
    }
    key("encoded_store");
    text("archive_path", s.encoded_store.archive_path);
    value("archive_source");
    key("archive_entries");
    for (const auto& [frame, entry] : s.encoded_store.archive_entries) {
        frame_key(frame);
        text(entry);
    }
    key("memory");
    for (const auto& [frame, png] : s.encoded_store.memory) {
        frame_key(frame);
        bytes(png);
    }
    key("nonempty");
    for (const FrameKey& frame : s.nonempty)
        frame_key(frame);
    key("camera_keys");
    json_track(*this, s.camera_keys);
    text("camera_interpolation", s.camera_interpolation);
    for (const auto& [name, tracks] : {std::pair{"layer_transform_keys", &s.layer_transform_keys},
                                       std::pair{"group_transform_keys", &s.group_transform_keys}}) {
        key(name);
        for (const auto& [id, track] : *tracks) {
            text(id);
            json_track(*this, track);
        }
    }
    for (const auto& [name, modes] : {std::pair{"layer_interpolation", &s.layer_interpolation},
                                      std::pair{"group_interpolation", &s.group_interpolation}}) {
        key(name);
        for (const auto& [id, mode] : *modes) {
            text(id);
            text(mode);
        }
    }
    key("animation_loops");
    for (const auto& [loop_key, loop] : s.animation_loops) {
        text(loop_key);
        other();
    }
}

struct RecordEstimate {
    Estimate& e;

    void type(const char* kind)
    {
        e.key("type");
        e.total += std::strlen(kind);
    }
    template <typename Side, typename Weigh>
    void sides(const Side& before, const Side& after, Weigh weigh)
    {
        e.key("before");
        weigh(before);
        e.key("after");
        weigh(after);
    }
    void json_sides(const Json& before, const Json& after)
    {
        sides(before, after, [this](const Json& side) { e.json(side); });
    }

    void operator()(const RasterUndoCommand& c)
    {
        e.value("frame");
        e.text("layer", c.layer);
        sides(c.before, c.after, [this](const TileImageMap& side) { e.tiles(side); });
        e.value("created_key", c.created_key.has_value());
        e.value("duplicate_held", c.duplicate_held.has_value());
    }
    void operator()(const TimelineUndoCommand& c)
    {
        type("timeline");
        e.text("label", c.label);
        sides(c.before, c.after, [this](const SharedTimelineSnapshot& side) {
            if (side)
                e.snapshot(*side);
        });
        e.value("frame");
    }
    void operator()(const AnimationUndoCommand& c)
    {
        type("animation");
        e.text("target", c.target);
        e.text("layer", c.layer);
        e.value("frame", c.frame.has_value());
        sides(c.before, c.after, [this](const std::optional<Json>& side) {
            if (side)
                e.json(*side);
            else
                e.other();
        });
        for (const auto& [name, mode] : {std::pair{"beforeInterpolation", &c.before_interpolation},
                                         std::pair{"afterInterpolation", &c.after_interpolation}}) {
            if (*mode)
                e.text(name, **mode);
        }
    }
    void operator()(const ColourUndoCommand& c)
    {
        type("colour");
        e.text("layer", c.layer);
        json_sides(c.before, c.after);
        e.value("frame", c.frame.has_value());
        if (!c.label.isEmpty())
            e.text("label", c.label);
    }
    void operator()(const TextUndoCommand& c)
    {
        type("text");
        e.text("layer", c.layer);
        json_sides(c.before, c.after);
    }
};

} // namespace

std::size_t payload_bytes(const UndoCommand& command)
{
    Estimate estimate;
    std::visit(RecordEstimate{estimate}, command);
    return estimate.total;
}

HistoryLimits history_limits(const QString& pressure_level, bool low_memory_mode)
{
    if (pressure_level == QLatin1String(PRESSURE_CRITICAL))
        return {static_cast<std::size_t>(CRITICAL_UNDO), CRITICAL_UNDO_BYTES};
    if (pressure_level == QLatin1String(PRESSURE_CONSTRAINED))
        return {static_cast<std::size_t>(CONSTRAINED_UNDO), CONSTRAINED_UNDO_BYTES};
    if (low_memory_mode)
        return {static_cast<std::size_t>(LOW_MEMORY_UNDO), LOW_MEMORY_UNDO_BYTES};
    return {static_cast<std::size_t>(MAX_UNDO), MAX_UNDO_BYTES};
}

void trim_history(HistoryStack& stack, HistoryLimits limits)
{
    if (stack.size() > limits.records)
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - limits.records));
    std::size_t total = 0;
    for (const HistoryRecord& record : stack)
        total += record.bytes;
    std::size_t dropped = 0;
    while (dropped < stack.size() && total > limits.bytes)
        total -= stack[dropped++].bytes;
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void discard_archive_dependent_history(HistoryStack& undo_stack, HistoryStack& redo_stack)
{
    const auto newest_timeline = std::find_if(undo_stack.rbegin(), undo_stack.rend(), [](const HistoryRecord& record) {
        return is_timeline_record(record.command);
    });
    undo_stack.erase(undo_stack.begin(), newest_timeline.base());
    if (std::any_of(redo_stack.begin(), redo_stack.end(),
                    [](const HistoryRecord& record) { return is_timeline_record(record.command); }))
        redo_stack.clear();
}

} // namespace morvane
