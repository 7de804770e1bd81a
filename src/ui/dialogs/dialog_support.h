#pragma once

// What the help dialogs, the splash, the new-scene dialog and the floating tool windows share:
// the application icon, and (through the failure hooks) the guard at the edge of their slots.

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "ui/startup/failure_hooks.h"

class QFileDialog;
class QLabel;

namespace morvane {

// "assets/icons/morvane_logo.png" below the program's folder; the file is optional.
QString application_logo_path();

// The logo, or a null pixmap when the file is missing or unreadable.
QPixmap application_logo();

// The logo as a window icon, or an empty icon.
QIcon application_icon();

// Shows the logo in `label`, scaled smoothly to fit `side` x `side` keeping its proportions;
// the label stays empty without a logo.
void show_logo(QLabel* label, int side);

// Opens a file dialog large enough for its name, size, type and date columns, within the screen
// of its parent (or the primary screen).
void size_file_dialog(QFileDialog& dialog);

// Sizes the dialog (size_file_dialog) and runs it: the first file or folder chosen, or an empty
// text when cancelled.
QString run_file_dialog(QFileDialog& dialog);

} // namespace morvane
