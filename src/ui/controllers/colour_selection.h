#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The two drawing colours: the primary is the canvas's own, the secondary is kept here and in
// the settings (secondaryColor). Choosing, swapping and resetting them, showing the primary in
// every colour display, the project's colour history (a colour enters it once it has rested for
// 420 ms) and its palette.

#include <functional>

#include <QColor>
#include <QPointer>
#include <QStringList>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QTimer;
class QWidget;

namespace morvane {

class ColorMixerPanel;
class ColourAdjustmentsPanel;
class FloatingBrushPanel;
class FloatingColorPanel;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;

class ColourSelection : public CommandFamily {
    Q_OBJECT

public:
    static constexpr int HISTORY_DELAY_MS = 420;
    static constexpr int MAX_HISTORY = 24;
    static constexpr int MAX_PALETTE = 32;

    // How the colour studio ended.
    struct StudioChoice {
        bool accepted = false;
        QColor color;
        // Closed by its Eyedropper button.
        bool eyedropper = false;
    };
    // Runs the colour studio modally from `start`, handing every colour tried to `preview`.
    using StudioPrompt = std::function<StudioChoice(QWidget* parent, const QColor& start,
                                                    const std::function<void(const QColor&)>& preview)>;
    // The standard colour dialog: an invalid colour when cancelled.
    using SecondaryPrompt = std::function<QColor(QWidget* parent, const QColor& start)>;

    // The colour windows' panels are found among the window's children; a display that is not
    // there is left out.
    ColourSelection(Workspace workspace, ProjectSession& session, RasterCanvas& canvas, PropertiesPanel& tool_page,
                    FloatingBrushPanel& brush_studio);

    // The tests answer the two dialogs.
    StudioPrompt studio_prompt;
    SecondaryPrompt secondary_prompt;

    QColor secondary_color;
    // The colour waiting for the history; invalid when none.
    QColor _pending_history_color;
    QTimer* _color_history_timer = nullptr;

    // The full refresh: the drawing colour everywhere, then history, palette and both colours.
    void sync();

    void _choose_color();
    void _set_color_display(const QColor& color);
    void _commit_color_history();
    void _project_palette_changed(const QStringList& colors);
    void _sync_project_palette();
    void _set_secondary_color(const QColor& color);
    void _choose_secondary_color();
    void _swap_colours();
    void _default_colours();

private:
    // Stores the secondary colour under secondaryColor as `text`.
    void _store_secondary(const QColor& color, const QString& text);
    // The colour adjustments panel, the colour wheel and the mixer get `primary` and the
    // secondary colour.
    void _show_pair(const QColor& primary);

    Workspace _workspace;
    ProjectSession& _session;
    RasterCanvas& _canvas;
    PropertiesPanel& _tool_page;
    FloatingBrushPanel& _brush_studio;
    QPointer<ColourAdjustmentsPanel> _adjustments;
    QPointer<FloatingColorPanel> _wheel;
    QPointer<ColorMixerPanel> _mixer;
};

} // namespace morvane
