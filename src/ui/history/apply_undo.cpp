/*
 * Writes the before or after side of an undo record into the project, choosing the route by the
 * kind of command held. Raster edits go to the tile store with locks lifted, timeline records
 * restore a whole snapshot, animation records restore one key, and colour and text records are
 * parsed from JSON and assigned to their layer. The helpers let MorvaneError pass, and
 * apply_undo_to_project turns it into false in one place.
 */
#include "ui/history/apply_undo.h"

#include <map>

#include "core/animation/easing.h"
#include "core/animation/transform_state.h"
#include "core/colour/color_adjustments.h"
#include "core/util/errors.h"
#include "ui/lifecycle/project_access.h"

namespace morvane {

namespace {

// Returns a reference to one of its arguments, so both must outlive the use of the result.
const Json& side_of(const Json& before, const Json& after, HistorySide side)
{
    return side == HistorySide::Before ? before : after;
}

// Lifts the locks of a layer and its group for one write and puts them back however it ends.
class LockLift {
public:
    // Remembers both lock states before clearing them, because set() consults those flags to
    // decide what to touch. Ids are kept rather than references to the layer or group. A layer
    // without a group, or whose group is not found, leaves the group flag false.
    LockLift(RasterProject& project, const Layer& layer) : _project(project), _layer_id(layer.id)
    {
        _layer_locked = layer.locked;
        if (!layer.group_id.isEmpty()) {
            if (const LayerGroup* group = project.group(layer.group_id)) {
                _group_id = layer.group_id;
                _group_locked = group->locked;
            }
        }
        set(false, false);
    }
    ~LockLift() { set(_layer_locked, _group_locked); }
    LockLift(const LockLift&) = delete;
    LockLift& operator=(const LockLift&) = delete;

private:
    // With a locked layer in an unlocked group, the constructor unlocks the layer, the destructor
    // locks it again, and the group is not edited either time. It is noexcept because the
    // destructor may run while an exception is unwinding; an exception escaping from here would
    // end the program.
    void set(bool layer_locked, bool group_locked) noexcept
    {
        // Only flags that were set change, so an unlocked layer sends no notice at all.
        if (_layer_locked)
            _project.edit_layer(_layer_id, [&](Layer& l) { l.locked = layer_locked; });
        if (_group_locked)
            _project.edit_group(_group_id, [&](LayerGroup& g) { g.locked = group_locked; });
    }

    RasterProject& _project;
    QString _layer_id;
    QString _group_id;
    bool _layer_locked = false;
    bool _group_locked = false;
};

bool apply_raster(RasterProject& project, const RasterUndoCommand& command, HistorySide side)
{
    const Layer* layer = project.layer(command.layer);
    if (!layer)
        return false;
    // Has to be a named local: it keeps the locks lifted until the function returns or throws,
    // where a temporary would restore them before the write.
    LockLift lift(project, *layer);
    apply_raster_undo(command, side == HistorySide::After, project.store());
    return true;
}

bool apply_animation(RasterProject& project, const AnimationUndoCommand& command, HistorySide side)
{
    const int frame = command.frame.value_or(project_access::current_frame(project));
    const std::optional<Json>& value = side == HistorySide::Before ? command.before : command.after;
    const std::optional<QString>& mode =
        side == HistorySide::Before ? command.before_interpolation : command.after_interpolation;
    project.restore_track_key(command.target, command.layer, frame, value,
                              mode ? *mode : QString::fromLatin1(DEFAULT_INTERPOLATION));
    return true;
}

} // namespace

bool apply_undo_to_project(RasterProject& project, const UndoCommand& command, HistorySide side)
{
    try {
        if (const auto* raster = std::get_if<RasterUndoCommand>(&command))
            return apply_raster(project, *raster, side);
        if (const auto* timeline = std::get_if<TimelineUndoCommand>(&command)) {
            // Snapshots are held through a shared handle that may be empty; such a side is refused
            // before the project is touched.
            const SharedTimelineSnapshot& state = side == HistorySide::Before ? timeline->before : timeline->after;
            if (!state)
                return false;
            project.restore_timeline_state(*state);
            return true;
        }
        if (const auto* animation = std::get_if<AnimationUndoCommand>(&command))
            return apply_animation(project, *animation, side);
        if (const auto* colour = std::get_if<ColourUndoCommand>(&command)) {
            // Parsed before edit_layer is called, so a state that fails to convert throws while
            // the layer is still unchanged. The text branch keeps the same order.
            const ColorAdjustments adjustments =
                ColorAdjustments::from_json(side_of(colour->before, colour->after, side));
            return project.edit_layer(colour->layer, [&](Layer& l) { l.color_adjustments = adjustments; });
        }
        // Text is the one kind left, so it is taken without a test. A further kind needs its own
        // branch above, or std::get throws std::bad_variant_access here.
        const auto& text = std::get<TextUndoCommand>(command);
        const TextData data = TextData::from_json(side_of(text.before, text.after, side));
        return project.edit_layer(text.layer, [&](Layer& l) { l.text_data = data; });
    } catch (const MorvaneError&) {
        // A stored state that no longer converts, or a key the project refuses to open.
        return false;
    }
}

} // namespace morvane
