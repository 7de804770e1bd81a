/*
 * Reads and edits the transform keys of one of three targets: the camera, the active layer group
 * or the active layer. resolve_key_target turns a word into a KeyTarget, and the other operations
 * branch on that target, so the same steps serve all three kinds. Edits go through the project and
 * come back as a KeyOutcome with a status text; setting and deleting a key can also attach a
 * before-and-after record. No state is kept between calls, so a copied transform must be held by
 * the caller until it is pasted.
 */
#include "core/timeline/transform_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// These words also travel to the project as `target.word`, so they are identifiers and not only
// text to compare against.
const QString CAMERA = QStringLiteral("camera");
const QString GROUP = QStringLiteral("group");
const QString LAYER = QStringLiteral("layer");

using LayerTrack = std::map<int, LayerTransformState>;

// Callers must rule out the camera first, since anything that is not a group is looked up among
// the layers. The static empty map lets a missing track be returned by reference without creating
// one.
const LayerTrack& transform_track(const SceneModel& scene, const KeyTarget& target)
{
    static const LayerTrack none;
    const auto& tracks = target.group() ? scene.group_transform_keys() : scene.layer_transform_keys();
    const auto found = tracks.find(target.id);
    return found == tracks.end() ? none : found->second;
}

// Gives the key stored exactly at `frame`, not an interpolated pose. No value means there is no
// key, which is how a KeyEdit tells a new key from a changed one.
std::optional<Json> key_json(const SceneModel& scene, const KeyTarget& target, int frame)
{
    if (target.camera()) {
        const auto found = scene.camera_keys().find(frame);
        return found == scene.camera_keys().end() ? std::nullopt : std::optional<Json>(found->second.to_json());
    }
    const LayerTrack& track = transform_track(scene, target);
    const auto found = track.find(frame);
    return found == track.end() ? std::nullopt : std::optional<Json>(found->second.to_json());
}

CameraState evaluated_camera(const SceneModel& scene, int frame) { return scene.camera_state(frame); }

LayerTransformState evaluated_layer(const SceneModel& scene, const KeyTarget& target, int frame)
{
    // Without an active group there is no track to evaluate, so the default state stands in and
    // read_key_target can still fill its view.
    if (!target.available)
        return LayerTransformState{};
    return target.group() ? scene.group_transform_state(target.id, frame)
                          : scene.layer_transform_state(target.id, frame);
}

// Sets one key of the target's track; the project creates a missing track.
void put_key(RasterProject& project, const KeyTarget& target, int frame, const CameraState& camera,
             const LayerTransformState& layer)
{
    // Callers pass both a camera and a layer state; only the one that fits the target is stored
    // and the other is dropped.
    if (target.camera())
        project.set_camera_key(frame, camera);
    else if (target.group())
        project.set_group_transform_key(target.id, frame, layer);
    else
        project.set_layer_transform_key(target.id, frame, layer);
}

// The camera has a single track and therefore no id; layers and groups are told apart by theirs.
std::optional<QString> layer_id_of(const KeyTarget& target)
{
    return target.camera() ? std::nullopt : std::optional<QString>(target.id);
}

KeyOutcome refused(QString status)
{
    KeyOutcome outcome;
    outcome.status = std::move(status);
    return outcome;
}

KeyOutcome done(QString status)
{
    KeyOutcome outcome;
    outcome.ok = true;
    outcome.status = std::move(status);
    return outcome;
}

// Rewrites the target's track from its keys once: camera keys through `camera`, layer and group
// keys through `layer`, each given the track as it is and returning the new one.
template <typename CameraEdit, typename LayerEdit>
bool rewrite_track(RasterProject& project, const KeyTarget& target, CameraEdit&& camera, LayerEdit&& layer)
{
    // The callbacks build a complete new map, so the track being read stays untouched until the
    // single write call replaces it.
    if (target.camera())
        return project.write_camera_track(camera(project.scene().camera_keys()));
    return project.write_transform_track(target.word, target.id, layer(transform_track(project.scene(), target)));
}

} // namespace

// Matching ignores case, and every word other than camera and group means the active layer. A
// group target without an active group has an empty id and `available` false, which the editing
// functions check before they touch the project.
KeyTarget resolve_key_target(const SceneModel& scene, const QString& word)
{
    const QString lower = word.toLower();
    if (lower == CAMERA)
        return {CAMERA, {}, true};
    if (lower == GROUP) {
        const LayerGroup* group = scene.active_group();
        return {GROUP, group ? group->id : QString(), group != nullptr};
    }
    return {LAYER, scene.active_layer().id, true};
}

