/*
 * Splits the strip's height into bands and converts between frames and pixels for one scroll
 * state. The lower bands stack upward from the bottom edge, and the cells take what is left below
 * the ruler.
 */
#include "ui/timeline/timeline_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/util/numeric.h"

namespace morvane {

TimelineBands timeline_bands(int font_height, int scrollbar_extent, int widget_height)
{
    const int h = font_height;
    TimelineBands bands;
    bands.scrollbar_extent = scrollbar_extent;
    bands.ruler = std::max(24, h + 8);
    bands.waveform = std::max(30, h + 14);
    bands.minimap = std::max(12, int(round_to_int(0.65 * h)));
    bands.cell_top = bands.ruler;
    bands.minimap_top = widget_height - scrollbar_extent - bands.waveform - bands.minimap;
    bands.cell_bottom = std::max(bands.ruler + 34, bands.minimap_top);
    return bands;
}

TimelineHeightLimits timeline_height_limits(int font_height, int scrollbar_extent)
{
    TimelineHeightLimits limits;
    limits.minimum = std::max(142, 5 * font_height + 44 + scrollbar_extent);
    limits.maximum = std::max(limits.minimum + 22, 7 * font_height + 54 + scrollbar_extent);
    return limits;
}

int TimelineMapping::visible_count() const { return std::max(1, floor_div(width, std::max(1, cell_width)) + 1); }

// Lets the last frame reach the last visible column and no further. With frames 1 to 100 in 28 px
// cells on 280 px, 11 columns show and the offset ends at 89, where the view covers 90 to 100; a
// range that fits gives 0.
int TimelineMapping::maximum_offset() const { return std::max(0, frame_end - frame_start - visible_count() + 1); }

int TimelineMapping::x_for_frame(int frame) const { return (frame - frame_start - offset) * cell_width; }

int TimelineMapping::frame_at(double x) const
{
    const double clamped = clamp(x, 0.0, double(std::max(0, width - 1)));
    const int column = int(std::floor(clamped / std::max(1, cell_width)));
    return clamp(frame_start + offset + column, frame_start, frame_end);
}

} // namespace morvane
