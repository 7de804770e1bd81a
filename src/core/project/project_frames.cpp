// Keys and holds, decoding, the paint protocol and stored PNG frames.
#include <algorithm>
#include <utility>

#include "core/common/image.h"
#include "core/project/raster_project.h"

#include "core/common/constants.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

const QString UNKNOWN_LAYER = QStringLiteral("Unknown layer");

} // namespace

// --- Keys and holds ---------------------------------------------------------------------

bool SceneModel::exact(const QString& layer_id, int frame) const
{
    const auto found = keys.find(layer_id);
    return found != keys.end() && found->second.contains(frame);
}

const std::vector<int>& SceneModel::_sorted_keys(const QString& layer_id) const
{
    static const std::vector<int> none;
    const auto set = keys.find(layer_id);
    if (set == keys.end()) {
        _key_index_cache.erase(layer_id);
        return none;
    }
    KeyIndex& index = _key_index_cache[layer_id];
    if (index.identity != set->second.identity() || index.revision != set->second.revision()
        || index.frames.size() != set->second.size()) {
        index.identity = set->second.identity();
        index.revision = set->second.revision();
        index.frames = set->second.sorted();
    }
    return index.frames;
}

std::optional<int> SceneModel::source_frame(const QString& layer_id, int frame) const
{
    const std::vector<int>& sorted = _sorted_keys(layer_id);
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), frame);
    if (after == sorted.begin())
        return std::nullopt;
    return *std::prev(after);
}

SceneModel::UnionSignature SceneModel::_union_signature() const
{
    UnionSignature signature;
    signature.reserve(keys.size());
    for (const auto& [id, set] : keys)
        signature.emplace_back(id, set.identity(), set.revision());
    return signature;
}

std::vector<int> SceneModel::union_keys() const
{
    UnionSignature signature = _union_signature();
    if (signature == _union_keys_cache.signature)
        return _union_keys_cache.frames;
    std::set<int> all;
    for (const auto& [id, set] : keys)
        all.insert(set.begin(), set.end());
    _union_keys_cache.signature = std::move(signature);
    _union_keys_cache.frames.assign(all.begin(), all.end());
    return _union_keys_cache.frames;
}

int SceneModel::hold_end(const QString& layer_id, int frame) const
{
    const auto set = keys.find(layer_id);
    if (set == keys.end())
        return HIGHEST_FRAME;
    const auto next = set->second.frames().upper_bound(frame);
    return next == set->second.frames().end() ? HIGHEST_FRAME : *next - 1;
}

// --- Decoding ---------------------------------------------------------------------------

QImage RasterProject::decode(int frame, const QString& layer_id)
{
    const FrameKey key{frame, layer_id};
    collect_encodes();
    take_back_pending(key);
    ImageHandle handle;
    if (ImageHandle* cached = decoded.get(key)) {
        handle = *cached;
    } else {
        // A failed archive read throws here, before anything changed.
        const QByteArray bytes = encoded.get(key);
        bool oversized = false;
        handle = insert_decoded(key, image_from_png(bytes, width, height, &oversized), {key});
        if (oversized) {
            const Layer* owner = layer(layer_id);
            notices.append(QStringLiteral("The drawing at frame %1 of layer \"%2\" is larger than %3 x %3 pixels "
                                          "and was not opened.")
                               .arg(frame)
                               .arg(owner ? owner->name : layer_id)
                               .arg(MAX_DECODED_IMAGE_SIDE));
        }
    }
    _trim_decoded(current_frame, {key});
    return *handle;
}

std::optional<QImage> RasterProject::display_image(int frame, const QString& layer_id)
{
    const std::optional<int> source = source_frame(layer_id, frame);
    if (!source)
        return std::nullopt;
    return decode(*source, layer_id);
}

ImageHandle RasterProject::edit_image(int frame, const QString& layer_id, bool duplicate_held)
{
    const Layer* target = layer(layer_id);
    if (!target)
        throw UnknownLayerError(UNKNOWN_LAYER);
    if (target->is_text())
        throw TextLayerError(QStringLiteral("Text layers must be edited with the Text tool or rasterized first"));
    if (effective_layer_locked(*target))
        throw LockedLayerError(QStringLiteral("The active layer or its group is locked"));

    const FrameKey key{frame, layer_id};
    if (!exact(layer_id, frame)) {
        ChangeBatch batch(*this);
        _key_from_held(key, duplicate_held ? source_frame(layer_id, frame - 1) : std::nullopt, false);
        // Not yet a change of the saved project: a paint that changes no pixel removes the key again.
        note_change(ProjectChange::of(ProjectChange::Keys).layer(layer_id).frame_span(frame, hold_end(layer_id, frame)));
    }
    decode(frame, layer_id);
    return *decoded.peek(key);
}