std::vector<int> target_key_frames(const SceneModel& scene, const KeyTarget& target)
{
    if (!target.available)
        return {};
    // The searches in read_key_target, jump_transform_key and create_transform_inbetween need this
    // list in ascending order.
    return scene.animation_keys(target.word, layer_id_of(target));
}

QString target_interpolation(const SceneModel& scene, const KeyTarget& target)
{
    if (target.camera())
        return scene.camera_interpolation();
    const auto& names = target.group() ? scene.group_interpolation() : scene.layer_interpolation();
    const auto found = names.find(target.id);
    // A target without a recorded mode is reported with the default one, so callers always get a
    // name.
    return found == names.end() ? QString::fromLatin1(DEFAULT_INTERPOLATION) : found->second;
}

// Works between keys too, since the state is evaluated and not looked up like in key_json.
Json evaluated_state_json(const SceneModel& scene, const KeyTarget& target, int frame)
{
    return target.camera() ? evaluated_camera(scene, frame).to_json() : evaluated_layer(scene, target, frame).to_json();
}

KeyTargetView read_key_target(const SceneModel& scene, const KeyTarget& target)
{
    const int frame = scene.current_frame();
    KeyTargetView view;
    if (target.camera()) {
        const CameraState state = evaluated_camera(scene, frame);
        // The values are filled by position: x, y, scale x, scale y, rotation, opacity. The camera
        // has one zoom, shown as both scales, and no opacity, so 1.0 is given.
        view.values = {state.pan_x, state.pan_y, state.zoom, state.zoom, state.rotation, 1.0};
    } else {
        const LayerTransformState s = evaluated_layer(scene, target, frame);
        view.values = {s.translate_x, s.translate_y, s.scale_x, s.scale_y, s.rotation, s.opacity};
    }
    const std::vector<int> keys = target_key_frames(scene, target);
    view.interpolation = target_interpolation(scene, target);
    view.exact_key = std::binary_search(keys.begin(), keys.end(), frame);
    view.key_count = static_cast<int>(keys.size());
    view.camera_enabled = scene.camera_enabled;
    // Skipped for a missing group, whose id is empty; the view then keeps its default loop.
    if (target.available)
        view.loop = scene.animation_loop(target.word, target.id);
    view.available = target.available;
    return view;
}

CameraState camera_state_from_values(const TransformValues& v)
{
    // Only the horizontal scale becomes the zoom; the vertical scale and the opacity are dropped.
    // Scales of 2 and 3 give a zoom of 2 before normalizing.
    return CameraState{v.x, v.y, v.scale_x, v.rotation}.normalized();
}

LayerTransformState layer_state_from_values(const TransformValues& v)
{
    return LayerTransformState{v.x, v.y, v.scale_x, v.scale_y, v.rotation, v.opacity}.normalized();
}

KeyOutcome set_transform_key(RasterProject& project, const KeyTarget& target, const TransformValues& values,
                             const QString& interpolation)
{
    if (!target.available)
        return refused(QStringLiteral("Create or select a layer group before setting a group animation key"));
    const SceneModel& scene = project.scene();
    const int frame = scene.current_frame();
    const QString mode = sanitize_interpolation(interpolation);
    // The old key and mode must be read here, before the calls below overwrite them; `scene` is a
    // reference and would show the new values afterwards.
    KeyEdit edit{target.word, target.id, frame, key_json(scene, target, frame), std::nullopt,
                 target_interpolation(scene, target), mode};
    const CameraState camera = camera_state_from_values(values);
    const LayerTransformState layer = layer_state_from_values(values);
    put_key(project, target, frame, camera, layer);
    project.set_animation_interpolation(target.word, mode, layer_id_of(target));
    // Taken from the normalized state that was stored, not from the raw input, so the record
    // matches what was passed to the project.
    edit.after = target.camera() ? camera.to_json() : layer.to_json();

    KeyOutcome outcome = done((target.camera() ? QStringLiteral("Camera")
                               : target.group() ? QStringLiteral("Group")
                                                : QStringLiteral("Layer"))
                              + QStringLiteral(" animation key set on frame ") + QString::number(frame));
    // Setting an identical key with the same mode again succeeds but leaves no record. A key on a
    // frame that had none always differs, because `before` is then empty.
    if (edit.before != edit.after || edit.before_interpolation != edit.after_interpolation)
        outcome.edit = std::move(edit);
    return outcome;
}

