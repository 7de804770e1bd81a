#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <QRect>
#include <QString>

#include "core/project/frame_key.h"

namespace morvane {

// Names the editor of a pixel edit (see RasterProject::begin_edit); 0 is nobody.
using EditorId = std::uint64_t;

// What one mutation of a project changed. Every public mutation ends in exactly one of these,
// however many steps it took; views, the history and the project's own caches follow from it.
struct ProjectChange {
    enum Aspect : std::uint32_t {
        Pixels = 1u << 0,       // drawn pixels of keys (strokes, fills, imports)
        Keys = 1u << 1,         // which frames are keys, what each key holds
        LayerRecords = 1u << 2, // fields of layer or group records (opacity, filter, text, ...)
        Structure = 1u << 3,    // layers or groups added, removed, reordered or regrouped
        Time = 1u << 4,         // rate, frame and playback ranges, playback mode
        CurrentFrame = 1u << 5, // the frame shown, the active layer or group
        Tracks = 1u << 6,       // camera, layer and group transform keys, interpolations, loops
        Settings = 1u << 7,     // background, palettes, memory level and the other plain fields
        Document = 1u << 8,     // the file the project is saved to, whether it differs from it
    };

    std::uint32_t aspects = 0;
    // The layers whose output may differ; `all_layers` when every layer may be affected.
    bool all_layers = false;
    std::set<QString> layer_ids;
    std::set<QString> group_ids;
    // The frames whose output may differ, an inclusive span; `all_frames` when any may.
    bool all_frames = false;
    std::optional<std::pair<int, int>> frames;
    // The canvas rectangle of changed pixels, when every pixel change named one.
    std::optional<QRect> pixel_rect;
    // Whether the change makes the project differ from its saved file.
    bool marks_modified = false;
    // The editor whose pixel edit made all of the change, 0 when anything else took part: an
    // editor that draws its own pixels may leave its own notices out.
    EditorId editor = 0;
    // The start of a live edit: unlike the pieces painted after it, it makes whatever was built
    // from the key's pixels stale, even when its notice leaves after the edit has begun.
    bool starts_live_edit = false;

    static ProjectChange of(std::uint32_t aspects)
    {
        ProjectChange change;
        change.aspects = aspects;
        return change;
    }

    bool empty() const { return aspects == 0; }
    bool has(std::uint32_t any_of) const { return (aspects & any_of) != 0; }
    bool affects_layer(const QString& layer_id) const { return all_layers || layer_ids.count(layer_id) != 0; }
    bool affects_frame(int frame) const
    {
        return all_frames || (frames && frame >= frames->first && frame <= frames->second);
    }

    ProjectChange& add(std::uint32_t aspect)
    {
        aspects |= aspect;
        return *this;
    }
    ProjectChange& layer(const QString& layer_id)
    {
        layer_ids.insert(layer_id);
        return *this;
    }
    ProjectChange& group(const QString& group_id)
    {
        group_ids.insert(group_id);
        return *this;
    }
    ProjectChange& every_layer()
    {
        all_layers = true;
        return *this;
    }
    ProjectChange& frame_span(int first, int last)
    {
        if (first > last)
            std::swap(first, last);
        frames = frames ? std::pair{std::min(frames->first, first), std::max(frames->second, last)}
                        : std::pair{first, last};
        return *this;
    }
    ProjectChange& frame(int at) { return frame_span(at, at); }
    ProjectChange& every_frame()
    {
        all_frames = true;
        return *this;
    }
    ProjectChange& modifies(bool value = true)
    {
        marks_modified = marks_modified || value;
        return *this;
    }

    // Folds another change into this one: aspects, layers and frames join; a pixel change
    // without a rectangle makes the whole canvas the changed area; the editor stays only when
    // both name the same one.
    void merge(const ProjectChange& other)
    {
        const bool had_pixels = has(Pixels);
        editor = empty() ? other.editor : (editor == other.editor ? editor : 0);
        aspects |= other.aspects;
        all_layers = all_layers || other.all_layers;
        layer_ids.insert(other.layer_ids.begin(), other.layer_ids.end());
        group_ids.insert(other.group_ids.begin(), other.group_ids.end());
        all_frames = all_frames || other.all_frames;
        if (other.frames)
            frame_span(other.frames->first, other.frames->second);
        if (other.has(Pixels)) {
            if (!other.pixel_rect)
                pixel_rect.reset();
            else if (!had_pixels)
                pixel_rect = other.pixel_rect;
            else if (pixel_rect)
                pixel_rect = pixel_rect->united(*other.pixel_rect);
        }
        marks_modified = marks_modified || other.marks_modified;
        starts_live_edit = starts_live_edit || other.starts_live_edit;
    }
};

// Whether the change may alter what is drawn of the layer's own record and pixels, so that
// caches keyed on the layer's revision must miss: its pixels or record changed, or it was named
// in a change of motion.
inline bool touches_layer_record(const ProjectChange& change, const QString& layer_id)
{
    const bool named = change.layer_ids.count(layer_id) != 0;
    return (change.has(ProjectChange::Pixels | ProjectChange::LayerRecords) && (named || change.all_layers))
        || (change.has(ProjectChange::Tracks) && named);
}

// Whether the change is only a piece painted into the key of an open live edit.
inline bool is_live_piece(const ProjectChange& change, const FrameKey& live_key)
{
    return !change.starts_live_edit && change.aspects == ProjectChange::Pixels && !change.all_layers
        && !change.all_frames
        && change.layer_ids.size() == 1 && *change.layer_ids.begin() == live_key.layer_id && change.frames
        && change.frames->first == live_key.frame;
}

using ChangeListener = std::function<void(const ProjectChange&)>;
using ChangeListenerToken = std::uint64_t;

} // namespace morvane
