#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The selection transform and the canvas view: the transform operation and pivot editing of the
// Tool page, the numeric transform dialog, quarter turns and flips of the selected pixels, and
// Reset View and Flip Canvas View. The pixel work is the canvas's; these report the outcome and
// keep the tool controls in step.

#include <functional>
#include <optional>

#include <QPointF>
#include <QPointer>
#include <QString>

#include "canvas/selection_transform_values.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QAction;
class QWidget;

namespace morvane {

class PropertiesPanel;
class RasterCanvas;
class ToolHandling;

// The canvas's operation for a Tool page transform mode label; "move" for any other text.
QString transform_operation(const QString& label);

class ViewTransformHandlers : public CommandFamily {
    Q_OBJECT

public:
    ViewTransformHandlers(Workspace workspace, PropertiesPanel& panel, RasterCanvas& canvas, ToolHandling& tools);
    void attach(const BuiltMenus& menus) override;

    QAction* flip_view_action = nullptr;
    // The numeric transform's dialog; tests answer it.
    std::function<std::optional<SelectionTransformValues>(QPointF pivot, QWidget* parent)> transform_prompt;

    void _transform_mode_changed(const QString& label);
    void _set_pivot_edit_mode(bool wanted);
    void _toggle_pivot_edit_mode();
    void _reset_transform_pivot();
    void _transform_selection();
    void _rotate_selection(bool clockwise);
    void _flip_selection(bool horizontal);
    void _reset_view();
    void _toggle_view_flip();

private:
    Workspace _workspace;
    QPointer<PropertiesPanel> _panel;
    QPointer<RasterCanvas> _canvas;
    ToolHandling& _tools;
};

} // namespace morvane