KeyOutcome delete_transform_key(RasterProject& project, const KeyTarget& target)
{
    if (!target.available)
        return refused(QStringLiteral("No active group"));
    const SceneModel& scene = project.scene();
    const int frame = scene.current_frame();
    // Read before the deletion, since this is the only copy of the removed key that the outcome
    // can carry.
    const std::optional<Json> before = key_json(scene, target, frame);
    const QString mode = target_interpolation(scene, target);
    bool removed = false;
    if (target.camera())
        removed = project.delete_camera_key(frame);
    else if (target.group())
        removed = project.delete_group_transform_key(target.id, frame);
    else
        removed = project.delete_layer_transform_key(target.id, frame);
    if (!removed)
        return refused(target.camera() ? QStringLiteral("The current frame has no removable camera key")
                       : target.group() ? QStringLiteral("The current frame has no removable group-transform key")
                                        : QStringLiteral("The current frame has no removable layer-transform key"));
    KeyOutcome outcome = done(QStringLiteral("Animation key removed from frame ") + QString::number(frame));
    // An empty `after` marks the key as gone. The mode is the same on both sides because this
    // function does not set one.
    outcome.edit = KeyEdit{target.word, target.id, frame, before, std::nullopt, mode, mode};
    return outcome;
}

// Only finds the frame and hands it back in the outcome; moving there is up to the caller. An
// unavailable target has no keys and so ends in the ordinary refusal.
KeyOutcome jump_transform_key(const SceneModel& scene, const KeyTarget& target, int direction)
{
    const std::vector<int> keys = target_key_frames(scene, target);
    const int frame = scene.current_frame();
    std::optional<int> found;
    if (direction < 0) {
        // lower_bound stops at the first key at or after the frame, so the one before it is
        // strictly earlier. With keys at 1, 10 and 20 and the current frame at 10, going back
        // gives 1.
        const auto it = std::lower_bound(keys.begin(), keys.end(), frame);
        if (it != keys.begin())
            found = *std::prev(it);
    } else {
        // upper_bound skips a key on the current frame itself: from 10 in the same example it
        // gives 20. A direction of 0 counts as forward.
        const auto it = std::upper_bound(keys.begin(), keys.end(), frame);
        if (it != keys.end())
            found = *it;
    }
    if (!found)
        return refused(direction < 0 ? QStringLiteral("No previous animation key")
                                     : QStringLiteral("No next animation key"));
    KeyOutcome outcome = done({});
    outcome.frame = found;
    return outcome;
}

// Keys inside the playback range are preferred, and the whole track is used when fewer than two
// lie there. With keys at 1, 10, 20 and 40, a range of 5 to 30 gives 10 to 20, while 12 to 30
// holds only 20 and so gives 1 to 40. The input may be in any order, as a copy is sorted.
std::optional<std::pair<int, int>> motion_loop_span(const std::vector<int>& keys, int playback_start,
                                                    int playback_end)
{
    std::vector<int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> within;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(within),
                 [&](int f) { return f >= playback_start && f <= playback_end; });
    if (within.size() >= 2)
        return std::pair{within.front(), within.back()};
    if (sorted.size() >= 2)
        return std::pair{sorted.front(), sorted.back()};
    return std::nullopt;
}

KeyOutcome create_motion_loop(RasterProject& project, const KeyTarget& target, const QString& mode)
{
    if (!target.available)
        return refused(QStringLiteral("Create or select a group before looping group motion"));
    const SceneModel& scene = project.scene();
    const QString too_few = QStringLiteral("Set at least two transform keys before creating a motion loop");
    const auto span = motion_loop_span(target_key_frames(scene, target), scene.playback_start(), scene.playback_end());
    // The order of the tests matters: `span` is read only once it is known to hold a value. A
    // refusal by the project gets the same message as a missing span.
    if (!span || !project.set_animation_loop(target.word, target.id, span->first, span->second, mode, true))
        return refused(too_few);
    return done(mode + QStringLiteral(" transform loop active from frame ") + QString::number(span->first)
                + QStringLiteral(" to ") + QString::number(span->second));
}

