/*
 * Turns menu commands and panel requests for layers and groups into project edits, then loads the
 * result back into the layer list and the property controls. Structural commands edit inside
 * _edit, which makes _follow_change ignore the notices they cause, and then call _sync_layers
 * themselves; changes from elsewhere pass through _follow_change, which only starts a timer.
 * selected_group_id is the shared switch: while it names a group of the scene, opacity, lock and
 * move act on that group, otherwise on the active layer. It therefore has to be set or cleared
 * before a synchronisation, which reads it for both the rows and the controls. The text style
 * differs: it runs outside _edit and pushes an undo command.
 */
#include "ui/controllers/layer_commands.h"

#include <utility>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "canvas/text_undo_command.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/text_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/layer_list_sync.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

namespace {

// Calling start() on a running timer begins its interval again, so a burst of calls ends in one
// time-out after the last of them. The parent owns the timer and deletes it.
QTimer* delay_timer(QObject& parent, int interval_ms)
{
    auto* timer = new QTimer(&parent);
    timer->setSingleShot(true);
    timer->setInterval(interval_ms);
    return timer;
}

// "<count><word>" with "s" unless the count is 1.
QString counted(qsizetype count, const char* word)
{
    // The word brings its own leading space: counted(1, " layer") gives "1 layer" and counted(0, "
    // layer") gives "0 layers".
    return QString::number(count) + QString::fromLatin1(word) + (count == 1 ? QString() : QStringLiteral("s"));
}

// Rounds because the product can fall just short: 0.29 * 100.0 is 28.999999999999996, which a bare
// cast would show as 28.
int percent_of(double fraction) { return static_cast<int>(round_to_int(fraction * 100.0)); }

// Dividing by 100.0 keeps the fraction, so 45 becomes 0.45; a percentage outside 0 to 100 ends at
// the nearer bound.
double fraction_of(int percent) { return clamp(percent / 100.0, 0.0, 1.0); }

// Marks the family's own edits for as long as it lives.
class EditScope {
public:
    // The former value is kept, not assumed false, so a scope nested in another one restores true
    // and the outer edit stays marked. The flag is held by reference and must outlive the scope.
    explicit EditScope(bool& flag) : _flag(flag), _before(std::exchange(flag, true)) { }
    // Runs on an exception too, so a failed edit can't leave the family deaf to later notices.
    ~EditScope() { _flag = _before; }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    bool& _flag;
    bool _before;
};

} // namespace

// The flag is still set while the operation's result is made and drops only afterwards, so notices
// delivered during the call are ignored by _follow_change. Whoever edits through here must refresh
// the list, the controls or the timeline as needed. decltype(auto) hands on the operation's own
// return type, including void.
template <typename Operation>
decltype(auto) LayerCommands::_edit(Operation&& operation)
{
    const EditScope scope(_editing);
    return operation();
}

LayerPrompts default_layer_prompts()
{
    LayerPrompts prompts;
    prompts.text = [](QWidget* parent, const QString& title, const QString& label,
                      const QString& text) -> std::optional<QString> {
        bool ok = false;
        // The ok flag tells an accepted empty line from a cancelled dialog; both can return an
        // empty string.
        const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
        return ok ? std::optional<QString>(value) : std::nullopt;
    };
    prompts.item = [](QWidget* parent, const QString& title, const QString& label,
                      const QStringList& items) -> std::optional<QString> {
        bool ok = false;
        // The list starts at entry 0 and is not editable, so an accepted answer is one of the
        // items, which _assign_active_to_group needs to find its group again.
        const QString value = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
        return ok ? std::optional<QString>(value) : std::nullopt;
    };
    prompts.color = default_color_prompt();
    prompts.information = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        // With the default format, text that looks like HTML would be rendered as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return prompts;
}

