#include "ui/main_window/main_window.h"

namespace morvane {

// The memory-health check is not built yet: the timer runs and the check measures nothing.
void MainWindow::_check_runtime_health() { }

} // namespace morvane
