#pragma once

// The timeline strip's band layout and frame mapping, as plain arithmetic over the font height,
// the scroll-bar extent, the widget size and the scroll state.

#include <cstdint>

namespace morvane {

inline constexpr int TIMELINE_MIN_CELL_WIDTH = 16;
inline constexpr int TIMELINE_MAX_CELL_WIDTH = 96;
inline constexpr int TIMELINE_DEFAULT_CELL_WIDTH = 28;

// From top to bottom: ruler, cell band, minimap, waveform band, scroll bar.
struct TimelineBands {
    int ruler = 0;
    int waveform = 0;
    int minimap = 0;
    int cell_top = 0;
    int cell_bottom = 0;
    // The top of the minimap as hit tests and partial repaints take it: height - E - W - M.
    int minimap_top = 0;
    int scrollbar_extent = 0;
};

// `font_height` is the widget's font metrics height, `scrollbar_extent` at least 16.
TimelineBands timeline_bands(int font_height, int scrollbar_extent, int widget_height);

struct TimelineHeightLimits {
    int minimum = 0;
    int maximum = 0;
};
TimelineHeightLimits timeline_height_limits(int font_height, int scrollbar_extent);

// The frame-to-pixel mapping of one scroll state.
struct TimelineMapping {
    int frame_start = 0;
    int frame_end = 0;
    int offset = 0;
    int cell_width = TIMELINE_DEFAULT_CELL_WIDTH;
    int width = 0;

    // Whole cells plus the partly visible one at the right edge; at least 1.
    int visible_count() const;
    int maximum_offset() const;
    int x_for_frame(int frame) const;
    // x is clamped to the widget, the frame to the range.
    int frame_at(double x) const;
};

// Floor division for a positive divisor.
constexpr int floor_div(int value, int divisor)
{
    const int quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace morvane