// The timers are made before the connections, whose handlers start them, and the closing
// _sync_layers gives the list and controls their first contents.
LayerCommands::LayerCommands(Workspace workspace, ProjectSession& session, RasterCanvas& canvas,
                             PropertiesPanel& panel, PlaybackController& playback, HistoryController& history,
                             TimelineWidget& timeline_view, std::function<void()> sync_tools)
    : CommandFamily(workspace.window), _workspace(workspace), _session(session), _canvas(canvas), _panel(panel),
      _playback(playback), _history(history), _timeline_view(timeline_view), _sync_tools(std::move(sync_tools)),
      _last_frame(session.project().scene().current_frame())
{
    _thumbnail_timer = delay_timer(workspace.window, 140);
    _layer_filter_timer = delay_timer(workspace.window, 70);
    connect_guarded(_thumbnail_timer, &QTimer::timeout, this, &LayerCommands::_sync_layers_deferred);
    connect_guarded(_layer_filter_timer, &QTimer::timeout, this, &LayerCommands::_flush_layer_filter_preview);

    // A reopened project starts its revisions again at 0: the old thumbnails would match.
    _session.on_replaced(this, [this] {
        // Ids kept from the old project could name something else in the new one, so the selected
        // group and the pending filter preview are dropped before the rows are rebuilt.
        selected_group_id.clear();
        _layer_filter_timer->stop();
        _pending_filter_layer_id.clear();
        _layer_thumbnail_cache.clear();
        // Otherwise the new project's first notice could pass for a frame step.
        _last_frame = _project().scene().current_frame();
        _sync_layers();
    });
    connect_guarded_call(&_session, &ProjectSession::changed, this,
                         [this](const ProjectChange& change) { _follow_change(change.aspects); });
    // An undo or redo step may change what the rows show, so they are rebuilt at once, without the
    // timer.
    connect_guarded_call(&history, &HistoryController::stepped, this,
                         [this](const UndoCommand&, HistorySide) { _sync_layers(); });
    connect_guarded(&_canvas, &RasterCanvas::layer_structure_changed, this, &LayerCommands::_sync_layers);
    connect_guarded_call(&timeline_view, &TimelineWidget::scrub_finished, this, [this] { _thumbnail_timer->start(); });

    _register_commands();
    _connect_panel();
    _sync_layers();
}

// Asked of the session at each call and not stored, because the session can replace its project.
RasterProject& LayerCommands::_project() const { return _session.project(); }

// Null when the scene has no layer under its active id, which is why the commands test the result
// before they use it.
const Layer* LayerCommands::_active_layer() const
{
    const SceneModel& scene = _project().scene();
    return scene.layer(scene.active_layer_id());
}

QStringList LayerCommands::_selected_layer_ids(bool fallback_active) const
{
    return selected_layer_ids(*_panel.layer_list, _project().scene(), fallback_active);
}

QStringList LayerCommands::_selected_group_ids() const
{
    return selected_group_ids(*_panel.layer_list, _project().scene());
}

void LayerCommands::_register_commands()
{
    CommandRegistry& commands = _workspace.commands;
    // The registered lambda outlives this function, so it captures only the object and the member
    // pointer by value, and not the local reference to the registry.
    const auto add = [this, &commands](const char* id, void (LayerCommands::*command)()) {
        commands.add(QString::fromLatin1(id), [this, command] { (this->*command)(); });
    };
    add("add_layer", &LayerCommands::_add_layer);
    add("add_text_layer", &LayerCommands::_add_text_layer);
    add("add_group", &LayerCommands::_add_group);
    add("duplicate_layer", &LayerCommands::_duplicate_layer);
    add("assign_active_to_group", &LayerCommands::_assign_active_to_group);
    add("ungroup_active_layer", &LayerCommands::_ungroup_active_layer);
    add("delete_active_group", &LayerCommands::_delete_active_group);
    add("edit_text_layer", &LayerCommands::_edit_text_layer);
    add("rasterize_text_layer", &LayerCommands::_rasterize_text_layer);
    add("delete_layer", &LayerCommands::_delete_layer);
    // These two need an argument, which the helper's pointers to parameterless methods can't
    // carry: 1 is up and -1 is down.
    commands.add(QStringLiteral("move_layer_up"), [this] { _move_layer(1); });
    commands.add(QStringLiteral("move_layer_down"), [this] { _move_layer(-1); });
}

