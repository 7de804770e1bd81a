// Construction, the layer and group structure, active-layer rules.
#include "core/project/raster_project.h"

#include <algorithm>
#include <utility>
#include <unordered_set>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/health/crash_log.h"
#include "core/util/numeric.h"
#include "core/util/text.h"

namespace morvane {

namespace {

// Ids in request order, each at its first occurrence.
QStringList unique_ids(const QStringList& ids)
{
    QStringList result;
    std::unordered_set<QString> seen;
    for (const QString& id : ids) {
        // insert reports whether the id was new, so A, B, A yields A, B.
        if (seen.insert(id).second)
            result.append(id);
    }
    return result;
}

} // namespace

// Clamps the size and frame rate and sets up a scene that can be drawn on at once: one active
// layer with a key at frame 0, a camera key and a transform key.
SceneModel::SceneModel(int width_, int height_, int fps_)
    : width(clamp(width_, MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION)),
      height(clamp(height_, MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION)),
      _fps(clamp(fps_, 1, MAX_FPS))
{
    // The layer list starts with one entry because active_layer falls back on _layers.back(),
    // which needs a list that is not empty. delete_layers and replace_stack keep it that way.
    Layer first;
    first.id = new_id(QStringLiteral("layer_"));
    first.name = QStringLiteral("Drawing 1");
    _layers.push_back(first);
    _active_layer_id = first.id;
    _keys.emplace(first.id, KeyframeSet{0});
    _camera_keys.emplace(0, CameraState{});
    _layer_transform_keys[first.id].emplace(0, LayerTransformState{});
    _layer_interpolation.emplace(first.id, QString::fromLatin1(DEFAULT_INTERPOLATION));
}

// The renderer's listener captures this, so it is tied to this object's address. Listeners are
// called in the order they were added, which makes it the first.
RasterProject::RasterProject(int width_, int height_, int fps_)
    : _scene(width_, height_, fps_)
{
    // The renderer's caches follow the notice before anyone else hears of it.
    add_change_listener([this](const ProjectChange& change) { _renderer.on_change(change); });
    _apply_cache_bounds();
}

// Creates the layer's key set if there is none. No notice is sent, so the caller has to note the
// change.
void RasterProject::add_key(const FrameKey& key)
{
    _scene._keys[key.layer_id].add(key.frame);
}

void RasterProject::discard_key(const FrameKey& key)
{
    // Looks the set up with find, so discarding from an unknown layer creates no empty set. Like
    // add_key it sends no notice.
    if (const auto set = _scene._keys.find(key.layer_id); set != _scene._keys.end())
        set->second.discard(key.frame);
}

// --- Change notice ----------------------------------------------------------------------

ChangeListenerToken RasterProject::add_change_listener(ChangeListener listener)
{
    // The counter only moves forward, so a token is not handed out again after its listener was
    // removed.
    const ChangeListenerToken token = _next_listener_token++;
    _listeners.emplace_back(token, std::move(listener));
    return token;
}

void RasterProject::remove_change_listener(ChangeListenerToken token)
{
    // An unknown token removes nothing. When called from within a listener, the removed entry is
    // skipped for the rest of that notice.
    std::erase_if(_listeners, [&](const auto& entry) { return entry.first == token; });
}

// Lets outside code send a change through the same batching as the project's own operations.
void RasterProject::notify_change(const ProjectChange& change)
{
    note_change(change);
}

void RasterProject::set_path(const QString& file_path)
{
    // An unchanged path sends no notice. A new path is announced without marking the project as
    // modified.
    if (file_path == _scene.path)
        return;
    _scene.path = file_path;
    note_change(ProjectChange::of(ProjectChange::Document));
}

void RasterProject::set_modified(bool value)
{
    // Listeners hear of the flag only when it flips, not on each edit that sets it again.
    if (value == _scene.modified)
        return;
    _scene.modified = value;
    note_change(ProjectChange::of(ProjectChange::Document));
}

// Points the store at the newly written archive, then records path and saved state. The fields are
// set directly, not through set_path and set_modified, so listeners get one notice with everything
// in place.
void RasterProject::saved_to(const QString& file_path, FrameArchiveSourcePtr source,
                             InsertionOrderedMap<FrameKey, QString> entries)
{
    _store.rebind_archive(std::move(source), std::move(entries));
    _scene.path = file_path;
    // Cleared before the notice, so that its listeners see the saved state.
    _scene.modified = false;
    note_change(ProjectChange::of(ProjectChange::Settings | ProjectChange::Document));
}

void RasterProject::replace_settings(const SceneSettings& settings)
{
    // The cast limits the assignment to the settings base of the scene; layers, keys and tracks
    // keep their values.
    static_cast<SceneSettings&>(_scene) = settings;
    note_change(ProjectChange::of(ProjectChange::Settings).modifies());
}

// Color history is announced as a settings change but does not mark the project as modified.
void RasterProject::set_color_history(const QStringList& colors)
{
    _scene.color_history = colors;
    note_change(ProjectChange::of(ProjectChange::Settings));
}

void RasterProject::load_drawings(LazyFrameStore store, std::set<FrameKey> drawn)
{
    _store.load_drawings(std::move(store), std::move(drawn));
    // Every cached picture is out of date after a load, hence all layers and frames. Loading is
    // not an edit, so the modified flag is left alone.
    note_change(ProjectChange::of(ProjectChange::Pixels).every_layer().every_frame());
}

// Runs edit on the stored layer and announces it as one change. edit must not add, remove or
// reorder layers, because target points into the layer list and is written again after edit
// returns.
bool RasterProject::edit_layer(const QString& layer_id, const std::function<void(Layer&)>& edit)
{
    Layer* target = _scene._layer(layer_id);
    if (!target)
        return false;
    ChangeBatch batch(*this);
    // A copy is taken since edit may overwrite the field; it is put back below.
    const QString group_id = target->group_id;
    edit(*target);
    // The key map and the gathering of group members rest on these; they change only through
    // the structure operations.
    target->id = layer_id;
    target->group_id = group_id;
    note_change(ProjectChange::of(ProjectChange::LayerRecords).layer(layer_id).modifies());
    return true;
}

// Works like edit_layer, with only the id put back. Here too edit must leave the group list itself
// alone.
bool RasterProject::edit_group(const QString& group_id, const std::function<void(LayerGroup&)>& edit)
{
    LayerGroup* target = _scene._group(group_id);
    if (!target)
        return false;
    ChangeBatch batch(*this);
    edit(*target);
    target->id = group_id;
    note_change(ProjectChange::of(ProjectChange::LayerRecords).group(group_id).modifies());
    return true;
}

void RasterProject::note_change(const ProjectChange& change)
{
    // The local batch makes a lone note go out as this method returns. Under an outer batch the
    // depth stays above zero and the change is only merged into the pending one.
    ChangeBatch batch(*this);
    if (change.editor == _acting_editor) {
        _pending_change.merge(change);
        return;
    }
    // The change is stamped with the editor now acting, on a copy since the argument is const. The
    // branch above spares the copy when the stamp already matches.
    ProjectChange named = change;
    named.editor = _acting_editor;
    _pending_change.merge(named);
}

// Counts down the nesting and, at the outermost level, applies the merged change and calls the
// listeners. A batch in which nothing was noted sends nothing.
void RasterProject::close_batch() noexcept
{
    if (--_batch_depth > 0)
        return;
    _batch_depth = 0;
    if (_pending_change.empty())
        return;
    // The pending change is emptied before anyone is called. What a listener notes then starts
    // from a blank change and goes out as its own nested notice, without repeating this one.
    const ProjectChange change = std::exchange(_pending_change, ProjectChange{});
    // What listeners do in response is their own change, not the editor's.
    const EditorScope nobody(*this, 0);
    // Runs ahead of the listeners so that they find the modified flag and the layer revisions
    // already up to date.
    apply_change(change);
    // A listener may add or remove listeners: those removed meanwhile are not called.
    const auto listeners = _listeners;
    // The loop runs over a copy, as adding or removing a listener would invalidate iterators into
    // _listeners. A listener added during this notice first hears of the next one.
    for (const auto& [token, listener] : listeners) {
        const bool present = std::any_of(_listeners.begin(), _listeners.end(),
                                         [&](const auto& entry) { return entry.first == token; });
        if (!present || !listener)
            continue;
        // The notice ends operations and edits that must complete (some from destructors): a
        // failing listener is recorded and the others still hear of the change.
        try {
            listener(change);
        } catch (...) {
            append_crash_record(std::current_exception());
        }
    }
}

void RasterProject::apply_change(const ProjectChange& change)
{
    // Set before the early return for live edits below, so that pieces of a live edit still mark
    // the project as modified.
    if (change.marks_modified)
        _scene.modified = true;
    // Cached images carry no pixels in their keys: a revision bump is what makes them miss. The
    // pieces of an open live edit bump nothing; whatever shows that key is drawn uncached.
    if (const std::optional<FrameKey> live = _store.live_edit_key(); live && is_live_piece(change, *live))
        return;
    for (Layer& l : _scene._layers) {
        if (touches_layer_record(change, l.id))
            l.touch();
    }
    for (LayerGroup& g : _scene._groups) {
        // A group must be named in the change to be bumped, which is why every_track_change lists
        // the groups by id.
        if (change.group_ids.count(g.id) && change.has(ProjectChange::Pixels | ProjectChange::LayerRecords | ProjectChange::Tracks))
            g.touch();
    }
}

// --- Lookup -----------------------------------------------------------------------------

Layer& SceneModel::_active_layer()
{
    if (Layer* found = _layer(_active_layer_id))
        return *found;
    _active_layer_id = _layers.back().id;
    return _layers.back();
}

const Layer& SceneModel::active_layer() const
{
    if (const Layer* found = layer(_active_layer_id))
        return *found;
    return _layers.back();
}

Layer* SceneModel::_layer(const QString& layer_id)
{
    // Shares the search with the const version. Casting const away is valid because the object
    // itself is not const here.
    return const_cast<Layer*>(std::as_const(*this).layer(layer_id));
}

// The pointer leads into the layer vector, so it holds only until layers are added, removed or
// reordered. An unknown id gives null.
const Layer* SceneModel::layer(const QString& layer_id) const
{
    const auto found = std::find_if(_layers.begin(), _layers.end(), [&](const Layer& l) { return l.id == layer_id; });
    return found == _layers.end() ? nullptr : &*found;
}

// The index counts from the bottom of the stack, since the list is stored bottom first. An unknown
// id gives -1.
int SceneModel::layer_index(const QString& layer_id) const
{
    for (std::size_t i = 0; i < _layers.size(); ++i) {
        if (_layers[i].id == layer_id)
            return static_cast<int>(i);
    }
    return -1;
}

LayerGroup* SceneModel::_group(const QString& group_id)
{
    return const_cast<LayerGroup*>(std::as_const(*this).group(group_id));
}

// As with layers, the pointer is good only until the group list changes, and null means that no
// group has the id.
const LayerGroup* SceneModel::group(const QString& group_id) const
{
    const auto found = std::find_if(_groups.begin(), _groups.end(), [&](const LayerGroup& g) { return g.id == group_id; });
    return found == _groups.end() ? nullptr : &*found;
}

// The group chosen by id comes first. If that id names none, the group of the active layer is
// used, and null is returned when there is none either.
const LayerGroup* SceneModel::active_group() const
{
    if (const LayerGroup* named = group(_active_group_id))
        return named;
    const Layer* active = layer(_active_layer_id);
    if (active && !active->group_id.isEmpty())
        return group(active->group_id);
    return nullptr;
}

// Members come in stack order, bottom first. An empty id would collect the layers that belong to
// no group.
std::vector<const Layer*> SceneModel::group_layers(const QString& group_id) const
{
    std::vector<const Layer*> members;
    for (const Layer& l : _layers) {
        if (l.group_id == group_id)
            members.push_back(&l);
    }
    return members;
}

// The pointers are for editing members in place and turn invalid once the layer list changes.
std::vector<Layer*> SceneModel::_group_layers(const QString& group_id)
{
    std::vector<Layer*> members;
    for (Layer& l : _layers) {
        if (l.group_id == group_id)
            members.push_back(&l);
    }
    return members;
}

// Returns null for a layer without a key set, so callers can tell that from a set that exists.
const KeyframeSet* SceneModel::key_set(const QString& layer_id) const
{
    const auto found = _keys.find(layer_id);
    return found == _keys.end() ? nullptr : &found->second;
}

bool SceneModel::effective_layer_visible(const Layer& l) const
{
    if (!l.visible)
        return false;
    // A layer is hidden by its own flag or by its group's. A group id that names no group counts
    // as ungrouped.
    const LayerGroup* g = l.group_id.isEmpty() ? nullptr : group(l.group_id);
    return !g || g->visible;
}

// Mirrors the visibility rule: a lock on either the layer or its group is enough.
bool SceneModel::effective_layer_locked(const Layer& l) const
{
    if (l.locked)
        return true;
    const LayerGroup* g = l.group_id.isEmpty() ? nullptr : group(l.group_id);
    return g && g->locked;
}

// --- Blocks -----------------------------------------------------------------------------

std::vector<SceneModel::Block> SceneModel::top_level_blocks() const
{
    std::vector<Block> blocks;
    std::unordered_set<QString> emitted;
    for (auto it = _layers.rbegin(); it != _layers.rend(); ++it) {
        const QString& gid = it->group_id;
        if (gid.isEmpty() || !group(gid)) {
            blocks.push_back({layer_track_key(it->id), {it->id}});
            continue;
        }
        // The whole group was emitted when its topmost member was met, so further members are
        // passed over.
        if (!emitted.insert(gid).second)
            continue;
        Block block{group_track_key(gid), {}};
        // The search can start at the current layer, because any member above it would already
        // have emitted the group.
        for (auto member = it; member != _layers.rend(); ++member) {
            if (member->group_id == gid)
                block.second.push_back(member->id);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Reorders the layers to match the blocks. The blocks must name each present layer exactly once;
// otherwise nothing is changed.
void RasterProject::_apply_blocks(const std::vector<SceneModel::Block>& blocks)
{
    std::vector<QString> top_first;
    for (const SceneModel::Block& block : blocks)
        top_first.insert(top_first.end(), block.second.begin(), block.second.end());
    if (top_first.size() != _scene._layers.size())
        return;
    std::unordered_map<QString, std::size_t> index;
    for (std::size_t i = 0; i < _scene._layers.size(); ++i)
        index.emplace(_scene._layers[i].id, i);
    // The counts already match, so if each id is known and none appears twice, the list is a
    // complete reordering.
    std::unordered_set<QString> seen;
    for (const QString& id : top_first) {
        if (!index.count(id) || !seen.insert(id).second)
            return;
    }
    // Layers are moved out only after all the checks. Returning halfway through would leave
    // emptied layers in the scene.
    std::vector<Layer> rebuilt;
    rebuilt.reserve(_scene._layers.size());
    // Blocks run top first while the layer list is stored bottom first, hence the reverse walk.
    for (auto it = top_first.rbegin(); it != top_first.rend(); ++it)
        rebuilt.push_back(std::move(_scene._layers[index[*it]]));
    _scene._layers = std::move(rebuilt);
}

// Building the blocks pulls the members of each group together, so applying them unchanged closes
// any gaps. In the example at top_level_blocks, A moves up past B and the stored order becomes B,
// A, C, D.
void RasterProject::_coalesce_group_members()
{
    _apply_blocks(_scene.top_level_blocks());
}

// --- Groups -----------------------------------------------------------------------------

QString RasterProject::create_group(const QString& name)
{
    LayerGroup g;
    g.id = new_id(QStringLiteral("group_"));
    QString base = name.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Group %1").arg(_scene._groups.size() + 1);
    // Names are compared without regard to case, so Ink and ink count as the same.
    const auto taken = [&](const QString& candidate) {
        return std::any_of(_scene._groups.begin(), _scene._groups.end(),
                           [&](const LayerGroup& other) { return equal_case_folded(other.name, candidate); });
    };
    QString unique = base;
    // Numbers are tried from 2 upwards on the base name: if Ink and Ink 2 exist, a new Ink becomes
    // Ink 3. An empty request with two groups present starts from Group 3.
    for (int n = 2; taken(unique); ++n)
        unique = base + QStringLiteral(" %1").arg(n);
    g.name = unique;
    _scene._groups.push_back(g);
    // A new group gets a key at the first frame and an interpolation right away, so its track is
    // not empty.
    _scene._group_transform_keys[g.id] = {{_scene._frame_start, LayerTransformState{}}};
    _scene._group_interpolation[g.id] = QString::fromLatin1(DEFAULT_INTERPOLATION);
    _scene._active_group_id = g.id;
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::CurrentFrame)
                    .group(g.id)
                    .modifies());
    return g.id;
}

bool RasterProject::delete_group(const QString& group_id, bool keep_layers)
{
    if (!_scene._group(group_id))
        return false;
    // With the batch open, the notice from delete_layers is merged into the one sent at the end.
    ChangeBatch batch(*this);
    if (keep_layers) {
        for (Layer* member : _scene._group_layers(group_id))
            member->group_id.clear();
    } else {
        // The ids are copied first because delete_layers changes the layer list and would leave
        // the member pointers dangling.
        QStringList member_ids;
        for (const Layer* member : _scene._group_layers(group_id))
            member_ids.append(member->id);
        delete_layers(member_ids);
    }
    std::erase_if(_scene._groups, [&](const LayerGroup& g) { return g.id == group_id; });
    _scene._group_transform_keys.erase(group_id);
    _scene._group_interpolation.erase(group_id);
    _scene._animation_loops.erase(group_track_key(group_id));
    // If the deleted group was active, the choice passes to the active layer's group, or to none
    // if that layer has no group.
    if (_scene._active_group_id == group_id) {
        const Layer* active = _scene._layer(_scene._active_layer_id);
        _scene._active_group_id = active ? active->group_id : QString();
    }
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords | ProjectChange::Tracks
                                  | ProjectChange::CurrentFrame)
                    .every_layer()
                    .group(group_id)
                    .modifies());
    return true;
}

