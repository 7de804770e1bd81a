#include "ui/main_window/main_window.h"

#include <QStatusBar>

namespace morvane {

void MainWindow::_status(const QString& text)
{
    if (!_status_bar)
        return;
    _status_bar->showMessage(text, 3500);
    // The bar only holds the text; the workspace keeps the room.
    if (_status_bar->isVisible())
        _status_bar->hide();
}

} // namespace morvane