// The controls wired here are also written by _sync_active_layer_controls, which blocks their
// signals so that loading a value doesn't come back as a request to change it.
void LayerCommands::_connect_panel()
{
    using P = PropertiesPanel;
    using L = LayerCommands;
    PropertiesPanel* panel = &_panel;
    connect_guarded(panel, &P::layer_order_requested, this, &L::_reorder_layers);
    connect_guarded(panel, &P::group_toggle_requested, this, &L::_toggle_group_collapsed);
    connect_guarded(panel, &P::layer_selected, this, &L::_layer_selected);
    connect_guarded(panel, &P::layer_changed, this, &L::_layer_changed);
    connect_guarded(panel, &P::text_style_requested, this, &L::_text_style_changed);
    connect_guarded(panel, &P::opacity_requested, this, &L::_layer_opacity_changed);
    connect_guarded(panel, &P::lock_requested, this, &L::_layer_lock_changed);
    connect_guarded(panel, &P::alpha_lock_requested, this, &L::_layer_alpha_lock_changed);
    connect_guarded(panel, &P::blend_requested, this, &L::_layer_blend_changed);
    connect_guarded(panel, &P::filter_requested, this, &L::_layer_filter_changed);
    connect_guarded(panel, &P::filter_strength_requested, this, &L::_layer_filter_strength_changed);
    connect_guarded(panel, &P::filter_color_requested, this, &L::_choose_filter_color);
}

void LayerCommands::_follow_change(std::uint32_t aspects)
{
    const int frame = _project().scene().current_frame();
    const bool frame_moved = frame != _last_frame;
    // Stored before the test of _editing, so that a frame change made by an own edit isn't taken
    // for a fresh step at the next notice.
    _last_frame = frame;
    if (_editing)
        return;
    // A frame step during playback or a scrub redraws nothing here; the scrub's end does.
    if (frame_moved && !_playback.playing && !_playback.scrubbing) {
        _thumbnail_timer->start();
        return;
    }
    // A frame step during playback or a scrub also gets this far, and starts the timer only if the
    // notice carries one of these four aspects.
    if (aspects
        & (ProjectChange::Pixels | ProjectChange::Keys | ProjectChange::LayerRecords | ProjectChange::Structure))
        _thumbnail_timer->start();
}

// --- Synchronisation --------------------------------------------------------------------------

void LayerCommands::_trim_layer_thumbnail_cache(bool aggressive)
{
    _layer_thumbnail_cache.trim(_project().scene().memory_pressure_level(), aggressive);
}

void LayerCommands::closing()
{
    // A time-out after this point would rebuild the rows and fill the cache that is cleared below.
    _thumbnail_timer->stop();
    _layer_filter_timer->stop();
    _layer_thumbnail_cache.clear();
}

QIcon LayerCommands::_layer_thumbnail(const Layer& layer)
{
    return _layer_thumbnail_cache.thumbnail(_project(), layer);
}

// Rebuilds the rows first and loads the controls second. Both read selected_group_id, so a command
// settles it before calling this.
void LayerCommands::_sync_layers()
{
    rebuild_layer_rows(*_panel.layer_list, _project().scene(), selected_group_id,
                       [this](const Layer& layer) { return _layer_thumbnail(layer); });
    _sync_active_layer_controls();
}

void LayerCommands::_sync_layers_deferred()
{
    // Putting the rebuild off must not lose it, so the timer starts itself again until the user is
    // idle. If a stroke lasts 400 ms from the first start and nothing else restarts the timer, the
    // time-outs at 140 and 320 ms find it busy and the one at 500 ms rebuilds.
    if (_playback.playing || _playback.scrubbing || _canvas.drawing()) {
        _thumbnail_timer->setInterval(180);
        _thumbnail_timer->start();
        return;
    }
    _sync_layers();
}

