/*
 * Carries out the transform-key commands for the camera, group or layer chosen in the animation
 * panel. Registry commands and panel signals lead to the same methods, which resolve the target,
 * let a key function change the project and act on the KeyOutcome it returns: undo history, then
 * refresh, then status text. Setting or deleting one key pushes a single record, while wider edits
 * run inside a history transaction. In the other direction sync_panel reads the project back into
 * the panel, which also supplies the values and interpolation that set_key writes, so the order of
 * syncing and setting matters.
 */
#include "ui/controllers/transform_key_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QMessageBox>

#include "canvas/raster_canvas.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/animation_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/animation_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

// Carries both sides of an edit to one key, values and interpolation before and after, together
// with the track and frame it belongs to.
AnimationUndoCommand animation_record(const KeyEdit& edit)
{
    AnimationUndoCommand record;
    record.target = edit.target;
    record.layer = edit.id;
    record.frame = edit.frame;
    record.before = edit.before;
    record.after = edit.after;
    record.before_interpolation = edit.before_interpolation;
    record.after_interpolation = edit.after_interpolation;
    return record;
}

void warning_box(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    // Without this Qt guesses the format and could render text that looks like markup as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// What a transform-key view shows: the tracks, the frame, the stack and the ranges.
constexpr std::uint32_t PANEL_ASPECTS = ProjectChange::Tracks | ProjectChange::CurrentFrame | ProjectChange::Structure
                                        | ProjectChange::Time | ProjectChange::Settings;

} // namespace

TransformKeyCommands::TransformKeyCommands(Workspace workspace, ProjectSession& session, HistoryController& history,
                                           TimelineEngine& engine, PlaybackController& playback,
                                           RasterCanvas& canvas, AnimationPanel& panel, FloatingToolWindow& window)
    : CommandFamily(workspace.window), warn(warning_box), _workspace(std::move(workspace)), _session(session),
      _history(history), _engine(engine), _playback(playback), _canvas(&canvas), _panel(&panel), _window(&window)
{
    // The workspace parameter has been moved from by now, so the registry has to be reached
    // through the member. The base class took its window earlier, before the move.
    CommandRegistry& commands = _workspace.commands;
    const auto add = [&commands](const char* id, CommandRegistry::Handler handler) {
        commands.add(QString::fromLatin1(id), std::move(handler));
    };
    add("set_animation_key", [this] { set_key(); });
    add("delete_animation_key", [this] { delete_key(); });
    add("previous_animation_key", [this] { jump(-1); });
    add("next_animation_key", [this] { jump(1); });
    add("create_auto_tween", [this] { create_auto_tween(); });
    // Commands carry no values, so fixed ones are supplied in this list: the cycle loop, a bake
    // step of 1 and an in-between ratio of 0.5. The panel's signals further down bring their own.
    add("create_animation_loop", [this] { create_loop(QString::fromLatin1(LOOP_CYCLE)); });
    add("break_animation_loop", [this] { break_loop(); });
    add("copy_animation_key", [this] { copy_key(); });
    add("paste_animation_key", [this] { paste_key(); });
    add("reverse_animation_keys", [this] { reverse_keys(); });
    add("bake_animation_keys", [this] { bake_keys(1); });
    add("create_ratio_inbetween_half", [this] { create_inbetween(0.5); });
    add("show_animation_controls", [this] { show_controls(); });

    using P = AnimationPanel;
    // The name sent along is ignored because sync_panel asks the panel for its target through
    // _target.
    connect_guarded_call(&panel, &P::target_changed, this, [this](const QString&) { sync_panel(); });
    connect_guarded(&panel, &P::values_edited, this, &TransformKeyCommands::values_edited);
    connect_guarded(&panel, &P::interpolation_changed, this, &TransformKeyCommands::interpolation_changed);
    connect_guarded(&panel, &P::camera_enabled_changed, this, &TransformKeyCommands::camera_enabled_changed);
    connect_guarded_call(&panel, &P::key_requested, this, [this] { set_key(); });
    connect_guarded(&panel, &P::delete_requested, this, &TransformKeyCommands::delete_key);
    connect_guarded_call(&panel, &P::previous_requested, this, [this] { jump(-1); });
    connect_guarded_call(&panel, &P::next_requested, this, [this] { jump(1); });
    connect_guarded(&panel, &P::reset_requested, this, &TransformKeyCommands::reset_values);
    connect_guarded(&panel, &P::tween_requested, this, &TransformKeyCommands::create_auto_tween);
    connect_guarded(&panel, &P::loop_requested, this, &TransformKeyCommands::create_loop);
    connect_guarded(&panel, &P::break_loop_requested, this, &TransformKeyCommands::break_loop);
    connect_guarded(&panel, &P::copy_requested, this, &TransformKeyCommands::copy_key);
    connect_guarded(&panel, &P::paste_requested, this, &TransformKeyCommands::paste_key);
    connect_guarded(&panel, &P::reverse_requested, this, &TransformKeyCommands::reverse_keys);
    connect_guarded(&panel, &P::bake_requested, this, &TransformKeyCommands::bake_keys);
    connect_guarded(&panel, &P::inbetween_requested, this, &TransformKeyCommands::create_inbetween);
    connect_guarded(&panel, &P::mirror_requested, this, &TransformKeyCommands::mirror);

    // The panel follows the project, except frame by frame while playing or scrubbing: it is
    // read again when either ends.
    connect_guarded_call(&session, &ProjectSession::changed, this, [this](const ProjectChange& change) {
        if (change.has(PANEL_ASPECTS) && !_playback.playing && !_playback.scrubbing)
            sync_panel();
    });
    connect_guarded_call(&playback, &PlaybackController::state_changed, this, [this](bool playing) {
        if (!playing)
            sync_panel();
    });
    session.on_replaced(this, [this] { sync_panel(); });
    // Fills the panel once at the start; the connections above only react to later changes.
    sync_panel();
}

