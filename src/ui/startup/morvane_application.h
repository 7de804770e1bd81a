#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

#include <QApplication>

namespace morvane {

// The application object. Its event delivery is the second net under the shell's guarded
// handlers: a failure escaping an event handler is handed to the GUI-thread failure hook and
// the event counts as not handled.
class MorvaneApplication : public QApplication {
    Q_OBJECT

public:
    MorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace morvane
