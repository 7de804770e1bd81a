#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QRect>
#include <QString>

#include "core/project/drawing_store.h"
#include "core/project/project_change.h"

namespace morvane {

class RasterProject;

// What RasterProject::begin_edit is asked for.
struct EditOptions {
    // A frame that is no key yet becomes one holding a copy of the drawing held there (else
    // transparent).
    bool duplicate_held = false;
    // Whatever shows the key is drawn uncached until the edit closes (a stroke under way).
    bool live = false;
    // Named in every notice of the edit (ProjectChange::editor).
    EditorId editor = 0;
};

// A fresh id for an editor, never 0 and never handed out twice in a run.
EditorId new_editor_id();

// An open edit of the drawing of one key. Usage:
//
//   PixelEdit edit = project.begin_edit(layer_id, frame, {.live = true, .editor = my_id});
//   paint into edit.image(), then edit.add_dirty(painted_rect);
//   edit.flush();   // once per refresh: one notice of the area gathered since the last flush
//   edit.close();   // or let it go: sends what is pending in one last notice
//   edit.discard(); // instead of close when the edit changed nothing: the key's marks go back
//
// image() is the project's own cached image, painted in place (never a copy). Every notice the
// edit causes names its editor, so that the editor can leave its own notices out. The edit may
// outlive its project: it then sends nothing and only lets go of the image.
class PixelEdit {
public:
    PixelEdit() = default;
    PixelEdit(PixelEdit&& other) noexcept;
    PixelEdit& operator=(PixelEdit&& other) noexcept;
    PixelEdit(const PixelEdit&) = delete;
    PixelEdit& operator=(const PixelEdit&) = delete;
    ~PixelEdit();

    // Open until closed or discarded, and while its project lives.
    bool is_open() const { return _project && !_alive.expired(); }
    // The key's drawing; valid until the edit is closed or discarded.
    QImage& image() const { return *_image; }
    const FrameKey& key() const { return _marks.key; }
    int frame() const { return _marks.key.frame; }
    const QString& layer_id() const { return _marks.key.layer_id; }
    // The key's marks before the edit; `created` when the edit made the frame a key.
    const EditMarks& marks() const { return _marks; }
    EditorId editor() const { return _options.editor; }

    // Adds an area of the drawing that was painted (clipped to the drawing) to the next notice.
    void add_dirty(const QRect& rect);
    // What was added since the last notice.
    const std::optional<QRect>& pending() const { return _pending; }
    // Everything added since the edit began.
    const std::optional<QRect>& painted() const { return _painted; }
    // Marks the key as holding new pixels, in one notice of the pending area; nothing when no
    // area is pending.
    void flush();
    // Sends what is pending and ends the edit, in one notice.
    void close();
    // Ends the edit and puts the key's marks back as they were before it (a key the edit made
    // is taken back), in one notice; pending areas are dropped. Pixels painted stay: the caller
    // restores them.
    void discard();

private:
    friend class RasterProject;
    PixelEdit(RasterProject& project, std::weak_ptr<const bool> alive, ImageHandle image, EditMarks marks,
              EditOptions options);
    // The project while the edit is open, else null.
    RasterProject* open_project() const { return is_open() ? _project : nullptr; }
    void release() noexcept;
    void close_recording_failure() noexcept;

    RasterProject* _project = nullptr;
    std::weak_ptr<const bool> _alive;
    ImageHandle _image;
    EditMarks _marks;
    EditOptions _options;
    std::optional<QRect> _pending;
    std::optional<QRect> _painted;
};

} // namespace morvane
