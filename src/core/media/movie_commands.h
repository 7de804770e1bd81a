#pragma once

// The ffmpeg command lines of the movie exports. Paths go to ffmpeg as "file:" + their canonical
// absolute form behind "-protocol_whitelist file,pipe", so a name can never select another
// protocol or device; numbers are written in the C locale.

#include <QString>
#include <QStringList>

namespace morvane {

// What the MP4 settings dialog gives.
struct Mp4ExportSettings {
    // An encoder name, or "__auto__" (also meant by an empty text).
    QString codec = QStringLiteral("__auto__");
    // "Draft", "Standard", "High" or "Archive"; empty counts as "High".
    QString quality = QStringLiteral("Archive");
    // Mbps, 0..200; 0 selects quality mode.
    int bitrate = 0;
    QString audio_bitrate = QStringLiteral("192k");
    // Fall back to CPU encoders when the chosen one fails.
    bool fallback = true;
};

inline constexpr const char* AUTO_CODEC = "__auto__";
// GIF delays are whole hundredths and players read 0 or 1 hundredth as 10, so faster animations
// are resampled to this rate.
inline constexpr int GIF_MAX_FPS = 50;

// "file:" + the canonical absolute path (the folder's, for a file that does not exist yet).
QString ffmpeg_file_url(const QString& path);
// "-protocol_whitelist", "file,pipe", "-i", the file's URL.
QStringList ffmpeg_input(const QString& path);

// Raw RGBA frames of `width` x `height` at `fps` on the child's input.
QStringList raw_frames_input(int width, int height, int fps);

QStringList mp4_quality_args(const QString& encoder, const QString& quality, int bitrate_mbps);
QString mp4_video_filter(const QString& encoder, const QString& quality = QStringLiteral("High"));

struct MovieShape {
    int width = 1;
    int height = 1;
    int fps = 24;
    int frame_count = 1;
};

// frame_count / max(fps, 1) seconds with six decimals.
QString movie_duration_text(int frame_count, int fps);

// The whole MP4 command, program first; `audio_path` empty for a silent movie.
QStringList mp4_command(const QString& ffmpeg, const QString& encoder, const Mp4ExportSettings& settings,
                        const MovieShape& shape, const QString& output, const QString& audio_path = {});
// The looping GIF command: one palette over all frames from their differences, Sierra-2-4A
// dithering, frame rates above GIF_MAX_FPS resampled to it.
QStringList gif_command(const QString& ffmpeg, const MovieShape& shape, const QString& output);

// A hidden file beside `target` to write into before it replaces the target:
// "." + base name + ".morvane-" + 32 hex digits + ".partial" + the target's extension.
QString partial_output_path(const QString& target);

} // namespace morvane