KeyOutcome break_motion_loop(RasterProject& project, const KeyTarget& target)
{
    // The availability test comes first, so the project is never asked to break a loop for a
    // missing group.
    if (!target.available
        || !project.break_animation_loop(target.word, target.id, project.scene().current_frame()))
        return refused(QStringLiteral("No active transform loop for this target"));
    return done(QStringLiteral("Transform loop broken at the current evaluated pose"));
}

// `status` is written on both paths, for a copy as well as for a refusal. The pose is evaluated at
// the current frame, so no key has to exist there.
std::optional<TransformKeyCopy> copy_transform_key(const SceneModel& scene, const KeyTarget& target, QString& status)
{
    if (!target.available) {
        status = QStringLiteral("Select a group before copying animation");
        return std::nullopt;
    }
    const int frame = scene.current_frame();
    status = QStringLiteral("Copied evaluated ") + target.word + QStringLiteral(" transform from frame ")
             + QString::number(frame);
    return TransformKeyCopy{target.word, evaluated_state_json(scene, target, frame), target_interpolation(scene, target)};
}

namespace {

// The copied state read as a state of its source; a record that does not read gives the default.
template <typename State>
State copied_state(const TransformKeyCopy& copy)
{
    try {
        // Anything that is not a JSON object is turned into the default state without trying to
        // parse it.
        return copy.state.is_object() ? State::from_json(copy.state) : State{};
    } catch (const MorvaneError&) {
        // Only MorvaneError is absorbed here; other exceptions still reach the caller.
        return State{};
    }
}

} // namespace

// A copy from a layer or group is converted by taking its horizontal scale as the zoom: scales of
// 2 and 3 give a zoom of 2, and the opacity is lost. A camera copy is read back directly.
CameraState pasted_camera_state(const TransformKeyCopy& copy)
{
    if (copy.target.toLower() == CAMERA)
        return copied_state<CameraState>(copy);
    const LayerTransformState s = copied_state<LayerTransformState>(copy);
    return CameraState{s.translate_x, s.translate_y, s.scale_x, s.rotation}.normalized();
}

// The reverse conversion: a camera zoom of 1.5 becomes 1.5 on both scales, with full opacity
// because a camera has none to copy.
LayerTransformState pasted_layer_state(const TransformKeyCopy& copy)
{
    if (copy.target.toLower() != CAMERA)
        return copied_state<LayerTransformState>(copy);
    const CameraState c = copied_state<CameraState>(copy);
    return LayerTransformState{c.pan_x, c.pan_y, c.zoom, c.zoom, c.rotation, 1.0}.normalized();
}

KeyOutcome paste_transform_key(RasterProject& project, const KeyTarget& target,
                               const std::optional<TransformKeyCopy>& copy)
{
    if (!copy)
        return refused(QStringLiteral("Copy an animation key or evaluated transform first"));
    if (!target.available)
        return refused(QStringLiteral("Select a group before pasting animation"));
    const int frame = project.scene().current_frame();
    // Both conversions are made whatever the target is, and put_key keeps the one that fits. This
    // is what lets a camera pose be pasted on a layer and the other way round.
    put_key(project, target, frame, pasted_camera_state(*copy), pasted_layer_state(*copy));
    // The mode comes from the caller's record, so it is sanitized again before it applies to the
    // target.
    project.set_animation_interpolation(target.word, sanitize_interpolation(copy->interpolation), layer_id_of(target));
    return done(QStringLiteral("Pasted animation key on frame ") + QString::number(frame));
}

namespace {

// Keys inside first..last stored again at first + last - frame; the others stay.
template <typename State>
std::map<int, State> reversed_within(const std::map<int, State>& track, int first, int last)
{
    // Starts with the keys before `first`, then adds those after `last`, leaving the inside free
    // for the mirrored ones. For a range of 1 to 10, a key at 2 lands on 9 and one at 10 lands on
    // 1. Mirrored frames stay inside the range and no two share a frame, so nothing is
    // overwritten.
    std::map<int, State> result(track.begin(), track.lower_bound(first));
    result.insert(track.upper_bound(last), track.end());
    for (auto it = track.lower_bound(first); it != track.end() && it->first <= last; ++it)
        result.insert_or_assign(first + last - it->first, it->second);
    return result;
}

} // namespace

