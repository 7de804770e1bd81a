#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The tool families and brush options: which tool the rail, the keys, the menus and the Tool
// page ask for, the last preset of each brush family, and every brush, fill and guide option on
// its way from the panel that changed it to the canvas, the settings store (creative_settings.h)
// and back into the other panel. After nearly every change _sync_tools reads the canvas and
// shows its tool, preset and brush on the rail, the Tool page and the brush studio.

#include <functional>
#include <map>

#include <QPointer>
#include <QString>
#include <QVariant>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QWidget;

namespace morvane {

class ColourSelection;
class FloatingBrushPanel;
class HistoryController;
class LeftTools;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;

// The family a brush preset is filed under: "Pencil" for the Pencils category, the two erasers
// their own, names holding "Blender", "Mixer" or "Smudge" "Blend", everything else "Brush".
QString preset_family(const QString& preset);

struct BrushStudioState;

// What the brush studio shows of the canvas's brush and colour.
BrushStudioState brush_studio_state(const RasterCanvas& canvas);

// The family the canvas's tool shows: its tool mode, or in the draw tool its preset's family.
QString canvas_family(const RasterCanvas& canvas);

// Writes `value` into `widget` with its signals blocked (the previous blocking restored, also
// when the write throws): a button is checked by the value's truth, a slider or spin box takes
// the number (a slider within its range), a combo the row of that text.
void set_widget_value_safely(QWidget* widget, const QVariant& value);

// The Tool page's stroke dynamics rows, written silently: fractions as whole percents and the
// rotation in whole degrees, rounded halves to even.
void show_brush_dynamics(PropertiesPanel& panel, double flow, double spacing, double streamline, double scatter,
                         double rotation, bool follow);

// The questions the tool commands ask; tests answer them.
struct ToolPrompts {
    // An image file to open, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> open_image;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
};
ToolPrompts default_tool_prompts();

class ToolHandling : public CommandFamily {
    Q_OBJECT

public:
    ToolHandling(Workspace workspace, ProjectSession& session, LeftTools& rail, PropertiesPanel& panel,
                 RasterCanvas& canvas, FloatingBrushPanel& studio, HistoryController& history,
                 const ColourSelection& colours);

    // The tool windows exist and the menus are built: the stored options come back (once) and
    // everything shows the canvas.
    void attach(const BuiltMenus& menus) override;

    // Brush family to the preset it applies; lives as long as the window.
    std::map<QString, QString> last_preset;
    ToolPrompts prompts = default_tool_prompts();

    void _select_family(const QString& family);
    void _set_preset(const QString& name);
    void _sync_tools();

    void _shape_changed(const QString& name);
    void _selection_mode_changed(const QString& text);
    void _activate_lasso_selection();
    void _activate_rectangle_selection();
    void _clear_canvas_selection();
    void _gradient_tool_requested(const QString& style);
    void _edit_guides();

    void _size_changed(int position);
    void _set_brush_size_direct(double size);

    void _pressure_options_changed(double curve, double smoothing, bool tilt);
    void _pressure_dynamics_changed(bool size_on, bool opacity_on, int minimum_size, int minimum_opacity);
    void _stroke_taper_changed(bool start, bool end, int length, int sensitivity);
    void _brush_opacity_changed(int percent);
    void _stamp_recolor_changed(bool on);
    void _brush_dynamics_changed(double flow, double spacing, double streamline, double scatter, double rotation,
                                 bool follow);
    void _brush_advanced_changed(const QVariant& values);
    void _colordrop_options_changed(int threshold, int gap, bool contiguous, const QString& reference, int expand,
                                    int feather);
    void _guide_options_changed(bool enabled, int mode, bool rulers);

    void _import_custom_stamp();
    void _import_custom_texture();
    void _clear_custom_texture();
    // "brush_textures/custom_grain.png" in the per-user application data, its folder created;
    // empty when no folder can be made.
    static QString _custom_texture_storage_path();

    // Reads the creative/ settings into the Tool page, the canvas and the studio's grain status
    // (creative_settings.cpp).
    void _restore_creative_settings();

private:
    void _connect_panel();
    void _connect_studio();
    void _register_commands();
    void _write(const char* key, const QVariant& value);

    Workspace _workspace;
    ProjectSession& _session;
    QPointer<LeftTools> _rail;
    QPointer<PropertiesPanel> _panel;
    QPointer<RasterCanvas> _canvas;
    QPointer<FloatingBrushPanel> _studio;
    const ColourSelection& _colours;
    bool _restored = false;
};

} // namespace morvane
