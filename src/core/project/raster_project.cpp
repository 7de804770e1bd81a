// Construction, the layer and group structure, active-layer rules.
#include "core/project/raster_project.h"

#include <algorithm>
#include <utility>
#include <unordered_set>

#include "core/common/constants.h"
#include "core/common/image.h"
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
        if (seen.insert(id).second)
            result.append(id);
    }
    return result;
}

} // namespace

SceneModel::SceneModel(int width_, int height_, int fps_)
    : width(clamp(width_, MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION)),
      height(clamp(height_, MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION)),
      fps(clamp(fps_, 1, MAX_FPS))
{
    Layer first;
    first.id = new_id(QStringLiteral("layer_"));
    first.name = QStringLiteral("Drawing 1");
    layers.push_back(first);
    active_layer_id = first.id;
    keys.emplace(first.id, KeyframeSet{0});
    camera_keys.emplace(0, CameraState{});
    layer_transform_keys[first.id].emplace(0, LayerTransformState{});
    layer_interpolation.emplace(first.id, QString::fromLatin1(DEFAULT_INTERPOLATION));
}

RasterProject::RasterProject(int width_, int height_, int fps_)
    : SceneModel(width_, height_, fps_)
{
    // The renderer's caches follow the notice before anyone else hears of it.
    add_change_listener([this](const ProjectChange& change) { _renderer.on_change(change); });
    _apply_cache_bounds();
}

void RasterProject::add_key(const FrameKey& key)
{
    keys[key.layer_id].add(key.frame);
}

void RasterProject::discard_key(const FrameKey& key)
{
    if (const auto set = keys.find(key.layer_id); set != keys.end())
        set->second.discard(key.frame);
}

// --- Change notice ----------------------------------------------------------------------

ChangeListenerToken RasterProject::add_change_listener(ChangeListener listener)
{
    const ChangeListenerToken token = _next_listener_token++;
    _listeners.emplace_back(token, std::move(listener));
    return token;
}

void RasterProject::remove_change_listener(ChangeListenerToken token)
{
    std::erase_if(_listeners, [&](const auto& entry) { return entry.first == token; });
}

void RasterProject::notify_change(const ProjectChange& change)
{
    note_change(change);
}

bool RasterProject::edit_layer(const QString& layer_id, const std::function<void(Layer&)>& edit)
{
    Layer* target = layer(layer_id);
    if (!target)
        return false;
    ChangeBatch batch(*this);
    edit(*target);
    note_change(ProjectChange::of(ProjectChange::LayerRecords).layer(layer_id).modifies());
    return true;
}

bool RasterProject::edit_group(const QString& group_id, const std::function<void(LayerGroup&)>& edit)
{
    LayerGroup* target = group(group_id);
    if (!target)
        return false;
    ChangeBatch batch(*this);
    edit(*target);
    note_change(ProjectChange::of(ProjectChange::LayerRecords).group(group_id).modifies());
    return true;
}

void RasterProject::note_change(const ProjectChange& change)
{
    ChangeBatch batch(*this);
    _pending_change.merge(change);
}

void RasterProject::close_batch() noexcept
{
    if (--_batch_depth > 0)
        return;
    _batch_depth = 0;
    if (_pending_change.empty())
        return;
    const ProjectChange change = std::exchange(_pending_change, ProjectChange{});
    apply_change(change);
    // A listener may add or remove listeners: those removed meanwhile are not called.
    const auto listeners = _listeners;
    for (const auto& [token, listener] : listeners) {
        const bool present = std::any_of(_listeners.begin(), _listeners.end(),
                                         [&](const auto& entry) { return entry.first == token; });
        if (present && listener)
            listener(change);
    }
}

void RasterProject::apply_change(const ProjectChange& change)
{
    if (change.marks_modified)
        modified = true;
    // Cached images carry no pixels in their keys: a revision bump is what makes them miss. The
    // pieces of an open live edit bump nothing; whatever shows that key is drawn uncached.
    if (const std::optional<FrameKey> live = _store.live_edit_key(); live && is_live_piece(change, *live))
        return;
    for (Layer& l : layers) {
        if (touches_layer_record(change, l.id))
            l.touch();
    }
    for (LayerGroup& g : groups) {
        if (change.group_ids.count(g.id) && change.has(ProjectChange::Pixels | ProjectChange::LayerRecords | ProjectChange::Tracks))
            g.touch();
    }
}

// --- Lookup -----------------------------------------------------------------------------