KeyOutcome reverse_transform_keys(RasterProject& project, const KeyTarget& target)
{
    if (!target.available)
        return refused(QStringLiteral("Select a group before reversing animation"));
    const SceneModel& scene = project.scene();
    const int first = scene.playback_start();
    const int last = scene.playback_end();
    const std::vector<int> keys = target_key_frames(scene, target);
    // Counts only keys inside the playback range, both ends included, as these are the ones that
    // move.
    const auto count = std::count_if(keys.begin(), keys.end(), [&](int f) { return f >= first && f <= last; });
    if (count < 2)
        return refused(QStringLiteral("At least two animation keys are required inside the playback range"));
    // The two lambdas look alike but are compiled for different key types, and rewrite_track calls
    // just one of them.
    rewrite_track(
        project, target, [&](const auto& track) { return reversed_within(track, first, last); },
        [&](const auto& track) { return reversed_within(track, first, last); });
    return done(QStringLiteral("Reversed ") + QString::number(count) + QStringLiteral(" animation keys in frames ")
                + QString::number(first) + QLatin1Char('-') + QString::number(last));
}

// Keeps the stride between 1 and 24, so 0 becomes 1 and 100 becomes 24. A stride of at least 1 is
// what makes the loop in bake_frames end and the division in bake_transform_keys valid.
int bake_stride(int step) { return clamp(step, 1, 24); }

std::vector<int> bake_frames(int playback_start, int playback_end, int step)
{
    const int stride = bake_stride(step);
    std::vector<int> frames;
    // The counter is 64 bits wide so that the last step past a very large end frame cannot
    // overflow an int.
    for (std::int64_t f = playback_start; f <= playback_end; f += stride)
        frames.push_back(static_cast<int>(f));
    // The end frame is included even when the stride misses it: 1 to 10 with a step of 4 gives 1,
    // 5, 9 and then 10. If the end lies before the start, the loop adds nothing and the end frame
    // is the only entry.
    if (frames.empty() || frames.back() != playback_end)
        frames.push_back(playback_end);
    return frames;
}

KeyOutcome bake_transform_keys(RasterProject& project, const KeyTarget& target, int step)
{
    if (!target.available)
        return refused(QStringLiteral("Select a group before baking animation"));
    const SceneModel& scene = project.scene();
    const int stride = bake_stride(step);
    // Counted before any frame list is made, so a huge range costs nothing to refuse.
    const std::int64_t span = std::int64_t{scene.playback_end()} - scene.playback_start();
    // Must agree with the length of the list from bake_frames. For 1 to 10 with stride 4 the span
    // is 9, so 9 / 4 + 1 is 3, plus 1 for the leftover end frame, giving 4. For 1 to 9 nothing is
    // left over and the count is 3.
    const std::int64_t count = std::max<std::int64_t>(span, 0) / stride + 1 + (span > 0 && span % stride != 0);
    if (count > BAKE_KEY_LIMIT) {
        // The status stays empty; the caller recognises this refusal by `too_many_keys`.
        KeyOutcome outcome = refused({});
        outcome.too_many_keys = true;
        return outcome;
    }
    const std::vector<int> frames = bake_frames(scene.playback_start(), scene.playback_end(), stride);
    // Every state is taken before the track changes.
    // The frames ascend, so each lands at or after the last: hinted inserts stay cheap.
    const auto baked = [&](auto track, auto evaluate) {
        // `track` is a copy taken by value, so the evaluations still read the unchanged scene.
        // Keys already on a baked frame are replaced and those in between survive: a key at 3
        // remains when 1, 5 and 9 are baked.
        auto hint = track.begin();
        for (int f : frames)
            hint = std::next(track.insert_or_assign(hint, f, evaluate(f)));
        return track;
    };
    rewrite_track(
        project, target,
        [&](const auto& track) { return baked(track, [&](int f) { return evaluated_camera(scene, f); }); },
        [&](const auto& track) { return baked(track, [&](int f) { return evaluated_layer(scene, target, f); }); });
    return done(QStringLiteral("Baked ") + QString::number(frames.size()) + QStringLiteral(" transform keys at ")
                + QString::number(stride) + QStringLiteral("-frame intervals"));
}