// Looked up at each use and not stored, so the methods work on the current project after the
// session has replaced it.
RasterProject& TransformKeyCommands::_project() const { return _session.project(); }

KeyTarget TransformKeyCommands::_target() const
{
    // Resolved anew for each operation, against the scene as it stands. Without a panel the camera
    // is the target.
    return resolve_key_target(_project().scene(), _panel ? _panel->target_name() : QStringLiteral("camera"));
}

void TransformKeyCommands::_report(const KeyOutcome& outcome)
{
    // An empty status leaves the message already shown in place.
    if (!outcome.status.isEmpty())
        _workspace.status(outcome.status);
}

// Syncs the panel directly, so it is up to date after an edit even while playing or scrubbing,
// when the handler for project changes skips it.
void TransformKeyCommands::_refresh()
{
    if (_canvas)
        _canvas->sync_text_editor();
    sync_panel();
}

// Shared path of the edits that run in a history transaction: the operation returns a KeyOutcome,
// the views are refreshed only if it succeeded, and its status is reported either way. The outcome
// is handed back for callers that have more to do, such as bake_keys.
template <typename Operation>
KeyOutcome TransformKeyCommands::_bulk(const QString& label, Operation&& operation)
{
    const KeyOutcome outcome = _history.transaction(label, std::forward<Operation>(operation));
    if (outcome.ok)
        _refresh();
    _report(outcome);
    return outcome;
}

void TransformKeyCommands::sync_panel()
{
    if (!_panel)
        return;
    // Values, interpolation, key state and availability come from one reading of one target, so
    // the panel does not mix the state of two targets.
    const KeyTargetView view = read_key_target(_project().scene(), _target());
    _panel->set_state(view.values, view.interpolation, view.exact_key, view.key_count, view.camera_enabled, view.loop,
                      view.available);
}