void LayerCommands::_sync_active_layer_controls()
{
    PropertiesPanel& p = _panel;
    // Unblocked, setting these values would emit the controls' signals and edit the project with
    // what was just read from it. The blockers last to the end of the method, so they also cover
    // the signal emitted there.
    const QSignalBlocker opacity(p.opacity_slider);
    const QSignalBlocker lock(p.lock_check);
    const QSignalBlocker alpha(p.alpha_lock_check);
    const QSignalBlocker blend(p.blend_combo);
    const QSignalBlocker filter(p.filter_combo);
    const QSignalBlocker strength(p.filter_strength);
    const SceneModel& scene = _project().scene();
    // An id whose group is gone finds nothing here and falls through to the active layer, so a
    // stale selection does no harm.
    if (const LayerGroup* group = selected_group_id.isEmpty() ? nullptr : scene.group(selected_group_id)) {
        p.opacity_slider->setValue(percent_of(group->opacity));
        p.lock_check->setChecked(group->locked);
        // Alpha lock, blend mode and filter belong to layers alone here, so they are switched off
        // for a group; the handlers for them also return early while a group is selected.
        p.alpha_lock_check->setChecked(false);
        p.alpha_lock_check->setEnabled(false);
        p.blend_combo->setEnabled(false);
        p.filter_combo->setEnabled(false);
        p.filter_strength->setEnabled(false);
        p.set_text_controls(nullptr);
    } else {
        const Layer& layer = scene.active_layer();
        p.opacity_slider->setValue(percent_of(layer.opacity));
        p.lock_check->setChecked(layer.locked);
        p.alpha_lock_check->setChecked(layer.alpha_locked);
        p.alpha_lock_check->setEnabled(layer.is_raster());
        // A group shown before may have left these disabled.
        for (QWidget* control : std::initializer_list<QWidget*>{p.blend_combo, p.filter_combo, p.filter_strength})
            control->setEnabled(true);
        p.blend_combo->setCurrentText(layer.blend_mode);
        p.filter_combo->setCurrentText(layer.filter_name);
        p.filter_strength->setValue(percent_of(layer.filter_strength));
        p.set_filter_color(QColor::fromString(layer.filter_color));
        p.set_text_controls(&layer);
    }
    // Emitted last, when the controls already hold the new values.
    Q_EMIT active_layer_controls_synced();
}

// --- Structure --------------------------------------------------------------------------------

void LayerCommands::_tell_layer_limit()
{
    prompts.information(&_workspace.window, QStringLiteral("Layer Limit"),
                        QStringLiteral("A project holds at most %1 layers.").arg(MAX_LAYER_COUNT));
}

void LayerCommands::_add_layer()
{
    // An open text edit is ended before the active layer can change; the other commands that add,
    // copy, delete, rasterize or select layers start the same way.
    _canvas.finish_text_edit();
    const bool added =
        _edit([&] { return _project().add_layer(QStringLiteral("raster"), std::nullopt, QString()); });
    if (!added) {
        _tell_layer_limit();
        return;
    }
    // With the group still selected, the controls would go on showing the group's values.
    selected_group_id.clear();
    _timeline_view.update();
    _sync_layers();
    _workspace.status(QStringLiteral("Raster layer added"));
}

void LayerCommands::_add_text_layer()
{
    _canvas.finish_text_edit();
    const SceneModel& scene = _project().scene();
    // A fifth of the width and a quarter of the height: (384, 270) in a scene of 1920 by 1080.
    const QPointF position(scene.width * 0.2, scene.height * 0.25);
    const bool added = _edit([&] { return _project().add_text_layer(position, QString()); });
    if (!added) {
        _tell_layer_limit();
        return;
    }
    selected_group_id.clear();
    _timeline_view.update();
    _sync_layers();
    // Order matters: the text tool is chosen first, then the editor opens on the active text
    // layer, and only then are the tool displays brought into line.
    _canvas.set_tool_mode(QStringLiteral("text"));
    _canvas.edit_active_text();
    // Calling an empty std::function would throw, so the callback is optional.
    if (_sync_tools)
        _sync_tools();
    _workspace.status(QStringLiteral("Text layer added"));
}