namespace {

struct RatioLabel {
    double ratio;
    const char* label;
};
constexpr std::array<RatioLabel, 5> INBETWEEN_RATIOS{
    {{0.25, "1/4"}, {1.0 / 3.0, "1/3"}, {0.5, "1/2"}, {2.0 / 3.0, "2/3"}, {0.75, "3/4"}}};

} // namespace

QString inbetween_label(double ratio)
{
    for (const RatioLabel& entry : INBETWEEN_RATIOS) {
        // Compared with a tolerance because a third computed elsewhere may differ in its last
        // bits. A ratio not in the table is shown as a number, such as 0.4.
        if (std::abs(entry.ratio - ratio) < 1e-9)
            return QString::fromLatin1(entry.label);
    }
    return QString::number(ratio);
}

std::optional<int> inbetween_frame(int left, int right, double ratio)
{
    // Neighbours such as 10 and 11 have no frame strictly between them.
    if (right - left < 2)
        return std::nullopt;
    const double amount = clamp(ratio, 0.0, 1.0);
    const auto frame = round_to_int(left + (right - left) * amount);
    // Keeps the result off both keys, so that neither is overwritten. Between 10 and 14 a ratio of
    // 0.25 gives 11; a ratio of 1 would give 14 and is pulled back to 13, and 0 is raised from 10
    // to 11.
    return static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(frame, right - 1), left + 1));
}

KeyOutcome create_transform_inbetween(RasterProject& project, const KeyTarget& target, double ratio)
{
    if (!target.available)
        return refused(QStringLiteral("Select a group before creating an in-between"));
    const SceneModel& scene = project.scene();
    const int current = scene.current_frame();
    const std::vector<int> keys = target_key_frames(scene, target);
    // Finds the first key after the current frame, so the left key may be on the current frame
    // itself. With keys at 10 and 20, standing on 10 works, but standing on 20 is refused because
    // no key follows.
    const auto right = std::upper_bound(keys.begin(), keys.end(), current);
    if (right == keys.begin() || right == keys.end())
        return refused(QStringLiteral("Set transform keys on both sides before creating an assisted in-between"));
    const int left = *std::prev(right);
    const std::optional<int> frame = inbetween_frame(left, *right, ratio);
    if (!frame)
        return refused(QStringLiteral("The keys on both sides are adjacent: there is no frame for an in-between"));
    // The ratio picks the frame, not a blend of the two poses: the new key holds the pose the
    // track already shows there. Both states are evaluated before put_key changes the track.
    put_key(project, target, *frame, evaluated_camera(scene, *frame), evaluated_layer(scene, target, *frame));
    // Changes the project directly without a TimelineEngine signal; `outcome.frame` tells the
    // caller where the current frame went.
    project.set_current_frame(*frame);
    KeyOutcome outcome = done(QStringLiteral("Created ") + inbetween_label(ratio)
                              + QStringLiteral(" transform in-between on frame ") + QString::number(*frame));
    outcome.frame = frame;
    return outcome;
}

KeyOutcome mirror_transform_key(RasterProject& project, const KeyTarget& target, const QString& axis)
{
    if (!target.available)
        return refused(QStringLiteral("Select a group before mirroring animation"));
    const SceneModel& scene = project.scene();
    const int frame = scene.current_frame();
    // Any text other than x, in either case, means the Y axis.
    const bool across_x = axis.toLower() == QLatin1String("x");
    CameraState camera = evaluated_camera(scene, frame);
    LayerTransformState layer = evaluated_layer(scene, target, frame);
    // 0 - v rather than -v: a mirrored zero stays 0, not -0, in the saved track.
    const auto negate = [](double& value) { value = 0.0 - value; };
    // Mirroring across X flips the horizontal offset and leaves the vertical one. With x 30, y 10
    // and rotation 15 the result is -30, 10 and -15; scales and opacity are not touched.
    negate(across_x ? camera.pan_x : camera.pan_y);
    negate(across_x ? layer.translate_x : layer.translate_y);
    // The rotation changes sign for either axis, because a reflection reverses the direction of a
    // turn.
    negate(camera.rotation);
    negate(layer.rotation);
    // The mirrored pose comes from the evaluated state, so this stores a key even on a frame that
    // had none.
    put_key(project, target, frame, camera.normalized(), layer.normalized());
    return done(QStringLiteral("Mirrored current transform across the ")
                + (across_x ? QStringLiteral("X") : QStringLiteral("Y")) + QStringLiteral(" axis"));
}

} // namespace morvane
