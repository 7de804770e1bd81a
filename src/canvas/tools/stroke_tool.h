#pragma once

// The draw tool: pressure strokes of the brush into the active raster layer, the dashed
// Shift-line preview and the brush ring.
//
// The press opens the key's image and a tile capture, moves become smoothed pressure packets that
// are painted once the end taper can no longer reach them, and the release paints the rest (or a
// tap, or the Shift line) and hands over one undo record. Every dab of a stroke lands in the
// image the press took, whatever frame or layer becomes current while the pen is down, so that
// the capture and the record describe exactly that key.

#include <QPainterPath>
#include <QPointF>

#include "canvas/stroke_pipeline.h"
#include "canvas/tools/canvas_tool.h"
#include "core/project/pixel_edit.h"

namespace morvane {

class StrokeTool : public CanvasTool {
public:
    explicit StrokeTool(ToolContext& context);

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    void hover(const ToolPointer& pointer, QPointF previous) override;
    bool interaction_open() const override { return _drawing; }
    void cancel() override;
    void playback_changed(bool active) override;
    void before_refresh() override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;
    void paint_widget_overlay(QPainter& painter) override;

    // A stroke is open: the pen or the button is down.
    bool drawing() const { return _drawing; }
    // The key's image the open stroke paints into; null without one.
    const QImage* image() const { return _stroke.image; }

private:
    void begin(QPointF point, const TabletSample& sample, Qt::KeyboardModifiers modifiers);
    void continue_to(QPointF point, const TabletSample& sample);
    void finish();
    // Paints one segment once per symmetry copy into the stroke's image; whether any copy painted.
    bool render_segment(QPointF start, QPointF end, const TabletSample& sample, const QPainterPath& clip_path,
                        bool flat_caps);
    // Paints the packet's segments into the stroke's image; whether any of them painted a pixel.
    bool render_packet(const PressurePacket& packet, bool final, double total);
    void flush_tail(bool final);
    // A single-point segment at `point` with `sample`, marked and refreshed.
    void paint_dab(QPointF point, const TabletSample& sample);
    void send_marks();

    StrokeState _stroke;
    // The stroke's edit of its key: marked painted once per refresh, closed at the release.
    PixelEdit _edit;
    bool _drawing = false;
    // Shows its layer without filters while it is open.
    bool _filter_bypass = false;
    // The last accepted point, its time in seconds and its smoothed sample.
    QPointF _last_point;
    double _last_time = 0.0;
    TabletSample _last_sample = mouse_sample();
};

} // namespace morvane
