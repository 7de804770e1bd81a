#pragma once

namespace morvane {

// Limits of every project; each clamp of a frame number or the layer count takes them from here.
inline constexpr int LOWEST_FRAME = 0;
inline constexpr int HIGHEST_FRAME = 99999;
inline constexpr int MAX_TIMELINE_LENGTH = HIGHEST_FRAME - LOWEST_FRAME + 1;
inline constexpr int MAX_LAYER_COUNT = 256;

} // namespace morvane
