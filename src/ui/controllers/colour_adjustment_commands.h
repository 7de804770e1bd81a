#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The colour adjustments of the active layer: the panel's live edit (a reduced preview while a
// slider is held, one "colour" record on release or once keyboard and wheel changes rest), the
// automatic corrections and palette, the reset and the grayscale and invert toggles, and the
// colour hotkeys.

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>
#include <QVariantMap>

#include "core/util/json.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/dialogs/colour_hotkey_dialog.h"

class QPushButton;
class QTimer;
class QWidget;

namespace morvane {

class ColourAdjustmentsPanel;
class ColourSelection;
class HistoryController;
class LayerCommands;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;
class RasterProject;
struct ColorAdjustments;

class ColourAdjustmentCommands : public CommandFamily {
    Q_OBJECT

public:
    // Takes the panel's requests and registers the Colour menu's adjustment commands.
    ColourAdjustmentCommands(Workspace workspace, ProjectSession& session, RasterCanvas& canvas,
                             ColourAdjustmentsPanel& panel, HistoryController& history, LayerCommands& layers,
                             const ColourSelection& colours, QWidget& timeline_view, PropertiesPanel& properties);

    void attach(const BuiltMenus& menus) override;
    void closing() override;

    // The sequences the user confirmed, none when cancelled; tests answer it.
    using HotkeyPrompt = std::function<std::optional<std::vector<std::pair<QString, QString>>>(
        QWidget* parent, std::vector<ColourHotkeyRow> rows, std::vector<TakenShortcut> taken)>;
    HotkeyPrompt hotkey_prompt;

    // The active layer's adjustments as JSON when a panel edit began; none while none is open.
    std::optional<Json> _colour_edit_before;
    // Changes outside an edit (keyboard, wheel) are recorded once they rest this long.
    QTimer* _idle_commit_timer = nullptr;
    ColourActionMap colour_actions;

    void _colour_values_changed(const QVariantMap& values);
    void _begin_colour_edit();
    void _finish_colour_edit();
    void _auto_colour(const QString& mode);
    void _reset_colour_adjustments();
    void _toggle_grayscale();
    void _toggle_invert();
    void _edit_colour_hotkeys();
    void _show_colour_adjustments();
    // The Tool page's shape fill and canvas background colours, through its colour prompt.
    void _choose_shape_fill_color();
    void _choose_canvas_color();
    // Loads the active layer into the panel.
    void _sync_colour_panel();

    // The active layer's own pixels at the current frame, before its adjustments.
    QImage _active_colour_source();
    bool _commit_colour_adjustment(const QString& label, const ColorAdjustments& updated);

private:
    RasterProject& _project() const;
    // The panel's drawing-colour buttons and the commands they run.
    std::array<std::pair<QPushButton*, const char*>, 4> _swatch_commands() const;
    bool _group_selected() const;
    void _push(const QString& layer, Json before, Json after, const QString& label = {});
    void _commit_idle_change();
    void _toggle(bool ColorAdjustments::*field, const QString& label, const QString& name);
    std::vector<TakenShortcut> _other_shortcuts() const;

    Workspace _workspace;
    ProjectSession& _session;
    RasterCanvas& _canvas;
    ColourAdjustmentsPanel& _panel;
    HistoryController& _history;
    LayerCommands& _layers;
    const ColourSelection& _colours;
    QWidget& _timeline_view;
    PropertiesPanel& _properties;
    // The layer and its adjustments before the first change the idle commit is waiting for.
    QString _idle_layer;
    std::optional<Json> _idle_before;
};

} // namespace morvane
