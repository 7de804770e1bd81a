// Keys and holds, and stored PNG frames.
#include <algorithm>
#include <utility>

#include "core/common/image.h"
#include "core/project/raster_project.h"

#include "core/common/constants.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Answers which drawing a frame shows from the key sets of the layers: a drawing holds from its
// key until the frame before the next one, and key lists are cached until a set changes. Writes go
// the other way: a PNG is stored under its key, and the change is announced at once or left to
// finalize_frame_batch. A pixel edit starts in begin_edit, may be flushed while it is painted, and
// ends in close_edit or discard_edit, which release the hold taken at the start.
const QString UNKNOWN_LAYER = QStringLiteral("Unknown layer");

} // namespace

// --- Keys and holds ---------------------------------------------------------------------

bool SceneModel::exact(const QString& layer_id, int frame) const
{
    const auto found = _keys.find(layer_id);
    return found != _keys.end() && found->second.contains(frame);
}

// The reference points into the cache, so a call made after the keys changed rewrites the list it
// refers to. Copy the list if the old frames are still needed.
const std::vector<int>& SceneModel::sorted_keys(const QString& layer_id) const
{
    static const std::vector<int> none;
    const auto set = _keys.find(layer_id);
    if (set == _keys.end()) {
        _key_index_cache.erase(layer_id);
        return none;
    }
    KeyIndex& index = _key_index_cache[layer_id];
    // A revision could match by chance when another set has taken the layer's place, so the
    // identity is compared too.
    if (index.identity != set->second.identity() || index.revision != set->second.revision()
        || index.frames.size() != set->second.size()) {
        index.identity = set->second.identity();
        index.revision = set->second.revision();
        index.frames = set->second.sorted();
    }
    return index.frames;
}

// With keys 1, 5 and 9, frame 7 finds 9 as the first later key and steps back to 5; frame 5 gives
// 5 itself, and frame 0 gives nothing.
std::optional<int> SceneModel::source_frame(const QString& layer_id, int frame) const
{
    const std::vector<int>& sorted = sorted_keys(layer_id);
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), frame);
    // This also covers an empty list, where stepping back would leave the range.
    if (after == sorted.begin())
        return std::nullopt;
    return *std::prev(after);
}

SceneModel::UnionSignature SceneModel::_union_signature() const
{
    // Since the ids are part of the signature, adding or removing a layer changes it as surely as
    // editing a key does.
    UnionSignature signature;
    signature.reserve(_keys.size());
    for (const auto& [id, set] : _keys)
        signature.emplace_back(id, set.identity(), set.revision());
    return signature;
}

std::vector<int> SceneModel::union_keys() const
{
    UnionSignature signature = _union_signature();
    if (signature == _union_keys_cache.signature)
        return _union_keys_cache.frames;
    // The set merges frames shared by several layers and sorts them: {1, 5} and {1, 8} give 1, 5,
    // 8.
    std::set<int> all;
    for (const auto& [id, set] : _keys)
        all.insert(set.begin(), set.end());
    _union_keys_cache.signature = std::move(signature);
    _union_keys_cache.frames.assign(all.begin(), all.end());
    return _union_keys_cache.frames;
}

// With keys 1 and 5, frame 1 holds to 4 and frame 5 holds to HIGHEST_FRAME, since the range end
// plays no part here.
int SceneModel::hold_end(const QString& layer_id, int frame) const
{
    const auto set = _keys.find(layer_id);
    if (set == _keys.end())
        return HIGHEST_FRAME;
    const auto next = set->second.frames().upper_bound(frame);
    return next == set->second.frames().end() ? HIGHEST_FRAME : *next - 1;
}

// --- Stored frames ----------------------------------------------------------------------

void RasterProject::set_frame_encoded(int frame, const QString& layer_id, const QByteArray& encoded_png,
                                      bool defer_touch)
{
    frame = clamp(frame, _scene._frame_start, HIGHEST_FRAME);
    // Both refusals come before the first write, so a throw leaves keys and store as they were.
    const Layer* target = _scene._layer(layer_id);
    if (!target)
        throw UnknownLayerError(UNKNOWN_LAYER);
    if (target->is_text())
        throw TextLayerError(QStringLiteral("Images can only be assigned to raster layers"));
    _scene._keys[layer_id].add(frame);
    _store.store_encoded(FrameKey{frame, layer_id}, encoded_png);
    // Must be read before the next line raises the range end, or growth would never be seen.
    const bool grew = frame > _scene._frame_end;
    _scene._frame_end = std::max(_scene._frame_end, frame);
    if (defer_touch) {
        // Batched imports: finalize_frame_batch sends the notice of the whole batch, and the
        // modified flag comes with it, so that no view reads a change no notice told it of.
        return;
    }
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | (grew ? ProjectChange::Time : 0u))
                    .layer(layer_id)
                    .frame_span(frame, _scene.hold_end(layer_id, frame))
                    .modifies());
}