// Moves the layers into the group and returns how many changed group. Unknown ids are skipped. The
// last known id becomes active even if it was already a member: with A in the group, B outside and
// X unknown, the ids A, B, X return 1 and make B active.
int RasterProject::assign_layers_to_group(const QStringList& layer_ids, const QString& group_id)
{
    if (!_scene._group(group_id))
        return 0;
    ChangeBatch batch(*this);
    ProjectChange change = ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords).group(group_id);
    int changed = 0;
    QString last_known;
    for (const QString& id : unique_ids(layer_ids)) {
        Layer* l = _scene._layer(id);
        if (!l)
            continue;
        last_known = id;
        if (l->group_id != group_id) {
            l->group_id = group_id;
            change.layer(id);
            ++changed;
        }
    }
    if (!last_known.isEmpty()) {
        _scene._active_layer_id = last_known;
        _scene._active_group_id = group_id;
        // Changing only the active layer does not mark the project as modified; that happens
        // below, and only if a layer really moved.
        note_change(ProjectChange::of(ProjectChange::CurrentFrame));
    }
    if (changed > 0) {
        // New members may lie anywhere in the stack, so they are gathered with the rest of the
        // group.
        _coalesce_group_members();
        note_change(change.modifies());
    }
    return changed;
}

int RasterProject::remove_layers_from_group(const QStringList& layer_ids)
{
    ProjectChange change = ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords
                                             | ProjectChange::CurrentFrame);
    int changed = 0;
    for (const QString& id : unique_ids(layer_ids)) {
        Layer* l = _scene._layer(id);
        if (!l || l->group_id.isEmpty())
            continue;
        // The old group id has to be noted before it is cleared in the next line.
        change.group(l->group_id).layer(id);
        l->group_id.clear();
        ++changed;
    }
    if (changed > 0) {
        const Layer* active = _scene._layer(_scene._active_layer_id);
        _scene._active_group_id = active ? active->group_id : QString();
        note_change(change.modifies());
    }
    return changed;
}

