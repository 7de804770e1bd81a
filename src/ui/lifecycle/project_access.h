#pragma once

// Every field of the project that the shell and its families read or write goes through here,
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
// The last frame (the playback end with it) and the background of a new scene, which stays
// unmodified.
inline void set_up_new_scene(RasterProject& project, int last_frame, const QString& color, bool transparent)
{
    project.set_up_new_scene(last_frame, QColor(color), transparent);
}

} // namespace morvane::project_access
