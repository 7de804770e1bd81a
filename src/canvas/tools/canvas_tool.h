#pragma once

// The canvas's tool interface. The canvas turns pen and mouse input into these calls after its
// own navigation and pen arbitration; a tool paints its overlays through the painter it is given
// and reaches the canvas only through its ToolContext.

#include <optional>

#include <QCursor>
#include <QPointF>
#include <Qt>

#include "core/brush/tablet_sample.h"

class QPainter;

namespace morvane {

class ToolContext;

// The canvas tools, in the order of the tool panel; every one has a row in the tool table.
enum class ToolId { draw, fill, move, text, shape, gradient, transform, eyedropper, guide_edit, select_rect, select_lasso };

// One pointer event as a tool sees it: `point` in the coordinates of the active tool (the active
// layer's pixels, or the scene for the tools that say so in their row), `screen` in widget pixels.
struct ToolPointer {
    ToolPointer() = default;
    explicit ToolPointer(QPointF at, QPointF widget = QPointF(), TabletSample pen = mouse_sample(),
                         Qt::KeyboardModifiers keys = Qt::NoModifier)
        : point(at), screen(widget), sample(pen), modifiers(keys)
    {
    }

    QPointF point;
    QPointF screen;
    TabletSample sample = mouse_sample();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class CanvasTool {
public:
    explicit CanvasTool(ToolContext& context) : _context(context) {}
    virtual ~CanvasTool() = default;
    CanvasTool(const CanvasTool&) = delete;
    CanvasTool& operator=(const CanvasTool&) = delete;

    // A left-button press that no navigation took.
    virtual void press(const ToolPointer& pointer) = 0;
    // A move while this tool's interaction is open; false when the tool leaves it to the hover.
    virtual bool move(const ToolPointer& pointer)
    {
        (void)pointer;
        return false;
    }
    // The release of the open interaction; nothing when none is open.
    virtual void release() {}
    // A move with no interaction open while this tool is active; `previous` is the last widget point.
    virtual void hover(const ToolPointer& pointer, QPointF previous);
    virtual bool interaction_open() const { return false; }
    // Ends an open interaction without a record: its project is going, or playback starts.
    virtual void cancel() {}

    // This tool becomes the active one; the default sets its cursor.
    virtual void chosen();
    // Another tool was chosen; `previous` was active before.
    virtual void other_tool_chosen(ToolId previous) { (void)previous; }
    // Playback starts or stops.
    virtual void playback_changed(bool active) { (void)active; }
    // The canvas is about to patch the areas refreshes asked for; called on the tool whose live
    // paint it shows, which tells the project what it painted since.
    virtual void before_refresh() {}
    // The cursor while this tool is active; none for the widget's default.
    virtual std::optional<QCursor> cursor() const { return std::nullopt; }

    // Overlays in the active layer's coordinates, drawn by every tool in paint order.
    virtual void paint_overlay(QPainter& painter, double cosmetic_width)
    {
        (void)painter;
        (void)cosmetic_width;
    }
    // The mark at the selection's pivot while this tool is active: a small cross by default.
    virtual void paint_pivot_mark(QPainter& painter, QPointF pivot, double cosmetic_width);
    // Overlays in widget coordinates, drawn for the active tool only, outside playback.
    virtual void paint_widget_overlay(QPainter& painter) { (void)painter; }

protected:
    ToolContext& _context;
};

} // namespace morvane
