#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// What the workspace's command families are built from, and the one function that builds them.

#include <functional>

#include <QList>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/dialogs/shortcut_help_dialog.h"

namespace morvane {

class AnimationPanel;
class ExportController;
class FloatingBrushPanel;
class FloatingToolWindow;
class LeftTools;
class PlaybackController;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;
class TimelineControlBar;
class TimelineEngine;
class TimelineWidget;
struct ProjectPrompts;

// The window's parts a family may be given; all of them outlive the families' commands.
struct WorkspaceParts {
    Workspace workspace;
    ProjectSession& session;
    // The questions the commands ask; tests answer them.
    ProjectPrompts& prompts;
    RasterCanvas& canvas;
    LeftTools& tool_rail;
    PropertiesPanel& properties;
    FloatingBrushPanel& brush_studio;
    TimelineEngine& timeline_engine;
    PlaybackController& playback;
    ExportController& exporter;
    TimelineControlBar& timeline_controls;
    TimelineWidget& timeline_widget;
    // The "Transform Keys & Auto Tween" window and the panel in it.
    AnimationPanel& animation_panel;
    FloatingToolWindow& animation_window;
    // The shortcut help's rows as they are when it opens.
    std::function<QList<ShortcutRow>()> shortcut_rows;
};

// Builds every family into `families`, once the window's parts exist and before the menus are.
void build_command_families(CommandFamilies& families, const WorkspaceParts& parts);

} // namespace morvane