void LayerCommands::_add_group()
{
    // The selection is read before the dialog opens, so the layers that move are those selected
    // when the command was given.
    const QStringList ids = _selected_layer_ids();
    // The number is one more than the count of groups, so two groups suggest "Group 3". It is only
    // a suggestion, as names may repeat.
    const std::optional<QString> name =
        prompts.text(&_workspace.window, QStringLiteral("Create Layer Group"), QStringLiteral("Group name:"),
                     QStringLiteral("Group ") + QString::number(_project().scene().groups().size() + 1));
    if (!name)
        return;
    int moved = 0;
    QString group;
    // The group has to exist before layers can be assigned to its id; one scope covers both edits,
    // and one rebuild follows.
    _edit([&] {
        group = _project().create_group(name->trimmed());
        moved = _project().assign_layers_to_group(ids, group);
    });
    selected_group_id = group;
    _sync_layers();
    _workspace.status(QStringLiteral("Layer group created with ") + counted(moved, " selected layer"));
}

void LayerCommands::_assign_active_to_group()
{
    const QStringList ids = _selected_layer_ids();
    if (ids.isEmpty()) {
        _workspace.status(QStringLiteral("Select one or more layers first"));
        return;
    }
    const std::vector<LayerGroup>& groups = _project().scene().groups();
    // With no group to choose from, the command becomes the creation of one, which reads the
    // selection again itself.
    if (groups.empty()) {
        _add_group();
        return;
    }
    // Listed by position, so that a name two groups share still picks the older one by id.
    QStringList names;
    for (const LayerGroup& group : groups)
        names.append(group.name);
    const QString title = QStringLiteral("Move Selected Layers to Group");
    const std::optional<QString> chosen = prompts.item(&_workspace.window, title, QStringLiteral("Group:"), names);
    if (!chosen)
        return;
    // The names stand in the order of the groups, so a position in one is a position in the other.
    // With names A, B, A the choice A gives 0.
    const qsizetype index = names.indexOf(*chosen);
    if (index < 0)
        return;
    const QString group_id = _project().scene().groups()[static_cast<std::size_t>(index)].id;
    const QString group_name = *chosen;
    const int moved = _edit([&] { return _project().assign_layers_to_group(ids, group_id); });
    selected_group_id.clear();
    _sync_layers();
    // A count of 0 is not an error: nothing had to move.
    _workspace.status(moved > 0 ? QStringLiteral("Moved ") + counted(moved, " selected layer") + QStringLiteral(" to ")
                                      + group_name
                                : QStringLiteral("Selected layers are already in ") + group_name);
}

void LayerCommands::_ungroup_active_layer()
{
    const QStringList ids = _selected_layer_ids();
    const int changed = _edit([&] { return _project().remove_layers_from_group(ids); });
    if (changed == 0) {
        _workspace.status(QStringLiteral("None of the selected layers are inside a group"));
        return;
    }
    selected_group_id.clear();
    _sync_layers();
    _workspace.status(QStringLiteral("Removed ") + counted(changed, " selected layer")
                      + QStringLiteral(" from groups"));
}

bool LayerCommands::_delete_groups(const QStringList& groups)
{
    int deleted = 0;
    _edit([&] {
        // Only deletions that the project reports as done are counted: of three ids with one
        // refused, the status says 2 groups. The loop shares one scope, so the list is rebuilt
        // once.
        for (const QString& group : groups)
            deleted += _project().delete_group(group, true) ? 1 : 0;
    });
    if (deleted == 0)
        return false;
    selected_group_id.clear();
    _timeline_view.update();
    _sync_layers();
    _workspace.status(QStringLiteral("Removed ") + counted(deleted, " group")
                      + QStringLiteral("; member layers were preserved"));
    return true;
}

void LayerCommands::_delete_active_group()
{
    // Targets are sought in three steps, each tried only if the one before found nothing: the
    // group rows selected in the list, the remembered selected_group_id, then the scene's active
    // group.
    QStringList targets = _selected_group_ids();
    const SceneModel& scene = _project().scene();
    if (targets.isEmpty() && scene.group(selected_group_id))
        targets.append(selected_group_id);
    if (targets.isEmpty())
        if (const LayerGroup* active = scene.active_group())
            targets.append(active->id);
    if (targets.isEmpty()) {
        _workspace.status(QStringLiteral("Select a group first"));
        return;
    }
    _delete_groups(targets);
}