bool RasterProject::move_group(const QString& group_id, int direction)
{
    // A group without members has no block in the stack, so there is nothing to move.
    if (!_scene._group(group_id) || _scene._group_layers(group_id).empty())
        return false;
    if (!_move_top_level_block(group_track_key(group_id), direction))
        return false;
    note_change(ProjectChange::of(ProjectChange::Structure).group(group_id).modifies());
    return true;
}

// Swaps a block with its neighbour, so a group moves past another group or a single layer in one
// step. It sends no notice; the caller does.
bool RasterProject::_move_top_level_block(const QString& key, int direction)
{
    std::vector<SceneModel::Block> blocks = _scene.top_level_blocks(); // top first
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const SceneModel::Block& b) { return b.first == key; });
    if (found == blocks.end())
        return false;
    const int index = static_cast<int>(found - blocks.begin());
    // Blocks are listed top first, so moving up means a smaller index. For D, g, B a positive
    // direction takes g from 1 to 0 and gives g, D, B. Zero counts as down, and a move past either
    // end is refused.
    const int target = index - (direction > 0 ? 1 : -1);
    if (target < 0 || target >= static_cast<int>(blocks.size()))
        return false;
    std::swap(blocks[static_cast<std::size_t>(index)], blocks[static_cast<std::size_t>(target)]);
    _apply_blocks(blocks);
    return true;
}

