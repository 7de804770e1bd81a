/*
 * Holds shared limits, budgets and fixed choice lists as inline constexpr values, so including the
 * header in many sources creates no duplicate definitions. Byte budgets are multiples of MiB, and
 * the decoding limits derive from MAX_CANVAS_DIMENSION, so changing that bound moves them too.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvane {

inline constexpr const char* APP_NAME = "Morvane 2D";
inline constexpr const char* APP_VERSION = "3.4.273";
inline constexpr const char* PROJECT_EXTENSION = ".morvane2d";
inline constexpr const char* LEGACY_PROJECT_EXTENSION = ".morvane2dvesk";

inline constexpr int MAX_FPS = 240;

// The std::size_t type keeps products such as 512 * MiB (536,870,912) out of int arithmetic, which
// would overflow from 2048 MiB on.
inline constexpr std::size_t MiB = 1024 * 1024;

// History budgets.
inline constexpr int MAX_UNDO = 40;
inline constexpr int LOW_MEMORY_UNDO = 16;
// Same step count as the low-memory tier; the two differ in bytes, 96 MiB against 128.
inline constexpr int CONSTRAINED_UNDO = 16;
inline constexpr int CRITICAL_UNDO = 8;
inline constexpr std::size_t MAX_UNDO_BYTES = 512 * MiB;
inline constexpr std::size_t LOW_MEMORY_UNDO_BYTES = 128 * MiB;
inline constexpr std::size_t CONSTRAINED_UNDO_BYTES = 96 * MiB;
// A 1920 x 1920 image at 4 bytes a pixel takes about 14 MiB, so three fit here uncompressed, fewer
// than the 8 steps of this tier.
inline constexpr std::size_t CRITICAL_UNDO_BYTES = 48 * MiB;

// Decoded-frame cache budgets.
inline constexpr std::size_t DECODED_CACHE_BYTES = 512 * MiB;
inline constexpr std::size_t LOW_MEMORY_DECODED_CACHE_BYTES = 192 * MiB;
inline constexpr std::size_t CONSTRAINED_DECODED_CACHE_BYTES = 128 * MiB;
// Room for four 1920 x 1920 images at 4 bytes a pixel (56.25 MiB).
inline constexpr std::size_t CRITICAL_DECODED_CACHE_BYTES = 64 * MiB;

inline constexpr int MIN_CANVAS_DIMENSION = 64;
inline constexpr int MAX_CANVAS_DIMENSION = 1920;
// The largest canvas side is exactly 15 tiles; a side of 1080 needs 9, the last one partly filled.
inline constexpr int TILE_SIZE = 128;

// Canvas proxy scales.
inline constexpr double INTERACTIVE_PROXY_SCALE = 0.42;
inline constexpr double CONSTRAINED_INTERACTIVE_PROXY_SCALE = 0.3;
// Applied to both sides, 0.22 leaves about 5% of the pixels, against about 18% for 0.42.
inline constexpr double CRITICAL_INTERACTIVE_PROXY_SCALE = 0.22;
inline constexpr double PROXY_SCALE = 0.5;
inline constexpr double LOW_MEMORY_PROXY_SCALE = 0.35;

inline constexpr int BRUSH_REFRESH_INTERVAL_MS = 12;
inline constexpr int FRAME_WINDOW_RADIUS = 1;
inline constexpr int LOW_MEMORY_FRAME_WINDOW_RADIUS = 0;

inline constexpr int ONION_MAX_PRE = 4;
inline constexpr int ONION_MAX_POST = 4;
inline constexpr double ONION_SCALE = 0.5;

inline constexpr double MIN_BRUSH_SIZE = 0.05;
inline constexpr double MAX_BRUSH_SIZE = 256.0;

struct ProjectPreset {
    const char* name;
    int width;
    int height;
};

// The count is part of the type: an extra entry without raising it does not compile, while a count
// set too high leaves trailing entries with a null name.
inline constexpr std::array<ProjectPreset, 12> PROJECT_PRESETS{{
    {"Half HD 960 x 540", 960, 540},
    {"HD 1280 x 720", 1280, 720},
    {"Full HD 1920 x 1080", 1920, 1080},
    {"2K 2560 x 1440", 2560, 1440},
    {"4K UHD 3840 x 2160", 3840, 2160},
    {"Instagram Square 1080 x 1080", 1080, 1080},
    {"Instagram Portrait 1080 x 1350", 1080, 1350},
    {"Instagram Story / Reels 1080 x 1920", 1080, 1920},
    {"Mobile Portrait HD 720 x 1280", 720, 1280},
    {"Mobile Portrait Full HD 1080 x 1920", 1080, 1920},
    {"Mobile Landscape 1920 x 1080", 1920, 1080},
    {"Custom", 1920, 1080},
}};

inline constexpr std::array<const char*, 4> BLEND_MODES{"Normal", "Multiply", "Screen", "Overlay"};

inline constexpr std::array<const char*, 8> LAYER_FILTERS{
    "None", "Blur", "Glow", "Shadow", "Opacity FX", "Color Tint", "Noise", "Line Sharpen"};

struct ExportCodec {
    const char* label;
    const char* encoder;
};

// The second string is an FFmpeg encoder name and must match it exactly. The hardware encoders
// work only where the FFmpeg build, driver and device support them.
inline constexpr std::array<ExportCodec, 11> EXPORT_CODECS{{
    {"H.264 - CPU", "libx264"},
    {"H.264 - NVIDIA NVENC", "h264_nvenc"},
    {"H.264 - Intel Quick Sync", "h264_qsv"},
    {"H.264 - AMD AMF", "h264_amf"},
    {"H.264 - Windows Media Foundation", "h264_mf"},
    {"H.264 - OpenH264", "libopenh264"},
    {"MPEG-4 Compatible CPU", "mpeg4"},
    {"H.265 - CPU", "libx265"},
    {"H.265 - NVIDIA NVENC", "hevc_nvenc"},
    {"H.265 - Intel Quick Sync", "hevc_qsv"},
    {"H.265 - AMD AMF", "hevc_amf"},
}};

// Stored drawings declaring more than twice the canvas bound are refused before decoding.
inline constexpr int MAX_DECODED_IMAGE_SIDE = 2 * MAX_CANVAS_DIMENSION;
// 3840 * 3840 = 14,745,600. The cast comes before the multiplication, so a side bound above 46340
// would not overflow int.
inline constexpr std::int64_t MAX_DECODED_IMAGE_PIXELS =
    static_cast<std::int64_t>(MAX_DECODED_IMAGE_SIDE) * MAX_DECODED_IMAGE_SIDE;

} // namespace morvane
