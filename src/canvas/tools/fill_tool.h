#pragma once

// The fill tool: a gesture collects seed points, the fill controller works out the region from
// the visible artwork on its worker, and the outcome, arriving later, is laid into the frame and
// layer the request was made for, if they are still as they were. Colour drops on the canvas
// ask for a fill the same way.

#include <map>
#include <memory>
#include <optional>

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QList>
#include <QPointF>

#include "canvas/fill_support.h"
#include "canvas/tools/canvas_tool.h"
#include "core/fill/fill_brush.h"

namespace morvane {

class FillTool : public CanvasTool {
public:
    explicit FillTool(ToolContext& context);
    ~FillTool() override;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override { return _gathering; }
    void cancel() override { _gathering = false; }
    void other_tool_chosen(ToolId previous) override;
    void playback_changed(bool active) override;
    std::optional<QCursor> cursor() const override { return _cursor; }

    void set_options(const ColordropOptions& options) { _options = options; }
    const ColordropOptions& options() const { return _options; }
    // Asks for a fill of `color` from the seeds, in the active layer's pixels.
    void request_fill(const QList<QPointF>& seeds, const QColor& color);
    // Forgets the requests under way and the gesture: their outcomes are ignored.
    void drop_requests();

    FillBrushController& controller() const { return *_controller; }
    // A request is under way.
    bool busy() const { return _busy; }
    // The seeds of the open gesture.
    const QList<QPointF>& seeds() const { return _seeds; }
    // What each request under way was made for, by request id.
    const std::map<int, FillRequestContext>& requests() const { return _requests; }

protected:
    // The controller's outcome of request `request_id`, laid when it still fits.
    void ready(int request_id, const std::optional<FillBrushResult>& result);
    void failed(const QString& message);

    std::map<int, FillRequestContext> _requests;

private:
    // Reports the refusal; true when a fill may start at `point` (layer coordinates).
    bool validate_target(QPointF point);
    QImage reference_image();
    FillBrushOptions brush_options() const;
    // Has the worker work out the region under a gesture's first point while it goes on.
    void prepare_region(QPointF point);
    void restore_cursor();

    // Owned here rather than by the widget, so that its deliveries end with the tool.
    std::unique_ptr<FillBrushController> _controller;
    ColordropOptions _options;
    QCursor _cursor;
    bool _busy = false;
    bool _gathering = false;
    QList<QPointF> _seeds;
};

} // namespace morvane
