#pragma once

// A project with a canvas on it for tool tests: the canvas's undo records, status texts and
// changed frames are collected, and points are given in layer coordinates. A test class derives
// from it beside QObject, opens it in init() and closes it in cleanup().

#include <memory>
#include <vector>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include "canvas/raster_canvas.h"
#include "core/brush/tile_undo.h"
#include "core/project/raster_project.h"

namespace morvane::testing {

// The canvas painted whole into an image of the widget's size.
inline QImage paint_screen(RasterCanvas& canvas)
{
    QImage screen(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    canvas.paint_canvas(painter, screen.rect());
    painter.end();
    return screen;
}

template <typename Canvas>
class CanvasHarness {
protected:
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<Canvas> canvas;
    std::vector<RasterUndoCommand> records;
    QStringList statuses;
    QList<int> changed_frames;

    // A fresh width x height project at 24 frames a second, shown on a 300 x 300 canvas.
    void open_canvas(int width, int height)
    {
        project = std::make_unique<RasterProject>(width, height, 24);
        canvas = std::make_unique<Canvas>(*project);
        canvas->resize(300, 300);
        records.clear();
        statuses.clear();
        changed_frames.clear();
        RasterCanvas* sender = canvas.get();
        QObject::connect(sender, &RasterCanvas::undo_command, sender,
                         [this](const RasterUndoCommand& record) { records.push_back(record); });
        QObject::connect(sender, &RasterCanvas::status_changed, sender,
                         [this](const QString& text) { statuses << text; });
        QObject::connect(sender, &RasterCanvas::content_changed, sender, [this](int frame) { changed_frames << frame; });
    }
    void close_canvas()
    {
        canvas.reset();
        project.reset();
    }

    QString layer_id() const { return project->scene().active_layer().id; }
    QPointF widget(QPointF layer) const { return canvas->canvas_transform().map(layer); }

    // A rectangle selection made through the selection tool's steps.
    void select_rect(const QRectF& rect)
    {
        canvas->set_tool_mode(TOOL_SELECT_RECT);
        CanvasTool& tool = canvas->tool(ToolId::select_rect);
        tool.press(ToolPointer{rect.topLeft()});
        tool.move(ToolPointer{rect.bottomRight()});
        tool.release();
    }
};

} // namespace morvane::testing