Layer& SceneModel::active_layer()
{
    if (Layer* found = layer(active_layer_id))
        return *found;
    active_layer_id = layers.back().id;
    return layers.back();
}

const Layer& SceneModel::active_layer() const
{
    if (const Layer* found = layer(active_layer_id))
        return *found;
    return layers.back();
}

Layer* SceneModel::layer(const QString& layer_id)
{
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == layer_id; });
    return found == layers.end() ? nullptr : &*found;
}

const Layer* SceneModel::layer(const QString& layer_id) const
{
    return const_cast<SceneModel*>(this)->layer(layer_id);
}

int SceneModel::layer_index(const QString& layer_id) const
{
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == layer_id)
            return static_cast<int>(i);
    }
    return -1;
}

LayerGroup* SceneModel::group(const QString& group_id)
{
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const LayerGroup& g) { return g.id == group_id; });
    return found == groups.end() ? nullptr : &*found;
}

const LayerGroup* SceneModel::group(const QString& group_id) const
{
    return const_cast<SceneModel*>(this)->group(group_id);
}

LayerGroup* SceneModel::active_group()
{
    if (LayerGroup* named = group(active_group_id))
        return named;
    const Layer* active = layer(active_layer_id);
    if (active && !active->group_id.isEmpty())
        return group(active->group_id);
    return nullptr;
}

std::vector<Layer*> SceneModel::group_layers(const QString& group_id)
{
    std::vector<Layer*> members;
    for (Layer& l : layers) {
        if (l.group_id == group_id)
            members.push_back(&l);
    }
    return members;
}

bool SceneModel::effective_layer_visible(const Layer& l) const
{
    if (!l.visible)
        return false;
    const LayerGroup* g = l.group_id.isEmpty() ? nullptr : group(l.group_id);
    return !g || g->visible;
}

bool SceneModel::effective_layer_locked(const Layer& l) const
{
    if (l.locked)
        return true;
    const LayerGroup* g = l.group_id.isEmpty() ? nullptr : group(l.group_id);
    return g && g->locked;
}

// --- Blocks -----------------------------------------------------------------------------

std::vector<SceneModel::Block> SceneModel::_top_level_blocks() const
{
    std::vector<Block> blocks;
    std::unordered_set<QString> emitted;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const QString& gid = it->group_id;
        if (gid.isEmpty() || !group(gid)) {
            blocks.push_back({layer_track_key(it->id), {it->id}});
            continue;
        }
        if (!emitted.insert(gid).second)
            continue;
        Block block{group_track_key(gid), {}};
        for (auto member = it; member != layers.rend(); ++member) {
            if (member->group_id == gid)
                block.second.push_back(member->id);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void RasterProject::_apply_blocks(const std::vector<Block>& blocks)
{
    std::vector<QString> top_first;
    for (const Block& block : blocks)
        top_first.insert(top_first.end(), block.second.begin(), block.second.end());
    if (top_first.size() != layers.size())
        return;
    std::unordered_map<QString, std::size_t> index;
    for (std::size_t i = 0; i < layers.size(); ++i)
        index.emplace(layers[i].id, i);
    std::unordered_set<QString> seen;
    for (const QString& id : top_first) {
        if (!index.count(id) || !seen.insert(id).second)
            return;
    }
    std::vector<Layer> rebuilt;
    rebuilt.reserve(layers.size());
    for (auto it = top_first.rbegin(); it != top_first.rend(); ++it)
        rebuilt.push_back(std::move(layers[index[*it]]));
    layers = std::move(rebuilt);
}

void RasterProject::_coalesce_group_members()
{
    _apply_blocks(_top_level_blocks());
}

// --- Groups -----------------------------------------------------------------------------

QString RasterProject::create_group(const QString& name)
{
    LayerGroup g;
    g.id = new_id(QStringLiteral("group_"));
    QString base = name.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Group %1").arg(groups.size() + 1);
    const auto taken = [&](const QString& candidate) {
        return std::any_of(groups.begin(), groups.end(),
                           [&](const LayerGroup& other) { return equal_case_folded(other.name, candidate); });
    };
    QString unique = base;
    for (int n = 2; taken(unique); ++n)
        unique = base + QStringLiteral(" %1").arg(n);
    g.name = unique;
    groups.push_back(g);
    group_transform_keys[g.id] = {{frame_start, LayerTransformState{}}};
    group_interpolation[g.id] = QString::fromLatin1(DEFAULT_INTERPOLATION);
    active_group_id = g.id;
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::CurrentFrame)
                    .group(g.id)
                    .modifies());
    return g.id;
}

