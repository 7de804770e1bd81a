#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// What a command family may use of the workspace: the window as a Qt main window, the stored
// settings, the registry its handlers go into and the status channel. The families never see
// the workspace window's own class.

#include <functional>

#include <QString>

class QMainWindow;

namespace morvane {

class ApplicationSettings;
class CommandRegistry;

struct Workspace {
    QMainWindow& window;
    ApplicationSettings& settings;
    CommandRegistry& commands;
    std::function<void(const QString&)> status;
};

} // namespace morvane
