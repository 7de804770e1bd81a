#pragma once

// A canvas whose tool operations record their calls and open or close the interaction flag of
// their tool, so that tests see where the dispatcher sends each event. It also opens the
// canvas's inner state to the tests.

#include <QPointF>
#include <QString>
#include <QStringList>

#include "canvas/raster_canvas.h"

namespace morvane::testing {

class ProbeCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;

    QStringList calls;
    QPointF last_point;
    TabletSample last_sample;

    using RasterCanvas::_alt_pick_moved;
    using RasterCanvas::_composite;
    using RasterCanvas::_composite_frame;
    using RasterCanvas::_drawing;
    using RasterCanvas::_fill_busy;
    using RasterCanvas::_fill_request_context;
    using RasterCanvas::_fill_stroke_points;
    using RasterCanvas::_fill_stroking;
    using RasterCanvas::_flush_refresh_region;
    using RasterCanvas::_gradient_dragging;
    using RasterCanvas::_guide_drag_index;
    using RasterCanvas::_guide_horizon_y;
    using RasterCanvas::_guide_mode;
    using RasterCanvas::_guide_points;
    using RasterCanvas::_interactive_proxy_scale;
    using RasterCanvas::_last_tablet_contact_time;
    using RasterCanvas::_onion_cache;
    using RasterCanvas::_pending_dirty;
    using RasterCanvas::_pivot_dragging;
    using RasterCanvas::_pivot_edit_mode;
    using RasterCanvas::_prewarm_next_proxy;
    using RasterCanvas::_proxy_cache;
    using RasterCanvas::_proxy_image;
    using RasterCanvas::_proxy_prewarm_pending;
    using RasterCanvas::_proxy_prewarm_queue;
    using RasterCanvas::_proxy_prewarm_timer;
    using RasterCanvas::_refresh_timer;
    using RasterCanvas::_selecting;
    using RasterCanvas::_selection_base_path;
    using RasterCanvas::_selection_path;
    using RasterCanvas::_selection_points;
    using RasterCanvas::_shaping;
    using RasterCanvas::_tablet_contact_active;
    using RasterCanvas::_text_editor_open;
    using RasterCanvas::_text_interaction;
    using RasterCanvas::_transform_preview_image;
    using RasterCanvas::_transforming;
    using RasterCanvas::_on_project_change;
    using RasterCanvas::OwnEdit;

protected:
    void record(const QString& call, QPointF point)
    {
        calls << call;
        last_point = point;
    }
    void _sample(QPointF point, QPointF) override { record(QStringLiteral("sample"), point); }
    void _begin_transform(QPointF p, Qt::KeyboardModifiers) override { record(QStringLiteral("begin_transform"), p); _transforming = true; }
    void _update_transform(QPointF p) override { record(QStringLiteral("update_transform"), p); }
    void _update_transform_cursor(QPointF p) override { record(QStringLiteral("transform_cursor"), p); }
    void _finish_transform() override { calls << QStringLiteral("finish_transform"); _transforming = false; }
    void _begin_fill_brush(QPointF p) override { record(QStringLiteral("begin_fill"), p); _fill_stroking = true; }
    void _continue_fill_brush(QPointF p) override { record(QStringLiteral("continue_fill"), p); }
    void _finish_fill_brush() override { calls << QStringLiteral("finish_fill"); _fill_stroking = false; }
    void _begin_text(QPointF p) override { record(QStringLiteral("begin_text"), p); _text_interaction = QStringLiteral("move"); }
    void _move_text(QPointF p) override { record(QStringLiteral("move_text"), p); }
    void _finish_text() override { calls << QStringLiteral("finish_text"); _text_interaction.clear(); }
    void _commit_text_editor() override { calls << QStringLiteral("commit_text_editor"); _text_editor_open = false; }
    void _discard_text_editor() override { calls << QStringLiteral("discard_text_editor"); _text_editor_open = false; }
    void _begin_draw(QPointF p, const TabletSample& s, Qt::KeyboardModifiers) override
    {
        record(QStringLiteral("begin_draw"), p);
        last_sample = s;
        _drawing = true;
    }
    void _continue_draw(QPointF p, const TabletSample& s, Qt::KeyboardModifiers) override
    {
        record(QStringLiteral("continue_draw"), p);
        last_sample = s;
    }
    void _finish_draw() override { calls << QStringLiteral("finish_draw"); _drawing = false; }
    void _begin_gradient(QPointF p) override { record(QStringLiteral("begin_gradient"), p); _gradient_dragging = true; }
    void _update_gradient(QPointF p) override { record(QStringLiteral("update_gradient"), p); }
    void _finish_gradient() override { calls << QStringLiteral("finish_gradient"); _gradient_dragging = false; }
    void _begin_selection(QPointF p, Qt::KeyboardModifiers) override { record(QStringLiteral("begin_selection"), p); _selecting = true; }
    void _update_selection(QPointF p) override { record(QStringLiteral("update_selection"), p); }
    void _finish_selection() override { calls << QStringLiteral("finish_selection"); _selecting = false; }
    void _begin_shape(QPointF p) override { record(QStringLiteral("begin_shape"), p); _shaping = true; }
    void _update_shape(QPointF p) override { record(QStringLiteral("update_shape"), p); }
    void _finish_shape() override { calls << QStringLiteral("finish_shape"); _shaping = false; }
    void _drag_guide(QPointF p) override { record(QStringLiteral("drag_guide"), p); }
};

} // namespace morvane::testing