// --- Layer deletion ---------------------------------------------------------------------

QStringList RasterProject::delete_layers(const QStringList& layer_ids)
{
    QStringList requested;
    for (const QString& id : unique_ids(layer_ids)) {
        if (_scene._layer(id))
            requested.append(id);
    }
    if (requested.isEmpty())
        return {};
    ChangeBatch batch(*this);
    const QString anchor = requested.contains(_scene._active_layer_id) ? _scene._active_layer_id : requested.last();
    // The position is taken before anything is erased, since the anchor is among the layers about
    // to go.
    const int anchor_index = _scene.layer_index(anchor);

    QString replacement;
    // When every layer is to go, a fresh one is added first so that the list does not become
    // empty. Since repeats and unknown ids are already out, comparing the counts is enough.
    if (static_cast<std::size_t>(requested.size()) == _scene._layers.size()) {
        Layer fresh;
        fresh.id = new_id(QStringLiteral("layer_"));
        fresh.name = QStringLiteral("Drawing 1");
        _scene._layers.push_back(fresh);
        _scene._keys.insert_or_assign(fresh.id, KeyframeSet{_scene._current_frame});
        _scene._layer_transform_keys[fresh.id] = {{_scene._frame_start, LayerTransformState{}}};
        _scene._layer_interpolation[fresh.id] = QString::fromLatin1(DEFAULT_INTERPOLATION);
        replacement = fresh.id;
    }

    for (const QString& id : requested) {
        std::erase_if(_scene._layers, [&](const Layer& l) { return l.id == id; });
        _scene._keys.erase(id);
        _scene._layer_transform_keys.erase(id);
        _scene._layer_interpolation.erase(id);
        _scene._animation_loops.erase(layer_track_key(id));
        // The store keeps drawings apart from the scene, so they have to be dropped separately.
        _store.drop_layer(id);
    }

    if (!replacement.isEmpty()) {
        _scene._active_layer_id = replacement;
    } else {
        // The layer now at the old position takes over, otherwise the topmost. With A, B, C, D
        // from the bottom and B active, deleting B activates C; with D active, deleting D also
        // activates C.
        const std::size_t index = static_cast<std::size_t>(std::max(0, anchor_index));
        _scene._active_layer_id = index < _scene._layers.size() ? _scene._layers[index].id : _scene._layers.back().id;
    }
    _scene._active_group_id = _scene._active_layer().group_id;
    _coalesce_group_members();
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::Keys | ProjectChange::Pixels
                                  | ProjectChange::Tracks | ProjectChange::CurrentFrame)
                    .every_layer()
                    .every_frame()
                    .modifies());
    return requested;
}

