// Adding, duplicating, rasterising, moving and reordering stack.
#include <algorithm>
#include <unordered_set>

#include "core/animation/easing.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/text.h"

namespace morvane {

namespace {

// Changes the layer stack and keeps the records that hang on a layer id in step with it: key sets,
// transform tracks, interpolation and loops. The stack is stored bottom to top, and after a
// structural change the members of a group are gathered so that they follow one another. Requests
// are checked before layers are added, copied or reordered, and a change notice closes a
// successful operation. New names are compared without regard to case.
bool name_taken(const std::vector<Layer>& stack, const QStringList& extra, const QString& name)
{
    return std::any_of(stack.begin(), stack.end(), [&](const Layer& l) { return equal_case_folded(l.name, name); })
        || std::any_of(extra.begin(), extra.end(), [&](const QString& other) { return equal_case_folded(other, name); });
}

// Gaps are filled: with "Drawing 1" and "Drawing 3" present the result is "Drawing 2". The loop
// ends because a finite stack can take only finitely many names.
QString next_free_name(const std::vector<Layer>& stack, const QString& prefix)
{
    for (int n = 1;; ++n) {
        const QString candidate = prefix + QStringLiteral(" %1").arg(n);
        if (!name_taken(stack, {}, candidate))
            return candidate;
    }
}

// The first of "<base> Copy", "<base> Duplicate", "<base> Copy 2", ... that no layer bears.
QString copy_name(const std::vector<Layer>& stack, const QString& source_name)
{
    QString base = source_name.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Layer");
    for (const QString& candidate : {base + QStringLiteral(" Copy"), base + QStringLiteral(" Duplicate")}) {
        if (!name_taken(stack, {}, candidate))
            return candidate;
    }
    // Counting starts at 2 because the plain "Copy" stands for the first one. A third copy of
    // "Ink" is thus "Ink Copy 2", after "Ink Copy" and "Ink Duplicate".
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral(" Copy %1").arg(n);
        if (!name_taken(stack, {}, candidate))
            return candidate;
    }
}

} // namespace

bool RasterProject::add_layer(const QString& layer_type, std::optional<QPointF> position,
                              const std::optional<QString>& group_id)
{
    if (_scene._layers.size() >= static_cast<std::size_t>(MAX_LAYER_COUNT))
        return false;
    // A type other than text, in upper or lower case, gives a raster layer; an unknown type is not
    // refused.
    const bool text = layer_type.toLower() == QLatin1String(TEXT_LAYER);
    Layer fresh;
    fresh.id = new_id(QStringLiteral("layer_"));
    fresh.name = next_free_name(_scene._layers, text ? QStringLiteral("Text") : QStringLiteral("Drawing"));
    fresh.layer_type = QString::fromLatin1(text ? TEXT_LAYER : RASTER_LAYER);
    // An id that names no group is ignored, and the layer is added outside any group.
    if (group_id && _scene._group(*group_id))
        fresh.group_id = *group_id;
    if (text && position) {
        fresh.text_data.x = TextData::limit_x(position->x());
        fresh.text_data.y = TextData::limit_y(position->y());
        fresh.text_data.color = QStringLiteral("#202020");
    }
    // The stack receives a copy, so `fresh` stays valid below even when the gathering reorders the
    // stack.
    _scene._layers.push_back(fresh);
    // A text layer has its key at the start of the range and so shows from there on; a raster
    // layer gets its first key where the user stands.
    _scene._keys.insert_or_assign(fresh.id, KeyframeSet{text ? _scene._frame_start : _scene._current_frame});
    _scene._layer_transform_keys[fresh.id] = {{_scene._frame_start, LayerTransformState{}}};
    _scene._layer_interpolation[fresh.id] = QString::fromLatin1(DEFAULT_INTERPOLATION);
    _scene._active_layer_id = fresh.id;
    _scene._active_group_id = fresh.group_id;
    if (!fresh.group_id.isEmpty())
        _coalesce_group_members(); // the group's block gathers at the new top layer
    // A new layer's keys and track are part of it: nothing cached needs touching.
    note_change(ProjectChange::of(ProjectChange::Structure | ProjectChange::Keys | ProjectChange::CurrentFrame)
                    .layer(fresh.id)
                    .modifies());
    return true;
}

bool RasterProject::add_text_layer(std::optional<QPointF> position, const std::optional<QString>& group_id)
{
    return add_layer(QString::fromLatin1(TEXT_LAYER), position, group_id);
}

