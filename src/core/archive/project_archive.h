#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/project/lazy_frame_store.h"

namespace morvane {

class RasterProject;

// Writes a verified archive beside `path` and moves it into place, keeping the previous file as
// `path` + ".bak"; the project's drawings are read from the new file afterwards. Throws
// ArchiveError (the previous file untouched) on failure. Drawings that were already damaged in
// the opened archive are copied as they were stored and named in `notices`.
void save_project(RasterProject& project, const QString& path, QStringList* notices = nullptr);
// A project read from an archive; drawings are registered, not read, and read later from that
// file. Throws ArchiveError. Drawings that cannot be kept (keys collapsed at the range ends) are
// named in `notices`.
std::unique_ptr<RasterProject> load_project(const QString& path, QStringList* notices = nullptr);
// PNG of the current frame fitted into the limits (clamped to 64..1024); empty on failure.
QByteArray gallery_thumbnail_png(RasterProject& project, int max_width = 512, int max_height = 320);

// The source through which a frame store reads the drawings of the zip archive at `path`.
FrameArchiveSourcePtr open_archive_source(const QString& path);

// Upper bounds for outside data: the description entry and any single drawing entry.
inline constexpr quint64 MAX_PROJECT_JSON_BYTES = 64ull * 1024 * 1024;
inline constexpr quint64 MAX_FRAME_ENTRY_BYTES = 64ull * 1024 * 1024;

// Entry name of a drawing: "frames/<frame>/<layer id>.png".
QString frame_entry_name(int frame, const QString& layer_id);

} // namespace morvane
