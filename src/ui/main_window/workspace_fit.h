#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

// The arithmetic of fitting the workspace window to a screen, without widgets.

#include <QRect>
#include <QSize>

namespace morvane {

// Every available screen area is first inset by this much on each side.
inline constexpr int WORKSPACE_SCREEN_INSET = 6;
// The smallest normal workspace window, bounded by the inset area.
inline constexpr QSize WORKSPACE_MINIMUM_SIZE{760, 560};

// The available area less the inset on every side.
QRect inset_available_area(const QRect& available);

// The properties panel's widest: max(230, min(350, whole part of 0.27 x inset width)).
int properties_panel_max_width(int inset_width);

struct WorkspaceFit {
    QSize minimum_size;
    QRect geometry;
};

// A normal (not maximised, not full-screen) window of client geometry `current` in the inset
// area `area`: its minimum size, and the geometry that lies wholly inside the area when it fits.
WorkspaceFit fit_normal_window(const QRect& area, const QRect& current);

} // namespace morvane