bool TransformKeyCommands::set_key()
{
    // Both the mode and the values are taken from the panel as it shows them now. Without a panel
    // a default transform and the default interpolation are written instead.
    const QString mode = _panel ? _panel->interpolation->currentText() : QString::fromLatin1(DEFAULT_INTERPOLATION);
    const KeyOutcome outcome =
        set_transform_key(_project(), _target(), _panel ? _panel->values() : TransformValues{}, mode);
    // The project has already been changed by now; the record describes that edit for the history.
    // It is tested apart from ok, so an outcome without an edit adds no undo step.
    if (outcome.edit)
        _history.push(animation_record(*outcome.edit));
    if (outcome.ok)
        _refresh();
    _report(outcome);
    return outcome.ok;
}

void TransformKeyCommands::delete_key()
{
    // Follows the same order as set_key: record the edit if there was one, refresh on success,
    // then report, so a refusal still shows its reason.
    const KeyOutcome outcome = delete_transform_key(_project(), _target());
    if (outcome.edit)
        _history.push(animation_record(*outcome.edit));
    if (outcome.ok)
        _refresh();
    _report(outcome);
}

void TransformKeyCommands::values_edited()
{
    // Without auto key the edited values stay in the panel only, until set_key stores them or the
    // next sync_panel shows the project's values again.
    if (_panel && _panel->auto_key->isChecked())
        set_key();
}

void TransformKeyCommands::interpolation_changed(const QString& mode)
{
    const KeyTarget target = _target();
    // A group target without a group has no track to give the mode to.
    if (!target.available)
        return;
    // The camera's track is addressed without an id; a layer or group passes its own.
    _project().set_animation_interpolation(target.word, mode,
                                           target.camera() ? std::nullopt : std::optional<QString>(target.id));
    _refresh();
}

void TransformKeyCommands::camera_enabled_changed(bool enabled)
{
    SceneSettings settings = _project().scene().settings();
    // Only this switch changes in the copied settings; the rest goes back as it was, because
    // replace_settings takes the whole set.
    settings.camera_enabled = enabled;
    _project().replace_settings(settings);
    _refresh();
    _workspace.status(enabled ? QStringLiteral("Camera animation enabled") : QStringLiteral("Camera animation bypassed"));
}

void TransformKeyCommands::jump(int direction)
{
    // A direction of -1 asks for the previous key and 1 for the next. With no frame in the outcome
    // the playhead stays where it is, and only the status is reported.
    const KeyOutcome outcome = jump_transform_key(_project().scene(), _target(), direction);
    if (outcome.frame)
        _engine.set_frame(*outcome.frame);
    _report(outcome);
}

void TransformKeyCommands::reset_values()
{
    // The default values have to be in the panel before set_key runs, since it reads them from
    // there; in the other order the old values would be keyed again. The chosen interpolation is
    // kept, and the key count and camera switch are read from the project.
    if (_panel) {
        const KeyTargetView view = read_key_target(_project().scene(), _target());
        _panel->set_state(TransformValues{}, _panel->interpolation->currentText(), view.exact_key, view.key_count,
                          view.camera_enabled, std::nullopt, true);
    }
    // Writes the key whether or not auto key is checked.
    set_key();
}

void TransformKeyCommands::create_auto_tween()
{
    // Keys the current frame first, so a single earlier key elsewhere is enough. With a key on
    // frame 0 and the playhead on 12, the track then holds 0 and 12, passes the check for two and
    // is reported as "across 2" keys.
    set_key();
    const KeyTarget target = _target();
    const std::vector<int> keys = target_key_frames(_project().scene(), target);
    // Stopping here does not take back the key just set: it serves as the first of the two, and
    // running the command again on another frame completes the tween.
    if (keys.size() < 2) {
        _workspace.status(QStringLiteral("Set a second animation key on another frame to create the auto tween"));
        return;
    }
    const QString mode = _panel ? _panel->interpolation->currentText() : QString::fromLatin1(DEFAULT_INTERPOLATION);
    _project().set_animation_interpolation(target.word, mode,
                                           target.camera() ? std::nullopt : std::optional<QString>(target.id));
    _refresh();
    // Camera is tested first, then group; what remains is a layer.
    const QString kind = target.camera() ? QStringLiteral("camera")
                         : target.group() ? QStringLiteral("group-transform")
                                          : QStringLiteral("layer-transform");
    _workspace.status(QStringLiteral("Auto Tween active across ") + QString::number(keys.size()) + QLatin1Char(' ')
                      + kind + QStringLiteral(" keys"));
}