QStringList RasterProject::duplicate_layers(const QStringList& layer_ids)
{
    QStringList sources;
    // Unknown and repeated ids are skipped while the order of the request is kept.
    for (const QString& id : layer_ids) {
        if (_scene._layer(id) && !sources.contains(id))
            sources.append(id);
    }
    // The comparison guards the unsigned subtraction, which would wrap to a huge number for a
    // stack above the limit. With room for one, a request for three layers copies just the first.
    const std::size_t room = _scene._layers.size() < static_cast<std::size_t>(MAX_LAYER_COUNT)
                               ? static_cast<std::size_t>(MAX_LAYER_COUNT) - _scene._layers.size()
                               : 0;
    if (static_cast<std::size_t>(sources.size()) > room)
        sources = sources.mid(0, static_cast<qsizetype>(room));
    if (sources.isEmpty())
        return {};
    // Copies are made of stored bytes and decoded images: nothing may be half-way between.
    finish_pending_encodes();

    // A layer without a key set counts as having one key at the start of the range, so its copy
    // still gets a key.
    const auto frames_of = [&](const QString& id) {
        const auto found = _scene._keys.find(id);
        return found == _scene._keys.end() ? std::set<int>{_scene._frame_start} : found->second.frames();
    };
    // Refused before anything changes.
    for (const QString& id : sources) {
        if (!_store.can_copy(id, frames_of(id)))
            return {};
    }

    std::vector<Layer> copies;
    QStringList copy_names;
    for (const QString& id : sources) {
        const Layer& source = *_scene._layer(id);
        QString name = copy_name(_scene._layers, source.name);
        // copy_name knows the stack but not the copies still waiting to join it. Two sources both
        // called "Ink" would each get "Ink Copy"; the second finds that name in copy_names and
        // becomes "Ink Copy 2".
        if (name_taken({}, copy_names, name)) {
            const QString base = source.name + QStringLiteral(" Copy");
            name = base;
            for (int n = 2; name_taken(_scene._layers, copy_names, name); ++n)
                name = base + QStringLiteral(" %1").arg(n);
        }
        // Going through the record carries over whatever to_json writes, so only the id, the name
        // and the revision need setting by hand.
        Json record = source.to_json();
        record["id"] = to_std(new_id(QStringLiteral("layer_")));
        record["name"] = to_std(name);
        Layer copy = Layer::from_json(record);
        copy.revision = 0;
        copy_names.append(name);
        copies.push_back(std::move(copy));
    }

    ChangeBatch batch(*this);
    QStringList created;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const QString& source_id = sources[static_cast<qsizetype>(i)];
        const Layer copy = copies[i];
        // The index is looked up anew for each copy because earlier insertions shift the
        // positions. One past the source is directly above it in the stack.
        _scene._layers.insert(_scene._layers.begin() + _scene.layer_index(source_id) + 1, copy);

        const std::set<int> frames = frames_of(source_id);
        _scene._keys.insert_or_assign(copy.id, KeyframeSet(frames));
        _store.copy_drawings(source_id, copy.id, frames);

        const auto track = _scene._layer_transform_keys.find(source_id);
        // A source with a missing or empty track still gives its copy one default transform key at
        // the range start, as add_layer does for a new layer.
        if (track != _scene._layer_transform_keys.end() && !track->second.empty())
            _scene._layer_transform_keys[copy.id] = track->second;
        else
            _scene._layer_transform_keys[copy.id] = {{_scene._frame_start, LayerTransformState{}}};
        const auto mode = _scene._layer_interpolation.find(source_id);
        _scene._layer_interpolation[copy.id] = mode != _scene._layer_interpolation.end()
                                         ? sanitize_interpolation(mode->second)
                                         : QString::fromLatin1(DEFAULT_INTERPOLATION);
        // Loops are stored under the track key and not the layer id, so both sides are translated.
        // A source without a loop leaves the copy without one.
        const auto loop = _scene._animation_loops.find(layer_track_key(source_id));
        if (loop != _scene._animation_loops.end())
            _scene._animation_loops[layer_track_key(copy.id)] = loop->second;
        created.append(copy.id);
    }

    // The list cannot be empty here, since an empty request returned early. The last copy made
    // becomes the active layer.
    _scene._active_layer_id = created.last();
    _scene._active_group_id = _scene._layer(_scene._active_layer_id)->group_id;
    _coalesce_group_members();
    // The copies are new to every cache: nothing of theirs needs touching.
    ProjectChange change = ProjectChange::of(ProjectChange::Structure | ProjectChange::Keys
                                             | ProjectChange::CurrentFrame)
                               .every_frame()
                               .modifies();
    for (const QString& id : created)
        change.layer(id);
    note_change(change);
    return created;
}

