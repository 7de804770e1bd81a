#pragma once

// What an ffmpeg offers and what of it works on this machine. Every answer is remembered for the
// run, keyed by the exact path text, so the export dialog and the export never wait twice for the
// same probe. Used from the GUI thread only.

#include <array>
#include <set>

#include <QString>

namespace morvane {

// In order of preference.
inline constexpr std::array<const char*, 4> HARDWARE_ENCODERS{"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf"};
inline constexpr std::array<const char*, 4> SOFTWARE_ENCODERS{"libx264", "libopenh264", "mpeg4", "libx265"};
// The only encoders ever probed or tested.
inline constexpr std::array<const char*, 12> KNOWN_ENCODERS{
    "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libx264", "libopenh264",
    "mpeg4",      "libx265",  "hevc_nvenc", "hevc_qsv", "hevc_amf", "hevc_mf"};

// Time-outs of the probes, in milliseconds.
inline constexpr int HWACCELS_TIMEOUT_MS = 8000;
inline constexpr int ENCODERS_TIMEOUT_MS = 12000;
inline constexpr int TEST_ENCODE_TIMEOUT_MS = 12000;
inline constexpr int GPU_DECODE_TIMEOUT_MS = 15000;

bool is_known_encoder(const QString& encoder);
bool is_hardware_encoder(const QString& encoder);
bool is_software_encoder(const QString& encoder);
// Encoders fed "nv12": the hardware ones and every HEVC one but libx265.
bool takes_nv12(const QString& encoder);

struct MediaCapabilities {
    // Hardware acceleration methods, lower case.
    std::set<QString> hwaccels;
    // The members of KNOWN_ENCODERS the ffmpeg lists.
    std::set<QString> encoders;

    bool has_gpu_decode() const;
};

struct ProbeTimeouts {
    int hwaccels_ms = HWACCELS_TIMEOUT_MS;
    int encoders_ms = ENCODERS_TIMEOUT_MS;
};

// "-hwaccels" and "-encoders" of the ffmpeg at `ffmpeg_path`; both sets empty for a path that is
// not a file, one empty when its run fails to start or times out. Remembered for the 8 paths
// used last.
MediaCapabilities probe_media_capabilities(const QString& ffmpeg_path, const ProbeTimeouts& timeouts = {});
// One black frame through `encoder` into the null muxer; true when it exits with 0. Remembered
// for the 64 pairs used last, failures included.
bool encoder_works(const QString& ffmpeg_path, const QString& encoder);
// The first of HARDWARE_ENCODERS in `available` whose test encode works, or empty text.
QString preferred_hardware_encoder(const QString& ffmpeg_path, const std::set<QString>& available);
// One frame of `movie_path` decoded with "-hwaccel auto" through `filter_graph`. Remembered for
// the 16 triples used last.
bool gpu_decode_works(const QString& ffmpeg_path, const QString& movie_path, const QString& filter_graph);

// The parts of a probe's output, for the table tests.
std::set<QString> parse_hwaccels(const QString& output);
std::set<QString> parse_known_encoders(const QString& output);

} // namespace morvane