void RasterProject::_key_from_held(const FrameKey& key, std::optional<int> held, bool mark_dirty_flag)
{
    QImage image;
    bool drawn = false;
    std::vector<FrameKey> protect{key};
    if (held) {
        const FrameKey held_key{*held, key.layer_id};
        image = decode(*held, key.layer_id).copy(); // its own pixels, never shared with the held drawing
        drawn = nonempty.count(held_key) || encoded.has_nonempty_bytes(held_key);
        protect.push_back(held_key);
    } else {
        image = empty_image(width, height);
    }
    keys[key.layer_id].add(key.frame);
    // Bytes stored under a frame that was no key belong to no drawing; left in place they
    // would reappear once the new key's clean image is evicted.
    drop_key_data(key);
    insert_decoded(key, std::move(image), protect);
    if (mark_dirty_flag)
        dirty.insert(key);
    if (drawn)
        nonempty.insert(key);
}

void RasterProject::begin_live_edit(int frame, const QString& layer_id)
{
    if (_live_edit_depth <= 0) {
        // Noted before the key is remembered, so that the layer is touched once at the start.
        _live_edit_depth = 0;
        note_change(ProjectChange::of(ProjectChange::Pixels).layer(layer_id).frame_span(frame, hold_end(layer_id, frame)));
        _live_edit_key = FrameKey{frame, layer_id};
    }
    ++_live_edit_depth;
}

void RasterProject::end_live_edit(int frame, const QString& layer_id)
{
    if (_live_edit_depth <= 0) {
        _live_edit_depth = 0;
        _live_edit_key.reset();
        return;
    }
    if (--_live_edit_depth == 0) {
        const std::optional<FrameKey> ended = std::exchange(_live_edit_key, std::nullopt);
        // What was shown while the stroke lasted was never cached: the finished pixels are news.
        note_change(ProjectChange::of(ProjectChange::Pixels)
                        .layer(ended ? ended->layer_id : layer_id)
                        .frame_span(ended ? ended->frame : frame,
                                    hold_end(ended ? ended->layer_id : layer_id, ended ? ended->frame : frame)));
    }
}

void RasterProject::mark_dirty(int frame, const QString& layer_id, bool nonempty_flag)
{
    const FrameKey key{frame, layer_id};
    // Only a decoded image can be newer than its PNG; a dirty mark without one would never
    // be committed.
    if (decoded.contains(key))
        dirty.insert(key);
    if (nonempty_flag)
        nonempty.insert(key);
    note_change(ProjectChange::of(ProjectChange::Pixels).layer(layer_id).frame_span(frame, hold_end(layer_id, frame)).modifies());
}

EditMarks RasterProject::note_edit_marks(int frame, const QString& layer_id) const
{
    const FrameKey key{frame, layer_id};
    return EditMarks{key, !exact(layer_id, frame), dirty.count(key) != 0,
                     nonempty.count(key) != 0 || encoded.has_nonempty_bytes(key)};
}

void RasterProject::restore_edit_marks(const EditMarks& marks)
{
    ChangeBatch batch(*this);
    const FrameKey& key = marks.key;
    if (marks.created) {
        if (exact(key.layer_id, key.frame))
            clear_frame_key(key.frame, key.layer_id);
        return;
    }
    // Only this edit's own mark goes: strokes made before it and not yet encoded stay dirty.
    if (!marks.was_dirty)
        dirty.erase(key);
    if (marks.was_nonempty)
        nonempty.insert(key);
    else
        nonempty.erase(key);
    note_change(ProjectChange::of(ProjectChange::Pixels).layer(key.layer_id).frame_span(key.frame, hold_end(key.layer_id, key.frame)));
}

// --- Stored frames ----------------------------------------------------------------------

void RasterProject::drop_key_data(const FrameKey& key)
{
    forget_pending(key);
    encoded.remove_if_present(key);
    decoded.remove(key);
    dirty.erase(key);
    nonempty.erase(key);
}

void RasterProject::set_frame_encoded(int frame, const QString& layer_id, const QByteArray& encoded_png,
                                      bool defer_touch)
{
    frame = clamp(frame, frame_start, HIGHEST_FRAME);
    const Layer* target = layer(layer_id);
    if (!target)
        throw UnknownLayerError(UNKNOWN_LAYER);
    if (target->is_text())
        throw TextLayerError(QStringLiteral("Images can only be assigned to raster layers"));
    const FrameKey key{frame, layer_id};
    keys[layer_id].add(frame);
    encoded.set(key, encoded_png);
    decoded.remove(key);
    dirty.erase(key);
    if (encoded_png.isEmpty())
        nonempty.erase(key);
    else
        nonempty.insert(key);
    const bool grew = frame > frame_end;
    frame_end = std::max(frame_end, frame);
    if (defer_touch) {
        // Batched imports: finalize_frame_batch sends the notice of the whole batch.
        modified = true;
        return;
    }
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | (grew ? ProjectChange::Time : 0u))
                    .layer(layer_id)
                    .frame_span(frame, hold_end(layer_id, frame))
                    .modifies());
}

void RasterProject::finalize_frame_batch(const QString& layer_id)
{
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Time)
                    .layer(layer_id)
                    .every_frame()
                    .modifies());
}

void RasterProject::clear_frame_key(int frame, const QString& layer_id)
{
    const auto set = keys.find(layer_id);
    if (set != keys.end())
        set->second.discard(frame);
    drop_key_data(FrameKey{frame, layer_id});
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels).layer(layer_id).frame_span(frame, hold_end(layer_id, frame)).modifies());
}

} // namespace morvane
