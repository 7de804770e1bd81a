/*
 * Turns command ids into direct calls on the canvas and steps of the size slider. Both widgets are
 * held through QPointer, which becomes null when the widget is destroyed, so a command run after
 * that does nothing.
 */
#include "ui/controllers/canvas_commands.h"

#include <QMainWindow>
#include <QSlider>

#include "canvas/raster_canvas.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"

namespace morvane {

CanvasCommands::CanvasCommands(Workspace workspace, RasterCanvas& canvas, QSlider& size_slider)
    : CommandFamily(workspace.window), _canvas(&canvas), _size_slider(&size_slider)
{
    CommandRegistry& commands = workspace.commands;
    // Wraps a captureless lambda, passed as a function pointer, in a handler that tests the canvas
    // when the command runs, not when it is registered.
    const auto on_canvas = [this](void (*operation)(RasterCanvas&)) {
        return [this, operation] {
            if (_canvas)
                operation(*_canvas);
        };
    };
    commands.add(QStringLiteral("select_all"), on_canvas([](RasterCanvas& c) { c.select_all(); }));
    commands.add(QStringLiteral("clear_selection"), on_canvas([](RasterCanvas& c) { c.clear_selection(); }));
    commands.add(QStringLiteral("crop_active_layer_to_selection"),
                 on_canvas([](RasterCanvas& c) { c.crop_active_layer_to_selection(); }));
    commands.add(QStringLiteral("reset_guides"), on_canvas([](RasterCanvas& c) { c.reset_guides(); }));
    commands.add(QStringLiteral("decrease_brush_size"), [this] { adjust_brush_size(-1); });
    commands.add(QStringLiteral("increase_brush_size"), [this] { adjust_brush_size(1); });
}

void CanvasCommands::adjust_brush_size(int direction)
{
    move_size_slider(direction > 0 ? 18 : -18);
}

void CanvasCommands::move_size_slider(int positions)
{
    if (!_size_slider)
        return;
    QSlider& slider = *_size_slider;
    // At 95 in a range of 1 to 100, a step of 18 gives 113 and is held at 100. Qt emits
    // valueChanged only if the value really changes.
    slider.setValue(clamp(slider.value() + positions, slider.minimum(), slider.maximum()));
}

} // namespace morvane