bool RasterProject::delete_group(const QString& group_id, bool keep_layers)
{
    if (!group(group_id))
        return false;
    ChangeBatch batch(*this);
    if (keep_layers) {
        for (Layer* member : group_layers(group_id))
            member->group_id.clear();
    } else {
        QStringList member_ids;
        for (const Layer* member : group_layers(group_id))
            member_ids.append(member->id);
        delete_layers(member_ids);
    }
    std::erase_if(groups, [&](const LayerGroup& g) { return g.id == group_id; });
    group_transform_keys.erase(group_id);
    group_interpolation.erase(group_id);
    animation_loops.erase(group_track_key(group_id));
    if (active_group_id == group_id) {
        const Layer* active = layer(active_layer_id);
        active_group_id = active ? active->group_id : QString();
    }
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords | ProjectChange::Tracks
                                  | ProjectChange::CurrentFrame)
                    .every_layer()
                    .group(group_id)
                    .modifies());
    return true;
}

int RasterProject::assign_layers_to_group(const QStringList& layer_ids, const QString& group_id)
{
    if (!group(group_id))
        return 0;
    ChangeBatch batch(*this);
    ProjectChange change = ProjectChange::of(ProjectChange::Structure | ProjectChange::LayerRecords).group(group_id);
    int changed = 0;
    QString last_known;
    for (const QString& id : unique_ids(layer_ids)) {
        Layer* l = layer(id);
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
        active_layer_id = last_known;
        active_group_id = group_id;
        note_change(ProjectChange::of(ProjectChange::CurrentFrame));
    }
    if (changed > 0) {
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
        Layer* l = layer(id);
        if (!l || l->group_id.isEmpty())
            continue;
        change.group(l->group_id).layer(id);
        l->group_id.clear();
        ++changed;
    }
    if (changed > 0) {
        const Layer* active = layer(active_layer_id);
        active_group_id = active ? active->group_id : QString();
        note_change(change.modifies());
    }
    return changed;
}

bool RasterProject::move_group(const QString& group_id, int direction)
{
    if (!group(group_id) || group_layers(group_id).empty())
        return false;
    if (!_move_top_level_block(group_track_key(group_id), direction))
        return false;
    note_change(ProjectChange::of(ProjectChange::Structure).group(group_id).modifies());
    return true;
}

bool RasterProject::_move_top_level_block(const QString& key, int direction)
{
    std::vector<Block> blocks = _top_level_blocks(); // top first
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.first == key; });
    if (found == blocks.end())
        return false;
    const int index = static_cast<int>(found - blocks.begin());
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
        if (layer(id))
            requested.append(id);
    }
    if (requested.isEmpty())
        return {};
    ChangeBatch batch(*this);
    const QString anchor = requested.contains(active_layer_id) ? active_layer_id : requested.last();
    const int anchor_index = layer_index(anchor);

    QString replacement;
    if (static_cast<std::size_t>(requested.size()) == layers.size()) {
        Layer fresh;
        fresh.id = new_id(QStringLiteral("layer_"));
        fresh.name = QStringLiteral("Drawing 1");
        layers.push_back(fresh);
        keys.insert_or_assign(fresh.id, KeyframeSet{current_frame});
        layer_transform_keys[fresh.id] = {{frame_start, LayerTransformState{}}};
        layer_interpolation[fresh.id] = QString::fromLatin1(DEFAULT_INTERPOLATION);
        replacement = fresh.id;
    }

    for (const QString& id : requested) {
        std::erase_if(layers, [&](const Layer& l) { return l.id == id; });
        keys.erase(id);
        layer_transform_keys.erase(id);
        layer_interpolation.erase(id);
        animation_loops.erase(layer_track_key(id));
        _store.drop_layer(id);
    }

    if (!replacement.isEmpty()) {
        active_layer_id = replacement;
    } else {
        const std::size_t index = static_cast<std::size_t>(std::max(0, anchor_index));
        active_layer_id = index < layers.size() ? layers[index].id : layers.back().id;
    }
    active_group_id = active_layer().group_id;
    _coalesce_group_members();
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::Keys | ProjectChange::Pixels
                                  | ProjectChange::Tracks | ProjectChange::CurrentFrame)
                    .every_layer()
                    .every_frame()
                    .modifies());
    return requested;
}

} // namespace morvane