void LayerCommands::_duplicate_layer()
{
    _canvas.finish_text_edit();
    const QStringList ids = _selected_layer_ids();
    if (ids.isEmpty()) {
        _workspace.status(QStringLiteral("Select one or more layers to duplicate"));
        return;
    }
    const QStringList copies = _edit([&] { return _project().duplicate_layers(ids); });
    if (copies.isEmpty()) {
        _workspace.status(QStringLiteral("No layer was duplicated"));
        return;
    }
    selected_group_id.clear();
    _timeline_view.update();
    _sync_layers();
    {
        // The rebuild knows nothing of the copies, so they are selected afterwards and every other
        // row is deselected. The list's signals stay blocked in this block, or marking the rows
        // could be reported as the user's own selection.
        LayerListWidget& list = *_panel.layer_list;
        const QSignalBlocker blocker(&list);
        for (int row = 0; row < list.count(); ++row) {
            const RowRef ref = row_ref(list.item(row));
            list.item(row)->setSelected(ref.kind == RowKind::Layer && copies.contains(ref.id));
        }
    }
    _workspace.status(QStringLiteral("Duplicated ") + counted(copies.size(), " layer")
                      + QStringLiteral(" with complete layer animation"));
}

void LayerCommands::_delete_layer()
{
    _canvas.finish_text_edit();
    // Selected group rows win over selected layers: with both kinds selected, only the groups go
    // and no layer is deleted.
    const QStringList groups = _selected_group_ids();
    if (!groups.isEmpty()) {
        _delete_groups(groups);
        return;
    }
    const QStringList ids = _selected_layer_ids();
    const QStringList deleted = _edit([&] { return _project().delete_layers(ids); });
    if (deleted.isEmpty()) {
        _workspace.status(QStringLiteral("No removable layer is selected"));
        return;
    }
    selected_group_id.clear();
    _timeline_view.update();
    _sync_layers();
    _workspace.status(QStringLiteral("Deleted ") + counted(deleted.size(), " layer"));
}

void LayerCommands::_move_layer(int direction)
{
    // A scene lookup and not a test for an empty id decides, so a stale group id still moves the
    // active layer.
    const bool moved = _edit([&] {
        return _project().scene().group(selected_group_id) ? _project().move_group(selected_group_id, direction)
                                                            : _project().move_layer(direction);
    });
    if (!moved)
        return;
    _timeline_view.update();
    _sync_layers();
}

void LayerCommands::_reorder_layers(const QStringList& top_to_bottom_ids)
{
    _edit([&] {
        _project().reorder_layers(top_to_bottom_ids);
    });
    // Refused or not, the list shows the project's order again.
    _sync_layers();
}

void LayerCommands::_toggle_group_collapsed(const QString& group_id)
{
    if (!_project().scene().group(group_id))
        return;
    _edit([&] {
        _project().edit_group(group_id, [](LayerGroup& group) { group.collapsed = !group.collapsed; });
        _project().set_active_group(group_id);
    });
    // Folding or unfolding a group also selects it, so the controls switch to its values.
    selected_group_id = group_id;
    _sync_layers();
}

void LayerCommands::_layer_selected(int row)
{
    // The list gives null for a row out of range, such as -1 when no row is current.
    const QListWidgetItem* item = _panel.layer_list->item(row);
    if (!item)
        return;
    _canvas.finish_text_edit();
    const RowRef ref = row_ref(item);
    const SceneModel& scene = _project().scene();
    _edit([&] {
        if (ref.kind == RowKind::Group && scene.group(ref.id)) {
            selected_group_id = ref.id;
            _project().set_active_group(ref.id);
            // Selecting a group also makes its last member the active layer; an empty group leaves
            // the active layer as it was.
            const std::vector<const Layer*> members = scene.group_layers(ref.id);
            if (!members.empty())
                _project().set_active_layer(members.back()->id);
        } else if (const Layer* layer = ref.kind == RowKind::Layer ? scene.layer(ref.id) : nullptr) {
            selected_group_id.clear();
            // Copied before the edits below, so the id doesn't depend on the layer pointer
            // afterwards.
            const QString group = layer->group_id;
            _project().set_active_layer(ref.id);
            // When the scene refuses the layer's group, the active group is cleared, so that the
            // previous one doesn't stay active beside a layer from elsewhere.
            if (!_project().set_active_group(group))
                _project().set_active_group(QString());
        }
    });
    // Only the controls are loaded: the rows themselves haven't changed, and a rebuild would
    // replace them while the list may still be reporting the selection.
    _sync_active_layer_controls();
    _timeline_view.update();
}

