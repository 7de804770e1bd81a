#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "core/project/time_editing.h"

namespace morvane {

class RasterProject;

// The one way the interactive parts move the current frame, pick frames and edit keys and
// timing: each edit is one time-editing operation of the project, followed by a fixed order of
// signals (delivered directly, so a handler runs inside the operation). Key operations act on
// the active layer and, where noted, only when it is a raster layer; a refused operation emits
// nothing and leaves the selection and clipboard as they were. GUI thread only.
class TimelineEngine : public QObject {
    Q_OBJECT

public:
    struct Removal {
        bool ok = false;
        QString message; // the project's refusal, empty on success
    };

    explicit TimelineEngine(RasterProject& project, QObject* parent = nullptr);

    // Ascending, once each, inside the frame range when set; never empty.
    QList<int> selected_frames;
    // Offsets from the first copied key to its bytes; replaced by each copy.
    KeyCopyPayload clipboard;

    RasterProject& project() const { return *_project; }
    // Selection [current frame], empty clipboard, then frame, selection, range and keys.
    void set_project(RasterProject& project);
    // Clamped into the frame range; emits only when the frame changes.
    void set_frame(int frame);
    // The frames clamped into the frame range, once each and ascending (the current frame when
    // none remain); selection_changed tells it even when nothing changed.
    void set_selection(const QList<int>& frames);
    void set_frame_range(int start, int end);
    void set_timeline_length(int length);
    void set_playback_range(int start, int end);

    void new_blank_key();
    void duplicate_key();
    void delete_key();
    bool copy_selected();
    QList<int> paste_at_current();
    QList<int> move_selected(int delta);
    QList<int> retime_selected(double scale, bool ripple = false, bool snapping = true,
                               std::optional<int> pivot = std::nullopt);
    bool extend_selected_hold(int end_frame);

    // One frame of time after `after_frame` (default the current frame): held, or a blank key
    // on every layer. No value when the range cannot grow.
    std::optional<int> add_exposure_frame(std::optional<int> after_frame = std::nullopt);
    std::optional<int> insert_blank_inbetween(std::optional<int> after_frame = std::nullopt);
    Removal remove_exposure_frame(std::optional<int> frame = std::nullopt);
    Removal remove_inbetween(std::optional<int> frame = std::nullopt);

Q_SIGNALS:
    void frame_changed(int frame);
    void keys_changed();
    void range_changed();
    void selection_changed(const QList<int>& frames);

private:
    bool _raster_active() const;
    QString _active_id() const;
    std::vector<int> _selection() const;
    void _announce_range();
    // IN and OUT after one frame was inserted (delta 1) or removed (delta -1) at `frame`.
    void _follow_time(int frame, int delta);
    // The current frame and the selection at `frame`, then range and keys.
    void _show_edit(int frame);
    // Selection [current frame], then keys.
    void _keys_edited();
    // After an insertion of one frame: IN and OUT, frame, selection, range and keys.
    std::optional<int> _inserted(std::optional<int> inserted);

    RasterProject* _project;
};

} // namespace morvane
