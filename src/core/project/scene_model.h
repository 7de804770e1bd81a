#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTransform>

#include "core/animation/transform_state.h"
#include "core/project/animation_loop.h"
#include "core/project/frame_key.h"
#include "core/project/keyframe_set.h"
#include "core/project/project_bounds.h"
#include "core/project/records.h"

namespace morvane {

inline constexpr const char* PRESSURE_NORMAL = "normal";
inline constexpr const char* PRESSURE_CONSTRAINED = "constrained";
inline constexpr const char* PRESSURE_CRITICAL = "critical";

struct CacheBounds {
    std::size_t count;
    std::size_t bytes;
};

// The transform tracks and loops of a scene, as an archive holds them.
struct SceneTracks {
    QString camera_interpolation;
    std::map<int, CameraState> camera_keys;
    std::map<QString, std::map<int, LayerTransformState>> layer_transform_keys;
    std::map<QString, QString> layer_interpolation;
    std::map<QString, std::map<int, LayerTransformState>> group_transform_keys;
    std::map<QString, QString> group_interpolation;
    std::map<QString, AnimationLoopRecord> animation_loops;
};

// The plain settings saved with a scene.
struct SceneSettings {
    QString audio_path;
    std::vector<double> audio_waveform;
    std::int64_t audio_duration_ms = 0;
    QString background_color = QStringLiteral("#FFFFFF");
    bool transparent_background = false;
    QStringList project_palette;
    QStringList color_history;
    QString onion_pre_color = QStringLiteral("#D94B50");
    QString onion_post_color = QStringLiteral("#3E9B72");
    bool camera_enabled = true;
    QString playback_mode = QStringLiteral("Cycle");
};

// What a scene is: size, rate, ranges, layers and groups, their keys, tracks and loops, and the
// settings saved with it. Copyable, so that a worker can render a copy; the queries are const
// and fill only their own memo caches. Drawings are not part of it (see RasterProject).
class SceneModel : public SceneSettings {
public:
    SceneModel(int width, int height, int fps);

    // --- Fields -----------------------------------------------------------------------
    int width;
    int height;
    // The file the scene was saved to or opened from, and whether it differs from that file.
    QString path;
    bool modified = false;

    const SceneSettings& settings() const { return *this; }

    // Frames per second, within 1..MAX_FPS.
    int fps() const { return _fps; }

    // --- Memory levels and the colour preview, which the cache bounds follow; changed by the
    // project's operations ------------------------------------------------------------
    bool low_memory_mode() const { return _low_memory_mode; }
    const QString& memory_pressure_level() const { return _memory_pressure_level; }
    bool colour_preview_active() const { return _colour_preview_active; }
    const QString& colour_preview_layer_id() const { return _colour_preview_layer_id; }
    int colour_preview_max_dimension() const { return _colour_preview_max_dimension; }

    // --- Ranges and the active frame, layer and group, changed by the project's operations --
    int frame_start() const { return _frame_start; }
    int frame_end() const { return _frame_end; }
    int playback_start() const { return _playback_start; }
    int playback_end() const { return _playback_end; }
    int current_frame() const { return _current_frame; }
    const QString& active_layer_id() const { return _active_layer_id; }
    const QString& active_group_id() const { return _active_group_id; }

    // --- Structure and keys, changed only by the project's operations ------------------
    const std::vector<Layer>& layers() const { return _layers; } // bottom first, the last entry on top
    const std::vector<LayerGroup>& groups() const { return _groups; } // in creation order
    const std::map<QString, KeyframeSet>& keys() const { return _keys; }
    // The key set of a layer; nullptr for a layer without one.
    const KeyframeSet* key_set(const QString& layer_id) const;

    // --- Transform tracks and loops, changed only by the project's operations ----------
    using TransformTrack = std::map<int, LayerTransformState>;
    const QString& camera_interpolation() const { return _camera_interpolation; }
    const std::map<int, CameraState>& camera_keys() const { return _camera_keys; }
    const std::map<QString, TransformTrack>& layer_transform_keys() const { return _layer_transform_keys; }
    const std::map<QString, QString>& layer_interpolation() const { return _layer_interpolation; }
    const std::map<QString, TransformTrack>& group_transform_keys() const { return _group_transform_keys; }
    const std::map<QString, QString>& group_interpolation() const { return _group_interpolation; }
    // Keyed by the track key ("layer:<id>", "group:<id>", "camera").
    const std::map<QString, AnimationLoopRecord>& animation_loops() const { return _animation_loops; }
    SceneTracks tracks() const;

    // --- Queries (raster_project.cpp, project_cache.cpp, project_frames.cpp, project_tracks.cpp) ---
    // The layer named by active_layer_id; the top one when that names none.
    const Layer& active_layer() const;
    const Layer* layer(const QString& layer_id) const;
    int layer_index(const QString& layer_id) const;
    const LayerGroup* group(const QString& group_id) const;
    // The group named by active_group_id, else the active layer's existing group.
    const LayerGroup* active_group() const;
    std::vector<const Layer*> group_layers(const QString& group_id) const;