bool RasterProject::rasterize_text_layer(const std::optional<QString>& layer_id)
{
    const QString id = layer_id ? *layer_id : _scene._active_layer().id;
    Layer* target = _scene._layer(id);
    if (!target || !target->is_text() || _scene.effective_layer_locked(*target))
        return false;
    // The image must be rendered while the layer is still a text layer; the next step changes its
    // type.
    const QImage rendered = render_text_layer(*target, 1.0);

    target->layer_type = QString::fromLatin1(RASTER_LAYER);
    // Only the first "Text", in exactly this case, is replaced: "Text 2" becomes "Rasterized Text
    // 2", and a name without the word is kept.
    const qsizetype at = target->name.indexOf(QStringLiteral("Text"));
    if (at >= 0)
        target->name.replace(at, 4, QStringLiteral("Rasterized Text"));
    target->alpha_locked = false;

    // Data of the old keys is dropped before the key set is replaced, because the set is the list
    // of frames to drop.
    const auto found = _scene._keys.find(id);
    if (found != _scene._keys.end()) {
        for (const int frame : found->second.frames())
            _store.drop_key_data(FrameKey{frame, id});
    }
    _scene._keys.insert_or_assign(id, KeyframeSet{_scene._current_frame});
    _store.replace_drawing(FrameKey{_scene._current_frame, id}, rendered);

    note_change(ProjectChange::of(ProjectChange::LayerRecords | ProjectChange::Keys | ProjectChange::Pixels)
                    .layer(id)
                    .every_frame()
                    .modifies());
    return true;
}

bool RasterProject::move_layer(int direction)
{
    const Layer* moving = _scene._layer(_scene._active_layer_id);
    if (!moving)
        return false;
    // The id is copied because the gathering below may move layers about, after which `moving`
    // could point at a different one.
    const QString id = moving->id;
    // Any direction of zero or less counts as down.
    const int step = direction > 0 ? 1 : -1;
    _coalesce_group_members();

    const QString gid = _scene._layer(id)->group_id;
    // A group id that names no existing group is treated as no group, and the layer moves as a
    // top-level block.
    if (!gid.isEmpty() && _scene._group(gid)) {
        // Members follow one another after the gathering: swap with the neighbouring member.
        const int index = _scene.layer_index(id);
        // A member never leaves its group here: with members at 3, 4 and 5, moving 5 up meets a
        // layer of another group at 6 and is refused.
        const int target = index + step;
        if (target < 0 || target >= static_cast<int>(_scene._layers.size())
            || _scene._layers[static_cast<std::size_t>(target)].group_id != gid)
            return false;
        std::swap(_scene._layers[static_cast<std::size_t>(index)], _scene._layers[static_cast<std::size_t>(target)]);
    } else if (!_move_top_level_block(layer_track_key(id), direction)) {
        return false;
    }
    note_change(ProjectChange::of(ProjectChange::Structure).layer(id).modifies());
    return true;
}

bool RasterProject::reorder_layers(const QStringList& top_to_bottom_ids)
{
    // Equal length, known ids and no repeats together prove that each layer is named once. This is
    // settled before layers are moved out of the old stack, where a refusal would leave it half
    // empty.
    if (static_cast<std::size_t>(top_to_bottom_ids.size()) != _scene._layers.size())
        return false;
    std::unordered_map<QString, std::size_t> index;
    for (std::size_t i = 0; i < _scene._layers.size(); ++i)
        index.emplace(_scene._layers[i].id, i);
    std::unordered_set<QString> seen;
    for (const QString& id : top_to_bottom_ids) {
        if (!index.count(id) || !seen.insert(id).second)
            return false;
    }
    std::vector<Layer> reordered;
    reordered.reserve(_scene._layers.size());
    // The request runs top to bottom but the stack bottom to top, so it is read backwards: C, B, A
    // is stored as A, B, C.
    for (auto it = top_to_bottom_ids.crbegin(); it != top_to_bottom_ids.crend(); ++it)
        reordered.push_back(std::move(_scene._layers[index[*it]]));
    _scene._layers = std::move(reordered);
    // The requested order may split a group; gathering its members again can make the final order
    // differ from the request.
    _coalesce_group_members();
    note_change(ProjectChange::of(ProjectChange::Structure).every_layer().modifies());
    return true;
}

} // namespace morvane
