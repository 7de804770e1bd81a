#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// The folders below which a bundled FFmpeg is looked for, in order, each once in canonical form:
// $MORVANE_HOME, the program's folder and its parent. The current working folder is never one:
// a program could be planted there.
QStringList ffmpeg_runtime_roots();

// The FFmpeg program to use: the first existing regular file among the explicit path, the path
// in $MORVANE_FFMPEG, "tools/ffmpeg/ffmpeg.exe", "tools/ffmpeg/bin/ffmpeg.exe", "ffmpeg.exe" and
// "ffmpeg" below each runtime root, and "ffmpeg.exe" or else "ffmpeg" in a folder of $PATH.
// Relative paths (explicit, environment or $PATH entries) are skipped, since they would be
// resolved against the current working folder. Empty when none exists; keeps no cache.
QString find_ffmpeg(const QString& explicit_path = QString());

// The ffprobe beside `ffmpeg_path` when there is one, else "ffprobe.exe" or else "ffprobe" in a
// folder of $PATH (relative entries skipped); empty when none exists.
QString find_ffprobe(const QString& ffmpeg_path = QString());

} // namespace morvane