// Swaps in a new set of groups and layers and carries over key sets by layer id. An empty layer
// list keeps the present layers. Transform tracks and loops are not touched;
// normalize_animation_tracks is what fits them to the new stack.
void RasterProject::replace_stack(std::vector<LayerGroup> groups, std::vector<Layer> layers,
                                  const QString& active_layer, const QString& active_group)
{
    ChangeBatch batch(*this);
    _scene._groups = std::move(groups);
    if (!layers.empty())
        _scene._layers = std::move(layers);
    // Has to follow the new group list, because it clears the ids of layers whose group is not in
    // it.
    for (Layer& l : _scene._layers) {
        if (!l.group_id.isEmpty() && !_scene._group(l.group_id))
            l.group_id.clear();
    }
    _coalesce_group_members();
    std::map<QString, KeyframeSet> kept;
    for (const Layer& l : _scene._layers) {
        const auto found = _scene._keys.find(l.id);
        // A layer that was there before keeps its keys, and a new one starts with a single key at
        // the first frame.
        kept.insert_or_assign(l.id, found != _scene._keys.end() ? std::move(found->second) : KeyframeSet{_scene._frame_start});
    }
    // Moving a set out leaves its entry in _keys, so this still sees all the old ids and drops the
    // drawings of layers that are gone.
    for (const auto& [id, set] : _scene._keys) {
        if (!kept.count(id))
            _store.drop_layer(id);
    }
    _scene._keys = std::move(kept);
    _scene._active_layer_id = _scene._layer(active_layer) ? active_layer : _scene._layers.back().id;
    _scene._active_group_id = _scene._group(active_group) ? active_group : _scene._active_layer().group_id;
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords | ProjectChange::Keys
                                  | ProjectChange::Pixels | ProjectChange::CurrentFrame)
                    .every_layer()
                    .every_frame()
                    .modifies());
}

