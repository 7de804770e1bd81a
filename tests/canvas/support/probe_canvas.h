#pragma once

// A canvas that opens to the tests the state they cannot reach through the canvas's or the
// tools' public functions: the rendering caches and timers and the pen's contact.

#include "canvas/raster_canvas.h"

namespace morvane::testing {

class ProbeCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;

    using RasterCanvas::_alt_pick_moved;
    using RasterCanvas::_composite_frame;
    using RasterCanvas::_interactive_proxy_scale;
    using RasterCanvas::_onion_cache;
    using RasterCanvas::_prewarm_next_proxy;
    using RasterCanvas::_proxy_cache;
    using RasterCanvas::_proxy_image;
    using RasterCanvas::_proxy_prewarm_pending;
    using RasterCanvas::_proxy_prewarm_queue;
    using RasterCanvas::_proxy_prewarm_timer;
    using RasterCanvas::_tablet_contact_active;
    using RasterCanvas::_on_project_change;
};

} // namespace morvane::testing
