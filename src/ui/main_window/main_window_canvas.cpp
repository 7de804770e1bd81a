#include "ui/main_window/main_window.h"

// Requests for canvas operations that belong to canvas tools not built yet (shape options,
// selection operations, cropping to a selection). Each becomes one call of the canvas
// once it offers the operation.

namespace morvane {

void MainWindow::_canvas_set_shape_options(bool, bool, const QColor&) { }
void MainWindow::_canvas_crop_active_layer_to_selection() { }
void MainWindow::_canvas_set_selection_operation(const QString&) { }

} // namespace morvane
