#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QString>

#include "core/project/raster_project.h"
#include "ui/history/timeline_record.h"

namespace morvane {

// The record of a timeline operation, or nothing when the operation left the timeline as it was.
inline std::optional<TimelineUndoCommand> timeline_change(const QString& label, SharedTimelineSnapshot before,
                                                          SharedTimelineSnapshot after, int frame)
{
    if (before == after || *before == *after)
        return std::nullopt;
    return TimelineUndoCommand{label, std::move(before), std::move(after), frame};
}

// The last snapshot a transaction took, kept for as long as the project sends no change notice
// and its plain fields (rate, ranges, current frame, playback mode) read the same: the state is
// then the same, so the next transaction starts from it instead of copying it again, and the two
// records share it. Any notice at all, a project swap or the end of the project lets it go.
class TimelineSnapshotCache {
public:
    TimelineSnapshotCache() = default;
    ~TimelineSnapshotCache() { _unwatch(); }
    TimelineSnapshotCache(const TimelineSnapshotCache&) = delete;
    TimelineSnapshotCache& operator=(const TimelineSnapshotCache&) = delete;

    // The kept snapshot while it is the project's state, else a new one.
    SharedTimelineSnapshot take(RasterProject& project)
    {
        // A drawing becomes dirty only through a notice, so the kept one needs no new encode.
        // The plain fields can still be written without one, so they are compared as well.
        if (_snapshot && _project == &project && _current_flag() && _same_plain_fields(project))
            return _snapshot;
        return std::make_shared<const TimelineSnapshot>(project.snapshot_timeline_state());
    }
    // `snapshot` was taken of the project just now and nothing changed since.
    void keep(RasterProject& project, SharedTimelineSnapshot snapshot)
    {
        if (_project != &project || !_current.lock())
            _watch(project);
        *_current.lock() = true;
        _snapshot = std::move(snapshot);
    }

private:
    bool _same_plain_fields(const RasterProject& project) const
    {
        const TimelineSnapshot& kept = *_snapshot;
        return kept.fps == project.scene().fps() && kept.frame_start == project.scene().frame_start()
            && kept.frame_end == project.scene().frame_end() && kept.playback_start == project.scene().playback_start()
            && kept.playback_end == project.scene().playback_end() && kept.current_frame == project.scene().current_frame()
            && kept.playback_mode == project.scene().playback_mode;
    }
    bool _current_flag() const
    {
        const std::shared_ptr<bool> current = _current.lock();
        return current && *current;
    }
    void _watch(RasterProject& project)
    {
        _unwatch();
        // The listener owns the flag: when the project ends, so do the listener and the flag,
        // and the cache sees it expire without touching the project.
        auto current = std::make_shared<bool>(false);
        _current = current;
        _token = project.add_change_listener([current](const ProjectChange&) { *current = false; });
        _project = &project;
    }
    void _unwatch()
    {
        if (_project && !_current.expired())
            _project->remove_change_listener(_token);
        _project = nullptr;
        _current.reset();
        _snapshot.reset();
    }

    RasterProject* _project = nullptr;
    ChangeListenerToken _token = 0;
    std::weak_ptr<bool> _current;
    SharedTimelineSnapshot _snapshot;
};

// Runs `operation` between two snapshots of the project's timeline and hands `push` the record
// when they differ; gives the operation's result. An operation that throws pushes nothing and
// its error passes on. With a cache, a transaction that follows another with no change in
// between starts from the other's after snapshot.
template <typename Operation, typename Push>
decltype(auto) run_timeline_transaction(RasterProject& project, const QString& label, Operation&& operation,
                                        Push&& push, TimelineSnapshotCache* cache = nullptr)
{
    SharedTimelineSnapshot before = cache ? cache->take(project)
                                          : std::make_shared<const TimelineSnapshot>(project.snapshot_timeline_state());
    const auto record = [&] {
        auto after = std::make_shared<const TimelineSnapshot>(project.snapshot_timeline_state());
        if (cache)
            cache->keep(project, after);
        if (auto change = timeline_change(label, std::move(before), std::move(after), project.scene().current_frame()))
            push(UndoCommand(std::move(*change)));
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Operation>>) {
        std::forward<Operation>(operation)();
        record();
    } else {
        auto result = std::forward<Operation>(operation)();
        record();
        return result;
    }
}

} // namespace morvane
