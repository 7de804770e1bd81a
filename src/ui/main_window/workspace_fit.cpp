/*
 * Works out, in plain rectangle arithmetic, how a normal window and its properties panel fit a
 * screen area. fit_normal_window takes an area that inset_available_area has already shrunk.
 */
#include "ui/main_window/workspace_fit.h"

#include <algorithm>

#include "core/util/numeric.h"

namespace morvane {

QRect inset_available_area(const QRect& available)
{
    return available.adjusted(WORKSPACE_SCREEN_INSET, WORKSPACE_SCREEN_INSET, -WORKSPACE_SCREEN_INSET,
                              -WORKSPACE_SCREEN_INSET);
}

int properties_panel_max_width(int inset_width)
{
    // Whole part: truncation, the product is never negative here.
    const int share = static_cast<int>(static_cast<double>(std::max(0, inset_width)) * 0.27);
    // A width of 1000 gives 270; below 852 the floor of 230 holds, and from 1297 up the cap of
    // 350.
    return std::max(230, std::min(350, share));
}

WorkspaceFit fit_normal_window(const QRect& area, const QRect& current)
{
    // An area smaller than the usual minimum lowers the minimum to its own size, so the window can
    // still fit.
    const int minimum_width = std::min(WORKSPACE_MINIMUM_SIZE.width(), area.width());
    const int minimum_height = std::min(WORKSPACE_MINIMUM_SIZE.height(), area.height());
    const int width = std::min(std::max(minimum_width, current.width()), area.width());
    const int height = std::min(std::max(minimum_height, current.height()), area.height());
    // right() and bottom() are the last pixels inside the area.
    const int x = clamp(current.x(), area.left(), std::max(area.left(), area.right() - width + 1));
    const int y = clamp(current.y(), area.top(), std::max(area.top(), area.bottom() - height + 1));
    return {QSize(minimum_width, minimum_height), QRect(x, y, width, height)};
}

} // namespace morvane
