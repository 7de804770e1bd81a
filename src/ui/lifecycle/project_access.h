#pragma once

// Every field of the project that the shell and its stand-ins read or write goes through here,
// so a change of the project's field interface is one edit in one file.

#include <vector>

#include <QColor>
#include <QString>

#include "core/project/raster_project.h"

namespace morvane::project_access {

inline int current_frame(const RasterProject& project) { return project.scene().current_frame(); }
inline int fps(const RasterProject& project) { return project.scene().fps(); }
inline int frame_start(const RasterProject& project) { return project.scene().frame_start(); }
inline int frame_end(const RasterProject& project) { return project.scene().frame_end(); }
inline int playback_start(const RasterProject& project) { return project.scene().playback_start(); }
inline int playback_end(const RasterProject& project) { return project.scene().playback_end(); }
inline QColor background_color(const RasterProject& project) { return QColor(project.scene().background_color); }
inline bool transparent_background(const RasterProject& project) { return project.scene().transparent_background; }
inline QString onion_pre_color(const RasterProject& project) { return project.scene().onion_pre_color; }
inline QString onion_post_color(const RasterProject& project) { return project.scene().onion_post_color; }
inline bool low_memory_mode(const RasterProject& project) { return project.scene().low_memory_mode(); }
inline bool modified(const RasterProject& project) { return project.scene().modified; }

inline QString path(const RasterProject& project) { return project.scene().path; }
inline QString audio_path(const RasterProject& project) { return project.scene().audio_path; }
inline QString memory_pressure_level(const RasterProject& project) { return project.scene().memory_pressure_level(); }
inline const std::vector<Layer>& layers(const RasterProject& project) { return project.scene().layers(); }

inline void set_low_memory_mode(RasterProject& project, bool enabled) { project.set_low_memory_mode(enabled); }
inline void set_path(RasterProject& project, const QString& path) { project.set_path(path); }
// The last frame and the playback end together, as a new scene sets them.
inline void set_scene_end(RasterProject& project, int last_frame)
{
    // Part of making the scene, not an edit of it.
    const bool was_modified = project.scene().modified;
    project.set_frame_range(project.scene().frame_start(), last_frame);
    project.set_playback_range(project.scene().playback_start(), last_frame);
    project.set_modified(was_modified);
}
// The background of a new scene, also part of making it.
inline void set_background(RasterProject& project, const QString& color, bool transparent)
{
    const bool was_modified = project.scene().modified;
    project.set_background(QColor(color), transparent);
    project.set_modified(was_modified);
}

} // namespace morvane::project_access