void TransformKeyCommands::create_loop(const QString& mode)
{
    const KeyTarget target = _target();
    // The lambda borrows target and mode by reference, which holds because _bulk runs it before
    // returning. The target is resolved before the transaction starts.
    _bulk(QStringLiteral("create transform loop"), [&] { return create_motion_loop(_project(), target, mode); });
}

void TransformKeyCommands::break_loop()
{
    const KeyTarget target = _target();
    _bulk(QStringLiteral("break transform loop"), [&] { return break_motion_loop(_project(), target); });
}

void TransformKeyCommands::copy_key()
{
    QString status;
    // The clipboard is replaced only by a successful copy, so a failed one leaves the earlier key
    // ready to paste. The status is filled in by the call and shown in both cases.
    if (std::optional<TransformKeyCopy> copy = copy_transform_key(_project().scene(), _target(), status))
        clipboard = std::move(copy);
    _workspace.status(status);
}

void TransformKeyCommands::paste_key()
{
    // The target is the one chosen at the time of pasting, not the one copied from. The clipboard
    // may still be empty and is passed on as it is.
    const KeyTarget target = _target();
    _bulk(QStringLiteral("paste animation key"), [&] { return paste_transform_key(_project(), target, clipboard); });
}

void TransformKeyCommands::reverse_keys()
{
    const KeyTarget target = _target();
    // The whole reversal sits in one transaction, so the history receives it under a single label.
    _bulk(QStringLiteral("reverse animation keys"), [&] { return reverse_transform_keys(_project(), target); });
}

void TransformKeyCommands::bake_keys(int step)
{
    const KeyTarget target = _target();
    const KeyOutcome outcome = _bulk(QStringLiteral("bake animation tween"),
                                     [&] { return bake_transform_keys(_project(), target, step); });
    // The box comes after _bulk has returned, so the transaction is not held open while the user
    // reads it. It is shown in addition to any status text.
    if (outcome.too_many_keys)
        warn(&_workspace.window, QStringLiteral("Bake Tween"),
             QStringLiteral("This bake would create more than 5,000 keys. Increase the bake step or shorten the "
                            "playback range."));
}

void TransformKeyCommands::create_inbetween(double ratio)
{
    const KeyTarget target = _target();
    // Does not use _bulk because a step has to fit between the transaction and the refresh: the
    // engine selects the new frame first, so sync_panel reads the project with that selection in
    // place.
    const KeyOutcome outcome = _history.transaction(QStringLiteral("assisted transform in-between"), [&] {
        return create_transform_inbetween(_project(), target, ratio);
    });
    if (outcome.frame)
        _engine.set_selection({*outcome.frame});
    if (outcome.ok)
        _refresh();
    _report(outcome);
}

void TransformKeyCommands::mirror(const QString& axis)
{
    const KeyTarget target = _target();
    // "x" and "X" give the x axis; other text, the empty one included, gives y. The same word ends
    // the undo label, as in "mirror animation x".
    const QString word = axis.toLower() == QLatin1String("x") ? QStringLiteral("x") : QStringLiteral("y");
    _bulk(QStringLiteral("mirror animation ") + word, [&] { return mirror_transform_key(_project(), target, word); });
}

void TransformKeyCommands::show_controls()
{
    if (!_window)
        return;
    // The window is shown before its target box takes the focus, so the keyboard lands in a
    // visible control.
    _window->show_panel();
    if (_panel)
        _panel->target->setFocus(Qt::ShortcutFocusReason);
}

} // namespace morvane
