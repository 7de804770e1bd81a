/*
 * Gathers the areas painted during a pixel edit and hands them to the project as one rectangle on
 * flush or close. Flushing, closing and discarding first ask open_project(), so an edit that has
 * ended or outlived its project sends nothing. Closing and discarding both finish in release(),
 * which lets go of the image and the project.
 */
#include "core/project/pixel_edit.h"

#include <atomic>
#include <utility>

#include <QScopeGuard>

#include "core/health/crash_log.h"
#include "core/project/raster_project.h"

namespace morvane {

EditorId new_editor_id()
{
    static std::atomic<EditorId> next{1};
    // Relaxed order is enough, since only the uniqueness of the number matters and no other data
    // is published with it.
    return next.fetch_add(1, std::memory_order_relaxed);
}

PixelEdit::PixelEdit(RasterProject& project, std::weak_ptr<const bool> alive, ImageHandle image, EditMarks marks,
                     EditOptions options)
    : _project(&project), _alive(std::move(alive)), _image(std::move(image)), _marks(std::move(marks)),
      _options(options)
{
}

// The source loses its project pointer, so its destructor does not close the same edit again. A
// moved-from optional would still hold a value, hence the exchanges with nullopt.
PixelEdit::PixelEdit(PixelEdit&& other) noexcept
    : _project(std::exchange(other._project, nullptr)), _alive(std::move(other._alive)),
      _image(std::move(other._image)), _marks(std::move(other._marks)), _options(other._options),
      _pending(std::exchange(other._pending, std::nullopt)), _painted(std::exchange(other._painted, std::nullopt))
{
}

PixelEdit& PixelEdit::operator=(PixelEdit&& other) noexcept
{
    if (this != &other) {
        // The edit held here so far has to end before its fields are overwritten, or its pending
        // area would be lost.
        close_recording_failure();
        _project = std::exchange(other._project, nullptr);
        _alive = std::move(other._alive);
        _image = std::move(other._image);
        _marks = std::move(other._marks);
        _options = other._options;
        _pending = std::exchange(other._pending, std::nullopt);
        _painted = std::exchange(other._painted, std::nullopt);
    }
    return *this;
}

PixelEdit::~PixelEdit()
{
    close_recording_failure();
}

void PixelEdit::close_recording_failure() noexcept
{
    // Closing reaches project code; from a destructor or a move a failure could only end the
    // program, so it is recorded (close() has ended the edit all the same).
    try {
        close();
    } catch (...) {
        append_crash_record(std::current_exception());
    }
}

void PixelEdit::add_dirty(const QRect& rect)
{
    if (!_image)
        return;
    // In a 100 by 100 image, a 20 by 20 area at (90, 90) is cut to 10 by 10; one wholly outside is
    // dropped.
    const QRect area = rect.intersected(_image->rect());
    if (area.isEmpty())
        return;
    _pending = _pending ? _pending->united(area) : area;
    _painted = _painted ? _painted->united(area) : area;
}

void PixelEdit::flush()
{
    RasterProject* project = open_project();
    if (!project || !_pending)
        return;
    // Emptied before the call, so that an area added while the project handles this one waits for
    // the next flush.
    const QRect area = *std::exchange(_pending, std::nullopt);
    project->flush_edit(*this, area);
}

void PixelEdit::close()
{
    // The guard releases the edit even when the project throws, yet only after the call, which
    // still needs the open edit.
    const auto done = qScopeGuard([this] { release(); });
    if (RasterProject* project = open_project()) {
        const std::optional<QRect> area = std::exchange(_pending, std::nullopt);
        project->close_edit(*this, area);
    }
}

void PixelEdit::discard()
{
    const auto done = qScopeGuard([this] { release(); });
    if (RasterProject* project = open_project())
        project->discard_edit(*this);
}

// The marks and the painted area are kept, so key() and painted() still answer after the edit has
// ended.
void PixelEdit::release() noexcept
{
    _project = nullptr;
    _alive.reset();
    _image.reset();
    _pending.reset();
}

} // namespace morvane
