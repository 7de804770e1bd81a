#pragma once

// Recording tools for the dispatcher's tests: each records its calls under its family's step names
// and opens and closes its interaction as the real one would, so that a test sees where the
// canvas sends each event without any tool's own work.

#include <utility>

#include <QPointF>
#include <QString>
#include <QStringList>

#include "canvas/raster_canvas.h"
#include "canvas/tools/canvas_tool.h"
#include "canvas/tools/tool_context.h"

namespace morvane::testing {

// What the recording tools were asked, in order.
struct ToolLog {
    QStringList calls;
    QPointF last_point;
    TabletSample last_sample;
};

class RecordingTool : public CanvasTool {
public:
    RecordingTool(ToolContext& context, ToolLog& log, QString begin, QString update = {}, QString finish = {},
                  QString hover = {})
        : CanvasTool(context), _log(log), _begin(std::move(begin)), _update(std::move(update)),
          _finish(std::move(finish)), _hover(std::move(hover))
    {
    }
    void press(const ToolPointer& pointer) override
    {
        record(_begin, pointer);
        _open = !_finish.isEmpty();
    }
    bool move(const ToolPointer& pointer) override
    {
        if (!_open)
            return false;
        record(_update, pointer);
        return true;
    }
    void release() override
    {
        _log.calls << _finish;
        _open = false;
    }
    void hover(const ToolPointer& pointer, QPointF previous) override
    {
        if (_hover.isEmpty())
            CanvasTool::hover(pointer, previous);
        else
            record(_hover, pointer);
    }
    bool interaction_open() const override { return _open; }
    void cancel() override { _open = false; }

private:
    void record(const QString& call, const ToolPointer& pointer)
    {
        _log.calls << call;
        _log.last_point = pointer.point;
        _log.last_sample = pointer.sample;
    }

    ToolLog& _log;
    QString _begin, _update, _finish, _hover;
    bool _open = false;
};

// Serves every row but "move" and "guide_edit" with a recording tool writing to `log`.
inline void install_recording_tools(RasterCanvas& canvas, ToolLog& log)
{
    const auto install = [&](ToolId id, auto... names) {
        canvas.install_tool(id, std::make_unique<RecordingTool>(canvas.tool_context(), log, QString::fromLatin1(names)...));
    };
    install(ToolId::draw, "begin_draw", "continue_draw", "finish_draw");
    install(ToolId::fill, "begin_fill", "continue_fill", "finish_fill");
    install(ToolId::text, "begin_text", "move_text", "finish_text");
    install(ToolId::shape, "begin_shape", "update_shape", "finish_shape");
    install(ToolId::gradient, "begin_gradient", "update_gradient", "finish_gradient");
    install(ToolId::transform, "begin_transform", "update_transform", "finish_transform", "transform_cursor");
    install(ToolId::eyedropper, "sample");
    install(ToolId::select_rect, "begin_selection", "update_selection", "finish_selection");
    install(ToolId::select_lasso, "begin_selection", "update_selection", "finish_selection");
}

} // namespace morvane::testing