void RasterProject::finalize_frame_batch(const QString& layer_id)
{
    // The batch kept no list of its frames and no note of growth, so the notice covers the whole
    // layer and includes Time.
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Time)
                    .layer(layer_id)
                    .every_frame()
                    .modifies());
}

} // namespace morvane

namespace morvane {

void RasterProject::apply_raster_undo(const RasterUndoCommand& command, bool forward)
{
    // The record puts back what was painted while the layer was open: a lock set since does not
    // refuse it, and is never lifted for it.
    class Target : public RasterEditTarget {
    public:
        explicit Target(DrawingStore& store) : _store(store) { }
        ImageHandle edit_image(int frame, const QString& layer_id, bool duplicate_held) override
        {
            return _store.open_for_edit(frame, layer_id, duplicate_held, false);
        }
        void clear_frame_key(int frame, const QString& layer_id) override { _store.clear_frame_key(frame, layer_id); }
        void mark_dirty(int frame, const QString& layer_id) override { _store.mark_restored(frame, layer_id); }

    private:
        DrawingStore& _store;
    };
    const ChangeBatch batch(*this);
    Target target(_store);
    // The qualified name is needed: without it the lookup would find this member function instead
    // of the free one.
    morvane::apply_raster_undo(command, forward, target);
}

// --- Pixel edits ------------------------------------------------------------------------

PixelEdit RasterProject::begin_edit(const QString& layer_id, int frame, EditOptions options)
{
    const EditorScope scope(*this, options.editor);
    const ChangeBatch batch(*this);
    // The marks are noted before the image is opened for editing, so that discard_edit can put
    // back the state from before the edit.
    EditMarks marks = _store.note_edit_marks(frame, layer_id);
    ImageHandle image = _store.edit_image(frame, layer_id, options.duplicate_held);
    PixelEdit edit(*this, _alive, std::move(image), std::move(marks), options);
    _store.hold_for_edit(edit.key());
    if (options.live)
        _store.begin_live_edit(frame, layer_id);
    return edit;
}

void RasterProject::flush_edit(const PixelEdit& edit, const QRect& area)
{
    // If the store now caches another image under this key, the painted area does not belong to it
    // and nothing is marked.
    if (!_store.caches(edit.key(), edit._image))
        return;
    const EditorScope scope(*this, edit.editor());
    _store.mark_dirty(edit.frame(), edit.layer_id(), true, area);
}

void RasterProject::close_edit(const PixelEdit& edit, const std::optional<QRect>& area)
{
    const EditorScope scope(*this, edit.editor());
    const ChangeBatch batch(*this);
    _store.release_edit_hold(edit.key());
    // Checked once, before marking, and used twice: an edit whose image was replaced marks nothing
    // dirty and reports no painted area when its live edit ends.
    const bool current = _store.caches(edit.key(), edit._image);
    if (area && current)
        _store.mark_dirty(edit.frame(), edit.layer_id(), true, *area);
    if (edit._options.live)
        _store.end_live_edit(edit.frame(), edit.layer_id(), current ? edit.painted() : std::nullopt);
    _store.trim_after_release();
}

void RasterProject::discard_edit(const PixelEdit& edit)
{
    const EditorScope scope(*this, edit.editor());
    const ChangeBatch batch(*this);
    _store.release_edit_hold(edit.key());
    if (edit._options.live)
        _store.end_live_edit(edit.frame(), edit.layer_id());
    // Old marks go back only onto the image they were noted for; a replacement has marks of its
    // own.
    if (_store.caches(edit.key(), edit._image))
        _store.restore_edit_marks(edit.marks());
    // Trimming comes after the hold is released and after the cache check, which therefore does
    // not depend on what the trim lets go.
    _store.trim_after_release();
}

} // namespace morvane
