#pragma once

// A canvas that opens to the tests the state they cannot reach through the canvas's or the
// tools' public functions: the rendering caches and timers, the pen's contact and the stroke,
// and fill state the canvas holds for those families.

#include "canvas/raster_canvas.h"

namespace morvane::testing {

class ProbeCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;

    using RasterCanvas::_alt_pick_moved;
    using RasterCanvas::_composite;
    using RasterCanvas::_composite_frame;
    using RasterCanvas::_drawing;
    using RasterCanvas::_fill_busy;
    using RasterCanvas::_fill_request_context;
    using RasterCanvas::_fill_stroke_points;
    using RasterCanvas::_fill_stroking;
    using RasterCanvas::_flush_refresh_region;
    using RasterCanvas::_guide_horizon_y;
    using RasterCanvas::_guide_mode;
    using RasterCanvas::_guide_points;
    using RasterCanvas::_interactive_proxy_scale;
    using RasterCanvas::_last_tablet_contact_time;
    using RasterCanvas::_onion_cache;
    using RasterCanvas::_pending_dirty;
    using RasterCanvas::_prewarm_next_proxy;
    using RasterCanvas::_proxy_cache;
    using RasterCanvas::_proxy_image;
    using RasterCanvas::_proxy_prewarm_pending;
    using RasterCanvas::_proxy_prewarm_queue;
    using RasterCanvas::_proxy_prewarm_timer;
    using RasterCanvas::_refresh_timer;
    using RasterCanvas::_selection;
    using RasterCanvas::_tablet_contact_active;
    using RasterCanvas::_on_project_change;
    using RasterCanvas::OwnEdit;
};

} // namespace morvane::testing