    bool effective_layer_visible(const Layer& layer) const;
    bool effective_layer_locked(const Layer& layer) const;
    // Top-level blocks of the stack read from the top: ("layer:<id>" or "group:<id>", members
    // in visual order, top first).
    using Block = std::pair<QString, std::vector<QString>>;
    std::vector<Block> top_level_blocks() const;
    std::size_t decoded_cache_budget() const;
    int cache_radius() const;
    // Whole part of the budget over one canvas image, plus 2.
    std::size_t decoded_cache_count_cap() const;
    CacheBounds scene_cache_bounds() const;
    CacheBounds text_cache_bounds() const;
    CacheBounds filter_cache_bounds() const;
    bool exact(const QString& layer_id, int frame) const;
    std::optional<int> source_frame(const QString& layer_id, int frame) const;
    // The sorted key frames of a layer, rebuilt only when its set changed or was replaced.
    const std::vector<int>& sorted_keys(const QString& layer_id) const;
    std::vector<int> union_keys() const;
    int clamp_to_range(int frame) const;
    CameraState camera_state(std::optional<int> frame = std::nullopt) const;
    QTransform camera_qtransform(std::optional<int> frame = std::nullopt) const;
    LayerTransformState layer_transform_state(const QString& layer_id, std::optional<int> frame = std::nullopt) const;
    LayerTransformState group_transform_state(const QString& group_id, std::optional<int> frame = std::nullopt) const;
    QTransform layer_qtransform(const QString& layer_id, std::optional<int> frame = std::nullopt) const;
    QTransform group_qtransform(const QString& group_id, std::optional<int> frame = std::nullopt) const;
    // Layer drawing to scene: the layer's transform, then its group's.
    QTransform effective_layer_qtransform(const QString& layer_id, std::optional<int> frame = std::nullopt) const;
    std::vector<int> animation_keys(const QString& target = QStringLiteral("camera"),
                                    const std::optional<QString>& layer_id = std::nullopt) const;
    std::optional<AnimationLoopRecord> animation_loop(const QString& target, const QString& target_id = {}) const;
    int looped_frame(const QString& target, const QString& target_id, int frame) const;
    double effective_layer_opacity(const Layer& layer) const;
    // The nearest key frames of any layer before and after `frame`, each list ascending.
    std::pair<std::vector<int>, std::vector<int>> neighbour_keys(int frame, int pre, int post) const;
    // The last frame that shows the key (or the drawing held) at `frame`.
    int hold_end(const QString& layer_id, int frame) const;

private:
    // The project changes the records in place and sends the notice.
    friend class RasterProject;

    // The records to change in place; the caller sends the notice.
    // The active layer, making the top one active when active_layer_id names none.
    Layer& _active_layer();
    Layer* _layer(const QString& layer_id);
    LayerGroup* _group(const QString& group_id);
    std::vector<Layer*> _group_layers(const QString& group_id);

    int _fps;
    bool _low_memory_mode = false;
    QString _memory_pressure_level = QString::fromLatin1(PRESSURE_NORMAL);
    bool _colour_preview_active = false;
    QString _colour_preview_layer_id;
    int _colour_preview_max_dimension = 768;
    int _frame_start = 0;
    int _frame_end = 120;
    int _playback_start = 0;
    int _playback_end = 120;
    int _current_frame = 0;
    QString _active_layer_id;
    QString _active_group_id;
    std::vector<Layer> _layers;
    std::vector<LayerGroup> _groups;
    std::map<QString, KeyframeSet> _keys;
    QString _camera_interpolation = QString::fromLatin1(DEFAULT_INTERPOLATION);
    std::map<int, CameraState> _camera_keys;
    std::map<QString, TransformTrack> _layer_transform_keys;
    std::map<QString, QString> _layer_interpolation;
    std::map<QString, TransformTrack> _group_transform_keys;
    std::map<QString, QString> _group_interpolation;
    std::map<QString, AnimationLoopRecord> _animation_loops;

private:
    // Memos of the queries, refilled when a key set changed or was replaced.
    struct KeyIndex {
        std::uint64_t identity = 0;
        std::uint64_t revision = 0;
        std::vector<int> frames;
    };
    mutable std::unordered_map<QString, KeyIndex> _key_index_cache;
    using UnionSignature = std::vector<std::tuple<QString, std::uint64_t, std::uint64_t>>;
    struct UnionKeys {
        UnionSignature signature;
        std::vector<int> frames;
    };
    mutable UnionKeys _union_keys_cache;
    UnionSignature _union_signature() const;
};

} // namespace morvane