void LayerCommands::_layer_changed(QListWidgetItem* item)
{
    if (!item)
        return;
    const RowRef ref = row_ref(item);
    const bool visible = item->checkState() == Qt::Checked;
    // The name comes back from the editor, never from the label with its arrow and flags.
    const QVariant edited = item->data(ROW_EDITED_NAME_ROLE);
    // Ticking the check box alone leaves no edited name, so this stays empty and the old name is
    // kept. Typing "  Sky " gives "Sky", and typing only blanks counts as empty.
    const QString typed = edited.isValid() ? edited.toString().trimmed() : QString();
    const QString built = item->data(ROW_NAME_ROLE).toString();
    const SceneModel& scene = _project().scene();
    // The return type is deduced, so the branches must agree on bool. False means that the row
    // matches nothing in the scene, or that the edit was refused, and no rebuild follows.
    const bool edited_row = _edit([&] {
        if (ref.kind == RowKind::Group && scene.group(ref.id)) {
            const QString old_name = built.isEmpty() ? scene.group(ref.id)->name : built;
            return _project().edit_group(ref.id, [&](LayerGroup& group) {
                group.name = typed.isEmpty() ? old_name : typed;
                group.visible = visible;
            });
        }
        if (ref.kind == RowKind::Layer && scene.layer(ref.id)) {
            const QString old_name = built.isEmpty() ? scene.layer(ref.id)->name : built;
            return _project().edit_layer(ref.id, [&](Layer& layer) {
                layer.name = typed.isEmpty() ? old_name : typed;
                layer.visible = visible;
            });
        }
        return false;
    });
    if (!edited_row)
        return;
    // Never inside the list's own notification of the change.
    QTimer::singleShot(0, this, guarded([this] { _sync_layers(); }));
}

// --- Text layers ------------------------------------------------------------------------------

void LayerCommands::_edit_text_layer()
{
    _canvas.set_tool_mode(QStringLiteral("text"));
    // The editor call stands first in the condition because it must run even when there is no
    // callback.
    if (_canvas.edit_active_text() && _sync_tools)
        _sync_tools();
}

void LayerCommands::_rasterize_text_layer()
{
    _canvas.finish_text_edit();
    const bool done = _edit([&] { return _project().rasterize_text_layer(); });
    if (!done) {
        _workspace.status(QStringLiteral("Select an unlocked text layer to rasterize"));
        return;
    }
    _timeline_view.update();
    _sync_layers();
    _workspace.status(QStringLiteral("Text layer rasterized at the current frame"));
}

void LayerCommands::_text_style_changed(const QVariantMap& values)
{
    const Layer* layer = _active_layer();
    // The lock is asked of the scene and not read from layer.locked alone.
    if (!layer || !layer->is_text() || _project().scene().effective_layer_locked(*layer))
        return;
    const QString id = layer->id;
    // Taken before the update, because it is the state that undo goes back to.
    const Json before = layer->text_data.to_json();
    try {
        // A value that can't be converted drops the request without an error message and without
        // an undo step.
        if (!_project().update_text_layer(id, values))
            return;
    } catch (const ConversionError&) {
        return;
    }
    const Json after = _project().scene().layer(id)->text_data.to_json();
    // A request that changes nothing must not leave an empty step in the history.
    if (after != before)
        _history.push(TextUndoCommand{id, before, after});
    _canvas.sync_text_editor();
    // Style changes can follow one another quickly, so the thumbnail waits for the timer.
    _thumbnail_timer->start();
}

// --- Properties -------------------------------------------------------------------------------

void LayerCommands::_touch_active_layer(const std::function<void(Layer&)>& edit)
{
    // Shared by the handlers that change one property of the active layer. They leave the list's
    // rows alone and only repaint the timeline.
    const Layer* layer = _active_layer();
    if (!layer)
        return;
    _edit([&] {
        _project().edit_layer(layer->id, edit);
    });
    _timeline_view.update();
}

