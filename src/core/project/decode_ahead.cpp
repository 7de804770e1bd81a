// The drawing store's decodes ahead: the drawings of coming frames decoded on workers, held until
// a decode asks for them.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <QThread>

#include "core/common/image.h"
#include "core/project/drawing_store.h"

namespace morvane {

// What a worker and the store share about one decode. Both hold it by shared pointer, so a worker
// can finish after the store has dropped its entry. The mutex guards the fields, `finished` is
// signalled once `done` is true, and the image and the two result flags mean nothing before that.
struct DrawingStore::AheadTask {
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    bool failed = false;
    bool oversized = false;
    QImage image;
};

std::vector<FrameKey> DrawingStore::shown_keys(int frame) const
{
    std::vector<FrameKey> keys;
    for (const Layer& l : model().layers()) {
        // Written as a negated comparison so that an opacity that is not a number is skipped as
        // well.
        if (l.is_text() || !model().effective_layer_visible(l) || !(model().effective_layer_opacity(l) > 0.0))
            continue;
        // The key holds the source frame and not the one asked for, so frames that resolve to the
        // same source share one key and one decode.
        if (const std::optional<int> source = model().source_frame(l.id, frame))
            keys.push_back(FrameKey{*source, l.id});
    }
    return keys;
}

void DrawingStore::decode_ahead(const std::vector<int>& frames)
{
    // Keeps the order of `frames` without duplicates, so when the budget runs out it is the frames
    // named last that go without.
    std::vector<FrameKey> wanted;
    for (const int frame : frames) {
        for (const FrameKey& key : shown_keys(frame)) {
            if (std::find(wanted.begin(), wanted.end(), key) == wanted.end())
                wanted.push_back(key);
        }
    }
    // Dropping comes before submitting because every entry held counts against the limits below,
    // wanted or not.
    drop_ahead([&](const FrameKey& key) { return std::find(wanted.begin(), wanted.end(), key) == wanted.end(); });
    collect_encodes();
    // What is decoded ahead takes at most half the budget, so that it never crowds out the
    // drawings of the frame on show.
    const std::size_t frame_bytes = drawing_bytes();
    const std::size_t budget = model().decoded_cache_budget() / 2;
    const std::size_t count_cap = model().decoded_cache_count_cap() / 2;
    const std::optional<FrameKey> live = live_edit_key();
    for (const FrameKey& key : wanted) {
        if (_decoded.contains(key) || _pending_encodes.count(key) || _ahead.count(key) || (live && *live == key))
            continue;
        // The 1 is the drawing about to be added. With 8 MB drawings and a halved budget of 64 MB
        // the eighth still fits and the ninth does not. All drawings count the same size, so once
        // one fails no later one could fit, and the loop ends.
        if (_ahead.size() + 1 > count_cap || (_ahead.size() + 1) * frame_bytes > budget)
            break;
        submit_ahead(key);
    }
}

void DrawingStore::keep_decodes_ahead_of(int frame)
{
    // Only drops and never submits: whatever the frame does not show is given up, and its running
    // decodes go on.
    const std::vector<FrameKey> shown = shown_keys(frame);
    drop_ahead([&](const FrameKey& key) { return std::find(shown.begin(), shown.end(), key) == shown.end(); });
}

void DrawingStore::submit_ahead(const FrameKey& key)
{
    AheadDecode ahead;
    ahead.task = std::make_shared<AheadTask>();
    // take_ahead compares this with the generation of its own moment and discards the image if
    // they differ.
    ahead.generation = _drawings_generation;
    // Bytes in memory win over an archive entry; same_bytes must look in the same order. With
    // neither, the worker gets empty bytes.
    if (const QByteArray* bytes = _encoded.memory().find(key)) {
        ahead.memory = *bytes;
    } else if (const QString* entry = _encoded.archive_entries().find(key); entry && !_encoded.archive_path().isEmpty()) {
        if (!_encoded.archive_source())
            return; // decode() reports the missing reader
        ahead.archive = _encoded.archive_source();
        ahead.entry = *entry;
    }
    if (!_ahead_jobs) {
        // Workers of their own: decodes must not queue behind the two encode workers, and four
        // decode the six drawings a new frame of a layered project brings well within a frame.
        _ahead_jobs = std::make_unique<BackgroundJobs>(std::clamp(QThread::idealThreadCount(), 1, 4));
    }
    const int width = model().width;
    const int height = model().height;
    // The job works on its own copies and never touches the store, so the store can change while
    // it runs. Copying the QByteArray only shares its data.
    ahead.job = _ahead_jobs->submit([task = ahead.task, memory = ahead.memory, archive = ahead.archive,
                                     entry = ahead.entry, width, height, buffer = take_spare_buffer()]() mutable {
        {
            const std::lock_guard lock(task->mutex);
            // From here on take_ahead waits for the result; before it, take_ahead cancels and
            // leaves the decode to its caller.
            task->started = true;
        }
        QImage image;
        bool oversized = false;
        bool failed = false;
        try {
            const QByteArray bytes = archive ? archive->read_entry(entry) : memory;
            image = image_from_png(bytes, width, height, &oversized, std::move(buffer));
        } catch (...) {
            failed = true; // decode() reads it again and reports the failure where it always has
        }
        {
            const std::lock_guard lock(task->mutex);
            // The results and `done` are set under one lock, so whoever sees `done` also sees the
            // finished image.
            task->image = std::move(image);
            task->oversized = oversized;
            task->failed = failed;
            task->done = true;
        }
        task->finished.notify_all();
    });
    _ahead.insert_or_assign(key, std::move(ahead));
}

bool DrawingStore::same_bytes(const FrameKey& key, const AheadDecode& ahead) const
{
    // Comparing addresses is enough: `ahead.memory` keeps its buffer alive, so the address cannot
    // be used again, and writing to a shared QByteArray moves the writer to a new buffer. The same
    // address and size therefore mean unchanged bytes.
    if (const QByteArray* bytes = _encoded.memory().find(key))
        return !ahead.archive && bytes->constData() == ahead.memory.constData() && bytes->size() == ahead.memory.size();
    const QString* entry = _encoded.archive_entries().find(key);
    if (entry && !_encoded.archive_path().isEmpty())
        return ahead.archive && ahead.archive == _encoded.archive_source() && *entry == ahead.entry;
    return !ahead.archive && ahead.memory.isNull();
}

bool DrawingStore::take_ahead(const FrameKey& key, const std::vector<FrameKey>& protect)
{
    const auto found = _ahead.find(key);
    if (found == _ahead.end())
        return false;
    // The entry leaves the map before the outcome is known, so each decode is used at most once,
    // and after a false result the caller has to decode for itself.
    AheadDecode ahead = std::move(found->second);
    _ahead.erase(found);
    AheadTask& task = *ahead.task;
    {
        std::unique_lock lock(task.mutex);
        if (!task.started) {
            ahead.job.cancel(); // still queued: decoding it here is no slower than waiting
            return false;
        }
        // Returns at once when the worker is already done; the condition also covers wake-ups
        // without a signal.
        task.finished.wait(lock, [&task] { return task.done; });
    }
    const std::optional<FrameKey> live = live_edit_key();
    // The fields are read without the lock because the worker writes nothing after `done`. The
    // drawing may have been replaced, edited, decoded or removed along with its layer since the
    // submit, and a stale image must not reach the cache.
    if (task.failed || ahead.generation != _drawings_generation || !same_bytes(key, ahead) || (live && *live == key)
        || _decoded.contains(key) || _pending_encodes.count(key) || !model().layer(key.layer_id))
        return false;
    insert_decoded(key, std::move(task.image), protect);
    if (task.oversized)
        note_oversized(key);
    return true;
}

bool DrawingStore::frame_ready(int frame)
{
    collect_encodes();
    for (const FrameKey& key : shown_keys(frame)) {
        if (_decoded.contains(key) || _pending_encodes.count(key))
            continue;
        const auto found = _ahead.find(key);
        // Waiting alone does not make such a frame ready, for instance when the budget left the
        // drawing out; it has to be decoded or submitted first.
        if (found == _ahead.end())
            return false;
        const std::lock_guard lock(found->second.task->mutex);
        // A failed decode is done as well, so a broken drawing does not hold the frame back for
        // ever.
        if (!found->second.task->done)
            return false;
    }
    return true;
}

void DrawingStore::drop_ahead(const std::function<bool(const FrameKey&)>& matches)
{
    std::erase_if(_ahead, [&](const auto& entry) {
        if (!matches(entry.first))
            return false;
        // A worker already decoding holds its own reference to the task, so erasing the entry is
        // harmless to it, and the image goes with the last reference.
        entry.second.job.cancel();
        return true;
    });
}

std::size_t DrawingStore::ahead_bytes() const
{
    const std::size_t frame_bytes = drawing_bytes();
    // Counts queued and running decodes at full size too, since each will hold an image once it is
    // done.
    return _ahead.size() * frame_bytes;
}

void DrawingStore::wait_for_decodes_ahead()
{
    // The workers are created by the first submit, so before that there is nothing to wait for.
    if (_ahead_jobs)
        _ahead_jobs->wait();
}

} // namespace morvane
