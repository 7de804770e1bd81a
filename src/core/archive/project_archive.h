#pragma once

#include <QString>

namespace morvane {

// Installs the zip-backed reader through which every frame store reads archived drawings.
// Idempotent; called by the archive operations themselves and at start-up.
void install_archive_frame_reader();

// Upper bounds for outside data: the description entry and any single drawing entry.
inline constexpr quint64 MAX_PROJECT_JSON_BYTES = 64ull * 1024 * 1024;
inline constexpr quint64 MAX_FRAME_ENTRY_BYTES = 64ull * 1024 * 1024;

// Entry name of a drawing: "frames/<frame>/<layer id>.png".
QString frame_entry_name(int frame, const QString& layer_id);

} // namespace morvane