bool RasterProject::set_layer_keys(const QString& layer_id, const std::set<int>& frames)
{
    if (!_scene._layer(layer_id))
        return false;
    ChangeBatch batch(*this);
    // An empty request stands for one key at the first frame, so the layer is not left without
    // keys.
    const std::set<int> wanted = frames.empty() ? std::set<int>{_scene._frame_start} : frames;
    if (const auto found = _scene._keys.find(layer_id); found != _scene._keys.end()) {
        // Must run before the set is replaced, as it needs the old frames. Going from keys 0, 4, 8
        // to 0, 6 drops the data of 4 and 8 and keeps that of 0.
        for (const int frame : found->second.frames()) {
            if (!wanted.count(frame))
                _store.drop_key_data(FrameKey{frame, layer_id});
        }
    }
    _scene._keys.insert_or_assign(layer_id, KeyframeSet(wanted));
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels).layer(layer_id).every_frame().modifies());
    return true;
}

void RasterProject::set_current_frame(int frame)
{
    const int clamped = _scene.clamp_to_range(frame);
    // Compared after clamping, so stepping past the end while already on the last frame sends no
    // notice.
    if (clamped == _scene._current_frame)
        return;
    _scene._current_frame = clamped;
    note_change(ProjectChange::of(ProjectChange::CurrentFrame));
}

// Leaves the active group as it is, so a group chosen earlier still comes first in active_group.
bool RasterProject::set_active_layer(const QString& layer_id)
{
    if (!_scene.layer(layer_id))
        return false;
    _scene._active_layer_id = layer_id;
    note_change(ProjectChange::of(ProjectChange::CurrentFrame));
    return true;
}

bool RasterProject::set_active_group(const QString& group_id)
{
    // An empty id is accepted and clears the choice, after which active_group falls back to the
    // active layer's group.
    if (!group_id.isEmpty() && !_scene.group(group_id))
        return false;
    _scene._active_group_id = group_id;
    note_change(ProjectChange::of(ProjectChange::CurrentFrame));
    return true;
}

} // namespace morvane
