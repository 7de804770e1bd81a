#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The view and window modes: full screen, and the canvas's resolution gate, safe action gate,
// grid and unclipped camera workspace, which are remembered between runs.

#include <QPointer>

#include "canvas/raster_canvas.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QAction;

namespace morvane {

class ViewModes : public CommandFamily {
    Q_OBJECT

public:
    // Reads the stored overlay choices and registers the family's commands.
    ViewModes(Workspace workspace, RasterCanvas& canvas);

    // Takes the View menu's check entries and shows the overlays on the canvas.
    void attach(const BuiltMenus& menus) override;

    bool show_resolution_gate = true;
    bool show_safe_action_gate = true;
    bool show_grid = false;
    bool allow_offcanvas_workspace = true;
    // Whether leaving full screen maximises the window again.
    bool fullscreen_restore_maximized = false;

    QAction* fullscreen_action = nullptr;
    QAction* resolution_gate_action = nullptr;
    QAction* safe_action_gate_action = nullptr;
    QAction* grid_action = nullptr;
    QAction* offcanvas_workspace_action = nullptr;

    // Sets the full-screen check mark without running the command.
    void set_fullscreen_action_state(bool checked);
    void enter_fullscreen();
    void exit_fullscreen();
    void toggle_fullscreen();
    void toggle_resolution_gate();
    void toggle_safe_action_gate();
    void toggle_grid();
    void toggle_offcanvas_workspace();

private:
    void _apply_overlays();
    // Flips one overlay, its check mark and what is stored, and says "<what> <on or off>".
    void _toggle_overlay(bool& flag, QAction* action, const char* what, const char* on, const char* off);

    Workspace _workspace;
    QPointer<RasterCanvas> _canvas;
};

} // namespace morvane
