/*
 * Turns tool and onion-skin texts into modes, labels and tints, and computes the numbers that
 * rendering needs for ghosts, proxies, the grid and view rotation. Questions about a tool go from
 * its text to a ToolId and then to the tool table, so a text without an id answers false. The
 * functions keep no state between calls, apart from the mode list built on first use.
 */
#include "canvas/canvas_vocab.h"

#include <algorithm>
#include <cmath>

#include "canvas/tools/selection_tool.h"
#include "canvas/tools/tool_table.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/numeric.h"

namespace morvane {

const QStringList& tool_modes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList modes = [] {
        QStringList all;
        for (const ToolRow& row : tool_table())
            all << row.mode;
        return all;
    }();
    return modes;
}

bool is_tool_mode(const QString& mode)
{
    return tool_id_for_mode(mode).has_value();
}

bool is_selection_tool(const QString& mode)
{
    const std::optional<ToolId> id = tool_id_for_mode(mode);
    // The argument is a ToolId here, so this picks the other overload and does not recurse.
    return id && is_selection_tool(*id);
}

QString tool_mode_status_text(const QString& mode)
{
    // Empty parts survive the split, so a doubled underscore gives two blanks; the check below
    // skips those parts.
    QStringList words = mode.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

bool tool_works_in_layer_coordinates(const QString& mode)
{
    const std::optional<ToolId> id = tool_id_for_mode(mode);
    return id && !tool_row(*id).scene_coordinates;
}

QString onion_mode_from_text(const QString& text)
{
    return text.startsWith(QLatin1String("fill"), Qt::CaseInsensitive) ? ONION_FILLED : ONION_LINE;
}

QString onion_pre_tint_from_text(const QString& text)
{
    const bool magenta = text.startsWith(QLatin1Char('m'), Qt::CaseInsensitive);
    return _valid_color(text, magenta ? QStringLiteral("#C94BA8") : QStringLiteral("#D94B50"));
}

QString onion_post_tint_from_text(const QString& text)
{
    const bool blue = text.startsWith(QLatin1Char('b'), Qt::CaseInsensitive);
    return _valid_color(text, blue ? QStringLiteral("#4A8FE7") : QStringLiteral("#3E9B72"));
}

double onion_pre_ghost_opacity(double pre_opacity, int index, int count)
{
    // The newest ghost has the highest index and distance 1, which keeps the full opacity. With
    // count 3, index 0 is at distance 3 and keeps 0.72 squared, about 0.52.
    const int distance = std::max(1, count) - index;
    return pre_opacity * std::pow(0.72, distance - 1);
}

double onion_post_ghost_opacity(double post_opacity, int index)
{
    return post_opacity * std::pow(0.72, index);
}

PreviewCacheLimits preview_cache_limits(const QString& pressure_level, bool low_memory_mode, bool scrubbing)
{
    // Order decides when several conditions hold: memory pressure outranks low-memory mode, which
    // outranks scrubbing, so scrubbing in low-memory mode still gets a prewarm_request of 2.
    if (pressure_level == QLatin1String(PRESSURE_CRITICAL))
        return {2, 20 * MiB, 3, 16 * MiB, 1, CRITICAL_INTERACTIVE_PROXY_SCALE};
    if (pressure_level == QLatin1String(PRESSURE_CONSTRAINED))
        return {4, 48 * MiB, 6, 32 * MiB, 2, CONSTRAINED_INTERACTIVE_PROXY_SCALE};
    if (low_memory_mode)
        return {6, 48 * MiB, 8, 48 * MiB, 2, LOW_MEMORY_PROXY_SCALE};
    if (scrubbing)
        return {8, 96 * MiB, 18, 128 * MiB, 0, INTERACTIVE_PROXY_SCALE};
    // Room for a 240-frame 1080p loop on twos at half scale, so that its second cycle is all kept.
    return {480, 256 * MiB, 18, 128 * MiB, 5, PROXY_SCALE};
}

double size_capped_proxy_scale(double base_scale, int width, int height)
{
    // Converting before multiplying avoids int overflow. A 3840 x 2160 frame is about 8.3
    // megapixels, so its scale is capped at 0.3; a base scale already below the cap is kept.
    const double megapixels = double(width) * double(height) / 1'000'000.0;
    if (megapixels >= 12.0)
        return std::min(base_scale, 0.24);
    if (megapixels >= 8.0)
        return std::min(base_scale, 0.3);
    if (megapixels >= 4.0)
        return std::min(base_scale, 0.4);
    return base_scale;
}

double grid_step(int width, int height)
{
    // For 1920 x 1080, 1080/16 = 67.5 rounds to the even 68; a smaller side of 360 gives 22.5,
    // which the minimum lifts to 25.
    return std::max(25.0, round_half_even(double(std::min(width, height)) / 16.0));
}

double rotated_view_angle(double rotation, double delta_x)
{
    // Each unit of delta_x turns the view by 0.35 degrees: from 350, a delta of 40 adds 14 and
    // wraps to 4; from 10, a delta of -40 gives 356.
    const double angle = floor_mod(rotation + 0.35 * delta_x, 360.0);
    // A tiny negative sum comes back as 360 after rounding; the range excludes it.
    return angle >= 360.0 ? 0.0 : angle;
}

} // namespace morvane