void LayerCommands::_layer_opacity_changed(int percent)
{
    const double opacity = fraction_of(percent);
    // The control shows the group's opacity while a group is selected, so the group must take the
    // value: 45 is stored as 0.45.
    if (_project().scene().group(selected_group_id)) {
        _edit([&] {
            _project().edit_group(selected_group_id, [opacity](LayerGroup& group) { group.opacity = opacity; });
        });
        _timeline_view.update();
        return;
    }
    _touch_active_layer([opacity](Layer& layer) { layer.opacity = opacity; });
}

void LayerCommands::_layer_lock_changed(bool active)
{
    _edit([&] {
        if (_project().scene().group(selected_group_id))
            _project().edit_group(selected_group_id, [active](LayerGroup& group) { group.locked = active; });
        else if (const Layer* layer = _active_layer())
            _project().edit_layer(layer->id, [active](Layer& l) { l.locked = active; });
    });
    // The rows are rebuilt because their labels carry flags, and the controls are loaded again
    // from what the project accepted.
    _sync_layers();
}

void LayerCommands::_layer_alpha_lock_changed(bool active)
{
    const Layer* layer = _active_layer();
    // The same conditions under which the control is enabled, tested again before the edit.
    if (_project().scene().group(selected_group_id) || !layer || !layer->is_raster())
        return;
    _edit([&] {
        _project().edit_layer(layer->id, [active](Layer& l) { l.alpha_locked = active; });
    });
    _sync_layers();
    _workspace.status(active ? QStringLiteral("Alpha Lock enabled") : QStringLiteral("Alpha Lock disabled"));
}

void LayerCommands::_layer_blend_changed(const QString& name)
{
    if (_project().scene().group(selected_group_id))
        return;
    // The name is captured by reference, so the edit has to run before this call returns.
    _touch_active_layer([&name](Layer& layer) { layer.blend_mode = name; });
}

void LayerCommands::_layer_filter_changed(const QString& name)
{
    if (_project().scene().group(selected_group_id))
        return;
    _touch_active_layer([&name](Layer& layer) { layer.filter_name = name; });
}

void LayerCommands::_layer_filter_strength_changed(int percent)
{
    const Layer* layer = _active_layer();
    if (_project().scene().group(selected_group_id) || !layer)
        return;
    const QString id = layer->id;
    const double strength = fraction_of(percent);
    // The value is stored at once, but the layer is touched only when the timer runs out. Slider
    // steps at 0, 30 and 60 ms give three stored strengths and one flush, at about 130 ms.
    _edit([&] {
        _project().edit_layer(id, [strength](Layer& l) { l.filter_strength = strength; });
        _project().invalidate_layer_filter_cache(id);
    });
    _pending_filter_layer_id = id;
    _layer_filter_timer->start();
}

void LayerCommands::_flush_layer_filter_preview()
{
    // Takes the id and clears it in one go, so a time-out with no new request does nothing. The
    // layer may have been deleted during the wait, hence the lookup.
    const QString id = std::exchange(_pending_filter_layer_id, QString());
    if (id.isEmpty() || !_project().scene().layer(id))
        return;
    _edit([&] {
        _project().invalidate_layer_filter_cache(id);
        _project().touch_layer(id);
    });
}

void LayerCommands::_choose_filter_color()
{
    const Layer* layer = _active_layer();
    if (_project().scene().group(selected_group_id) || !layer)
        return;
    // The dialog may be open for a while, so the layer pointer isn't used after it;
    // _touch_active_layer looks the active layer up again.
    const QColor chosen = prompts.color(&_workspace.window, QColor::fromString(layer->filter_color),
                                        QStringLiteral("Layer Filter Color"));
    if (!chosen.isValid())
        return;
    // Stored as upper-case #RRGGBB without alpha, so #ff8000 becomes #FF8000. The panel is given
    // the colour read back from that text and so shows what is stored.
    const QString name = chosen.name(QColor::HexRgb).toUpper();
    _panel.set_filter_color(QColor::fromString(name));
    _touch_active_layer([&name](Layer& l) { l.filter_color = name; });
}

} // namespace morvane
