#pragma once

// The transform-key operations on the camera track and the transform tracks of the active
// layer and the active group: what they read, what they write and the status each reports.
// Reads never create a track. Bulk rewrites write their track once, in one notice. The caller
// wraps the operations that rewrite tracks in a timeline transaction and records key sets and
// deletions from the edit they return.

#include <optional>
#include <vector>

#include <QString>

#include "core/animation/transform_state.h"
#include "core/project/animation_loop.h"
#include "core/util/json.h"

namespace morvane {

class RasterProject;
class SceneModel;

inline constexpr int BAKE_KEY_LIMIT = 5000;

// What the panel edits: pan or translation, scales (the camera's zoom in scale_x) and opacity
// as fractions, rotation in degrees.
struct TransformValues {
    double x = 0.0;
    double y = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double rotation = 0.0;
    double opacity = 1.0;

    bool operator==(const TransformValues&) const = default;
};

// "camera", "group", or else the active layer; for a group the active group, which may be
// missing (then the target is unavailable).
struct KeyTarget {
    QString word;
    QString id;
    bool available = true;

    bool camera() const { return word == QLatin1String("camera"); }
    bool group() const { return word == QLatin1String("group"); }
};
KeyTarget resolve_key_target(const SceneModel& scene, const QString& word);

// The target as the panel shows it at the current frame.
struct KeyTargetView {
    TransformValues values;
    QString interpolation;
    bool exact_key = false;
    int key_count = 0;
    bool camera_enabled = true;
    std::optional<AnimationLoopRecord> loop;
    bool available = true;
};
KeyTargetView read_key_target(const SceneModel& scene, const KeyTarget& target);

std::vector<int> target_key_frames(const SceneModel& scene, const KeyTarget& target);
QString target_interpolation(const SceneModel& scene, const KeyTarget& target);
// The evaluated state (through loop and easing) as its JSON record.
Json evaluated_state_json(const SceneModel& scene, const KeyTarget& target, int frame);

// One key set or deleted, as the "animation" history record holds it; a side without a value
// had no key.
struct KeyEdit {
    QString target;
    QString id;
    int frame = 0;
    std::optional<Json> before;
    std::optional<Json> after;
    QString before_interpolation;
    QString after_interpolation;
};

// What an operation did: `ok` false is a refusal that changed nothing; `status` is the text to
// post in either case.
struct KeyOutcome {
    bool ok = false;
    QString status;
    std::optional<KeyEdit> edit;   // set and delete: the record to push, when anything changed
    std::optional<int> frame;      // jumps and in-betweens: the frame to go to or select
    bool too_many_keys = false;    // bake refused for its key limit
};

// The panel's values as the target's state, normalised.
CameraState camera_state_from_values(const TransformValues& values);
LayerTransformState layer_state_from_values(const TransformValues& values);

KeyOutcome set_transform_key(RasterProject& project, const KeyTarget& target, const TransformValues& values,
                             const QString& interpolation);
KeyOutcome delete_transform_key(RasterProject& project, const KeyTarget& target);
KeyOutcome jump_transform_key(const SceneModel& scene, const KeyTarget& target, int direction);

// The span a motion loop covers: first to last of the keys inside IN..OUT when two or more are
// there, else of all keys; none with fewer than two keys.
std::optional<std::pair<int, int>> motion_loop_span(const std::vector<int>& keys, int playback_start,
                                                    int playback_end);
KeyOutcome create_motion_loop(RasterProject& project, const KeyTarget& target, const QString& mode);
KeyOutcome break_motion_loop(RasterProject& project, const KeyTarget& target);

// A copied evaluated transform, in memory only.
struct TransformKeyCopy {
    QString target;
    Json state;
    QString interpolation;
};
std::optional<TransformKeyCopy> copy_transform_key(const SceneModel& scene, const KeyTarget& target, QString& status);
// The copied state converted for a destination target: camera pan and zoom to translation and
// equal scales at full opacity, and back, dropping scale y and opacity.
CameraState pasted_camera_state(const TransformKeyCopy& copy);
LayerTransformState pasted_layer_state(const TransformKeyCopy& copy);
KeyOutcome paste_transform_key(RasterProject& project, const KeyTarget& target,
                               const std::optional<TransformKeyCopy>& copy);

KeyOutcome reverse_transform_keys(RasterProject& project, const KeyTarget& target);

// IN, IN + stride, ... up to OUT, and OUT itself; the stride is the step clamped to 1..24.
int bake_stride(int step);
std::vector<int> bake_frames(int playback_start, int playback_end, int step);
KeyOutcome bake_transform_keys(RasterProject& project, const KeyTarget& target, int step);

// The in-between list's label of a ratio ("1/2" for 0.5).
QString inbetween_label(double ratio);
// The frame of an in-between at `ratio` between the keys left and right; none when no frame
// lies strictly between them.
std::optional<int> inbetween_frame(int left, int right, double ratio);
// Keys the evaluated state at the in-between frame and makes it the current frame directly.
KeyOutcome create_transform_inbetween(RasterProject& project, const KeyTarget& target, double ratio);

// The state at the current frame mirrored across "x" or "y": that pan or translation and the
// rotation negated.
KeyOutcome mirror_transform_key(RasterProject& project, const KeyTarget& target, const QString& axis);

} // namespace morvane
