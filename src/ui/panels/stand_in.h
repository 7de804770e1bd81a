#pragma once

#include <QString>

class QWidget;

namespace morvane {

// Marks `panel` as a part of the workspace that is not built yet: a heading, one muted line
// saying so, and the whole panel disabled, so nothing on it looks usable.
void show_not_built(QWidget* panel, const QString& title);

} // namespace morvane
