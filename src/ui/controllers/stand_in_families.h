#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The state the families of the subsystems not built yet will own, kept here with its first
// values until each family lands and takes it over. They register no command, so the entries
// of their subsystems stay disabled.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QString>

#include "core/colour/color_adjustments.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QTimer;

namespace morvane {

class ProjectSession;

// Colour: the secondary colour and the pending colour-history entry.
class ColourStandIn : public CommandFamily {
    Q_OBJECT

public:
    explicit ColourStandIn(Workspace workspace, ProjectSession& session);

    QColor secondary_color;
    QColor _pending_history_color;
    QTimer* _color_history_timer = nullptr;
};

} // namespace morvane
