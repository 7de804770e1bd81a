#include "ui/main_window/main_window.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSlider>
#include <QTextEdit>
#include <QToolBar>

#include "canvas/raster_canvas.h"
#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "core/util/numeric.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/creative_quick_start_dialog.h"
#include "ui/dialogs/shortcut_help_dialog.h"
#include "ui/i18n/apply_language.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Captions are shown as written: "&" is no mnemonic marker here.
QString shown_caption(const QString& caption)
{
    QString marked = caption;
    marked.replace(QLatin1Char('&'), QLatin1String("&&"));
    return marked;
}

} // namespace

// Only the commands whose work exists are registered; every other entry stays disabled with its
// caption until its family registers it (timeline, panels, export and library families).
void MainWindow::_register_commands()
{
    commands.add(QStringLiteral("new_project"), [this] { _new_project(); });
    commands.add(QStringLiteral("open_project"), [this] { _open_project(); });
    commands.add(QStringLiteral("project_manager"), [this] { _project_manager(); });
    commands.add(QStringLiteral("save_project"), [this] { _save_project(); });
    commands.add(QStringLiteral("save_project_as"), [this] { _save_project_as(); });
    commands.add(QStringLiteral("exit"), [this] { close(); });

    commands.add(QStringLiteral("undo"), [this] { _undo(); });
    commands.add(QStringLiteral("redo"), [this] { _redo(); });
    commands.add(QStringLiteral("select_all"), [this] { canvas->select_all(); });
    commands.add(QStringLiteral("clear_selection"), [this] { canvas->clear_selection(); });
    commands.add(QStringLiteral("crop_active_layer_to_selection"),
                 [this] { canvas->crop_active_layer_to_selection(); });

    commands.add(QStringLiteral("toggle_fullscreen"), [this] { _toggle_fullscreen(); });
    commands.add(QStringLiteral("toggle_resolution_gate"), [this] { _toggle_resolution_gate(); });
    commands.add(QStringLiteral("toggle_safe_action_gate"), [this] { _toggle_safe_action_gate(); });
    commands.add(QStringLiteral("toggle_grid"), [this] { _toggle_grid(); });
    commands.add(QStringLiteral("toggle_offcanvas_workspace"), [this] { _toggle_offcanvas_workspace(); });
    commands.add(QStringLiteral("cleanup_memory"), [this] { _cleanup_memory(); });

    commands.add(QStringLiteral("reset_guides"), [this] { canvas->reset_guides(); });
    commands.add(QStringLiteral("preferences"), [this] { _preferences(); });

    commands.add(QStringLiteral("show_shortcut_help"), [this] { _show_shortcut_help(); });
    commands.add(QStringLiteral("show_creative_quick_start"), [this] { _show_creative_quick_start(); });
    commands.add(QStringLiteral("show_about"), [this] { _show_about(); });

    commands.add(QStringLiteral("decrease_brush_size"), [this] { _adjust_brush_size(-1); });
    commands.add(QStringLiteral("increase_brush_size"), [this] { _adjust_brush_size(1); });
}

QAction* MainWindow::_menu_action(QMenu* menu, const QString& caption, const QString& command,
                                  const QString& shortcut, bool checkable)
{
    QAction* action = commands.action(this, command, shown_caption(caption), shortcut, checkable);
    menu->addAction(action);
    return action;
}

QAction* MainWindow::_colour_menu_action(QMenu* menu, const QString& key, const QString& caption,
                                         const QString& command, const QString& default_shortcut)
{
    // An empty stored text means "no shortcut", not "the default".
    const QString shortcut =
        settings.value(QStringLiteral("colourHotkeys/") + key, default_shortcut).toString();
    QAction* action = _menu_action(menu, caption, command, shortcut);
    colour_actions.push_back({key, caption, action, default_shortcut});
    return action;
}

QAction* MainWindow::_toolbar_action(QToolBar* toolbar, const QString& caption, const QString& command,
                                     const QString& shortcut)
{
    QAction* action = commands.action(this, command, shown_caption(caption), shortcut);
    toolbar->addAction(action);
    return action;
}

void MainWindow::_build_menus()
{
    QMenuBar* bar = menuBar();
    const auto add = [this](QMenu* menu, const char* caption, const char* command, const char* shortcut = "",
                            bool checkable = false) {
        return _menu_action(menu, text(caption), text(command), text(shortcut), checkable);
    };

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    add(file, "New Project", "new_project", "Ctrl+N");
    add(file, "Open Project", "open_project", "Ctrl+O");
    add(file, "Project Manager", "project_manager", "Ctrl+Shift+O");
    add(file, "Save", "save_project", "Ctrl+S");
    add(file, "Save As", "save_project_as", "Ctrl+Shift+S");
    file->addSeparator();
    QMenu* import = file->addMenu(QStringLiteral("Import"));
    add(import, "Image", "import_image");
    add(import, "Image Sequence", "import_image_sequence");
    add(import, "Movie Reference", "import_movie");
    add(import, "WAV Audio", "import_audio");
    add(import, "Replace Timeline WAV Audio", "replace_timeline_audio", "Ctrl+Alt+A");
    add(import, "Remove Timeline Audio", "clear_timeline_audio");
    import->addSeparator();
    add(import, "Pose & Shape Library Bundle", "import_pose_shape_library", "Ctrl+Alt+Shift+I");
    file->addSeparator();
    QMenu* library = file->addMenu(QStringLiteral("Library"));
    add(library, "Open Pose & Shape Library", "show_pose_shape_library", "Ctrl+Shift+L");
    add(library, "Import Library Bundle", "import_pose_shape_library", "Ctrl+Alt+Shift+I");
    add(library, "Export Library Bundle", "export_pose_shape_library", "Ctrl+Alt+Shift+E");
    file->addSeparator();
    add(file, "Exit", "exit", "Alt+F4");

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    add(edit, "Undo", "undo", "Ctrl+Z");
    add(edit, "Redo", "redo", "Ctrl+Y");
    edit->addSeparator();
    add(edit, "Copy Selected Frames", "copy_keys", "Ctrl+C");
    add(edit, "Paste Frames", "paste_keys", "Ctrl+V");
    add(edit, "Delete Selected Frames", "delete_timeline_keys", "Delete");
    edit->addSeparator();
    add(edit, "Add Frame", "add_frame", "Insert");
    add(edit, "Remove Frame", "remove_frame", "Shift+Delete");
    edit->addSeparator();
    add(edit, "Select All Drawing", "select_all", "Ctrl+A");
    add(edit, "Clear Drawing Selection", "clear_selection", "Ctrl+Shift+A");
    edit->addSeparator();
    add(edit, "Flip Selection Horizontal", "flip_selection_horizontal");
    add(edit, "Flip Selection Vertical", "flip_selection_vertical");
    add(edit, "Rotate Selection CCW", "rotate_selection_ccw");
    add(edit, "Rotate Selection CW", "rotate_selection_cw");
    add(edit, "Crop Active Layer to Selection", "crop_active_layer_to_selection");

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    add(view, "Reset View", "reset_view", "Home");
    fullscreen_action = add(view, "Full Screen Workspace", "toggle_fullscreen", "F11", true);
    resolution_gate_action = add(view, "Resolution Gate", "toggle_resolution_gate", "Ctrl+Alt+R", true);
    resolution_gate_action->setChecked(show_resolution_gate);
    safe_action_gate_action = add(view, "Safe Action Gate", "toggle_safe_action_gate", "Ctrl+Alt+S", true);
    safe_action_gate_action->setChecked(show_safe_action_gate);
    grid_action = add(view, "Grid", "toggle_grid", "Ctrl+Alt+G", true);
    grid_action->setChecked(show_grid);
    // Ctrl+Alt+W stays with this entry; "Create Auto Tween" has no sequence, since two commands
    // on one sequence would make Qt run neither.
    offcanvas_workspace_action =
        add(view, "Unclipped Camera Workspace", "toggle_offcanvas_workspace", "Ctrl+Alt+W", true);
    offcanvas_workspace_action->setChecked(allow_offcanvas_workspace);
    flip_view_action = add(view, "Flip Canvas View", "toggle_view_flip", "F", true);
    onion_action = add(view, "Onion Skin", "toggle_onion", "O", true);
    onion_action->setChecked(true);
    view->addSeparator();
    add(view, "Floating Color Wheel", "show_color_wheel", "Ctrl+Shift+W");
    add(view, "Floating Brush Studio", "show_brush_studio", "Ctrl+Shift+B");
    add(view, "Floating Color Mixer", "show_color_mixer", "Ctrl+Shift+M");
    add(view, "Edit Perspective Guide", "edit_guides", "Ctrl+Shift+P");
    add(view, "Cleanup Frame Cache", "cleanup_memory");
    QMenu* windows = view->addMenu(QStringLiteral("Workspace Windows"));
    add(windows, "Transform Keys & Auto Tween", "show_animation_controls");
    add(windows, "Pose & Shape Library", "show_pose_shape_library", "Ctrl+Shift+L");

    QMenu* playback_menu = bar->addMenu(QStringLiteral("Playback"));
    add(playback_menu, "Play / Stop", "play", "Shift+Space");
    add(playback_menu, "Previous Frame", "previous_frame", "-");
    add(playback_menu, "Next Frame", "next_frame", "+");
    add(playback_menu, "Previous Key", "previous_key", ",");
    add(playback_menu, "Next Key", "next_key", ".");
    playback_menu->addSeparator();
    add(playback_menu, "Change / Replace Timeline WAV Audio", "replace_timeline_audio", "Ctrl+Alt+A");
    add(playback_menu, "Remove Timeline Audio", "clear_timeline_audio");
    playback_menu->addSeparator();
    add(playback_menu, "Cycle Playback", "playback_mode_cycle");
    add(playback_menu, "Ping Pong Playback", "playback_mode_ping_pong");
    add(playback_menu, "Loop Break / Play Once", "playback_mode_once");

    QMenu* layers = bar->addMenu(QStringLiteral("Layers"));
    add(layers, "Add Raster Layer", "add_layer", "Ctrl+Shift+N");
    add(layers, "Add Text Layer", "add_text_layer", "Ctrl+Alt+T");
    add(layers, "Create Group from Selected Layers", "add_group", "Ctrl+G");
    add(layers, "Duplicate Selected Layers with Animation", "duplicate_layer", "Ctrl+J");
    add(layers, "Move Selected Layers to Group", "assign_active_to_group");
    add(layers, "Remove Selected Layers from Group", "ungroup_active_layer");
    add(layers, "Delete Active Group", "delete_active_group");
    add(layers, "Edit Text Layer", "edit_text_layer");
    add(layers, "Rasterize Text Layer", "rasterize_text_layer");
    add(layers, "Delete Layer", "delete_layer");
    add(layers, "Move Layer Up", "move_layer_up");
    add(layers, "Move Layer Down", "move_layer_down");

    QMenu* animation = bar->addMenu(QStringLiteral("Animation"));
    add(animation, "Show Transform Keys & Auto Tween", "show_animation_controls");
    add(animation, "Show Pose & Shape Library", "show_pose_shape_library", "Ctrl+Shift+L");
    add(animation, "Set Camera / Layer Key", "set_animation_key", "K");
    add(animation, "Delete Camera / Layer Key", "delete_animation_key", "Shift+K");
    add(animation, "Previous Animation Key", "previous_animation_key", "Alt+,");
    add(animation, "Next Animation Key", "next_animation_key", "Alt+.");
    add(animation, "Create Auto Tween", "create_auto_tween");
    add(animation, "Add Assisted In-Between 1/2", "create_ratio_inbetween_half", "Ctrl+Alt+I");
    animation->addSeparator();
    add(animation, "Copy Transform Key", "copy_animation_key");
    add(animation, "Paste Transform Key", "paste_animation_key");
    add(animation, "Reverse Keys in Playback Range", "reverse_animation_keys");
    add(animation, "Bake Tween Every Frame", "bake_animation_keys");
    animation->addSeparator();
    add(animation, "Create Transform Loop", "create_animation_loop", "Ctrl+Alt+L");
    add(animation, "Break Transform Loop", "break_animation_loop", "Ctrl+Alt+B");

    QMenu* colour = bar->addMenu(QStringLiteral("Colour"));
    colour_actions.clear();
    const auto colour_entry = [this, colour](const char* key, const char* caption, const char* command,
                                             const char* shortcut) {
        _colour_menu_action(colour, text(key), text(caption), text(command), text(shortcut));
    };
    colour_entry("show_panel", "Show Colour Adjustments", "show_colour_adjustments", "Ctrl+Shift+C");
    colour->addSeparator();
    colour_entry("primary", "Choose Drawing Colour", "choose_color", "Alt+C");
    colour_entry("secondary", "Choose Secondary Colour", "choose_secondary_color", "Alt+Shift+C");
    colour_entry("swap", "Swap Primary / Secondary", "swap_colours", "Alt+X");
    colour_entry("defaults", "Reset Primary / Secondary Colours", "default_colours", "Alt+D");
    add(colour, "Color Mixer", "show_color_mixer", "Ctrl+Shift+M");
    colour->addSeparator();
    colour_entry("auto_enhance", "Auto Enhance", "auto_colour_enhance", "Ctrl+Alt+E");
    colour_entry("auto_levels", "Auto Levels", "auto_colour_levels", "Ctrl+Alt+1");
    colour_entry("auto_contrast", "Auto Contrast", "auto_colour_contrast", "Ctrl+Alt+2");
    colour_entry("auto_white", "Auto White Balance", "auto_colour_white_balance", "Ctrl+Alt+3");
    colour_entry("auto_saturation", "Auto Saturation", "auto_colour_saturation", "Ctrl+Alt+4");
    colour_entry("auto_palette", "Build Palette from Active Layer", "auto_colour_palette", "Ctrl+Alt+P");
    colour->addSeparator();
    colour_entry("grayscale", "Toggle Grayscale", "toggle_grayscale", "Ctrl+Alt+5");
    colour_entry("invert", "Toggle Invert", "toggle_invert", "Ctrl+Alt+6");
    colour_entry("reset_adjustments", "Reset Active Layer Colour", "reset_colour_adjustments", "Ctrl+Alt+0");
    colour->addSeparator();
    add(colour, "Colour Shortcuts and Hotkeys", "edit_colour_hotkeys");

    QMenu* creative = bar->addMenu(QStringLiteral("Creative"));
    add(creative, "Linear Gradient", "gradient_tool_linear", "Shift+G");
    add(creative, "Radial Gradient", "gradient_tool_radial");
    add(creative, "Import Custom Stamp", "import_custom_stamp");
    creative->addSeparator();
    add(creative, "Perspective Guide Edit", "edit_guides", "Ctrl+Shift+P");
    add(creative, "Reset Perspective Guide", "reset_guides");
    add(creative, "Show Floating Color Wheel", "show_color_wheel");
    add(creative, "Show Floating Brush Studio", "show_brush_studio");
    add(creative, "Import Custom Brush Texture", "import_custom_texture", "Ctrl+Shift+T");
    add(creative, "Remove Custom Brush Texture", "clear_custom_texture");
    add(creative, "Show Color Mixer", "show_color_mixer");

    QMenu* export_menu = bar->addMenu(QStringLiteral("Export"));
    add(export_menu, "Current Frame PNG", "export_current_png");
    add(export_menu, "PNG Sequence", "export_png_sequence");
    add(export_menu, "MP4 Movie", "export_mp4");
    add(export_menu, "Animated GIF", "export_gif");
    export_menu->addSeparator();
    add(export_menu, "Lottie JSON", "export_lottie_json");
    add(export_menu, "WebGL HTML5", "export_webgl_html5");

    QMenu* preferences = bar->addMenu(QStringLiteral("Preferences"));
    add(preferences, "Application Preferences", "preferences");
    language_menu = preferences->addMenu(QStringLiteral("Interface Language"));
    language_group = new QActionGroup(this);
    language_group->setExclusive(true);
    language_actions.clear();
    for (const InterfaceLanguage& language : LANGUAGES) {
        const QString code = QString::fromLatin1(language.code);
        auto* action = new QAction(QString::fromUtf8(language.native_name), this);
        action->setObjectName(QStringLiteral("language_") + code);
        action->setCheckable(true);
        action->setData(code);
        action->setChecked(code == interface_language);
        language_group->addAction(action);
        language_menu->addAction(action);
        language_actions[code] = action;
        connect_guarded_call(action, &QAction::triggered, this, [this, code](bool) { _set_interface_language(code); });
    }

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    add(help, "Shortcut Help", "show_shortcut_help", "F1");
    add(help, "Creative Tools Quick Start", "show_creative_quick_start");
    help->addSeparator();
    add(help, "About Morvane 2D", "show_about");
}

void MainWindow::_build_top_toolbar()
{
    top_toolbar = new QToolBar(QStringLiteral("Quick"), this);
    top_toolbar->setObjectName(QStringLiteral("Quick"));
    top_toolbar->setMovable(false);
    top_toolbar->setFloatable(false);
    top_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, top_toolbar);

    const auto entry = [this](const char* caption, const char* command, const char* shortcut = "",
                              const char* tooltip = "") {
        QAction* action = _toolbar_action(top_toolbar, text(caption), text(command), text(shortcut));
        if (*tooltip)
            action->setToolTip(text(tooltip));
        return action;
    };
    entry("New", "new_project");
    entry("Open", "open_project");
    entry("Projects", "project_manager");
    entry("Save", "save_project");
    top_toolbar->addSeparator();
    entry("Undo", "undo");
    entry("Redo", "redo");
    top_toolbar->addSeparator();
    entry("Add Frame", "add_exposure_frame", "",
          "Add one held exposure frame after the current frame; repeated clicks add more timing");
    entry("Remove Frame", "remove_exposure_frame", "",
          "Remove one held exposure frame without deleting drawing keys; repeated clicks remove more timing");
    entry("Duplicate Frame", "duplicate_key", "", "Duplicate the current drawing key");
    top_toolbar->addSeparator();
    // "Prev" and "Next" step the frame as Left and Right do, without the focus gate.
    entry("Prev", "previous_frame");
    entry("Set Key", "set_animation_key");
    entry("Auto Tween", "create_auto_tween");
    entry("Brush Studio", "show_brush_studio", "Ctrl+Shift+B");
    entry("Color Wheel", "show_color_wheel", "Ctrl+Shift+W");
    entry("Pose Library", "show_pose_shape_library", "Ctrl+Shift+L");
    play_action = entry("Play", "play");
    entry("Next", "next_frame");
    top_toolbar->addSeparator();
    frame_label = new QLabel(QStringLiteral("Frame 1 / 120"), top_toolbar);
    top_toolbar->addWidget(frame_label);
}

QShortcut* MainWindow::_add_shortcut(const QString& sequence, const QString& command)
{
    QShortcut* shortcut = commands.shortcut(this, command, sequence, [this] { return _hotkeys_allowed(); });
    _shortcuts.push_back(shortcut);
    return shortcut;
}

void MainWindow::_build_shortcuts()
{
    const std::pair<const char*, const char*> table[] = {
        {"P", "select_family_pencil"},
        {"B", "select_family_brush"},
        {"M", "select_family_blend"},
        {"E", "select_family_eraser_hard"},
        {"Shift+E", "select_family_eraser_soft"},
        {"V", "select_family_select"},
        {"L", "activate_lasso_selection"},
        {"Shift+L", "activate_rectangle_selection"},
        {"T", "select_family_transform"},
        {"D", "toggle_pivot_edit_mode"},
        {"Shift+D", "reset_transform_pivot"},
        {"S", "select_family_shape"},
        {"G", "select_family_fill"},
        {"X", "select_family_text"},
        {"H", "select_family_hand"},
        {"I", "select_family_eyedropper"},
        {"[", "decrease_brush_size"},
        {"]", "increase_brush_size"},
        {"Left", "previous_frame"},
        {"Right", "next_frame"},
    };
    for (const auto& [sequence, command] : table)
        _add_shortcut(text(sequence), text(command));
}

bool MainWindow::_hotkeys_allowed()
{
    const QWidget* focus = QApplication::focusWidget();
    return !(qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
             || qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus));
}

void MainWindow::_adjust_brush_size(int direction)
{
    _move_size_slider(direction > 0 ? 18 : -18);
}

void MainWindow::_move_size_slider(int positions)
{
    QSlider* slider = properties->size_slider;
    slider->setValue(clamp(slider->value() + positions, slider->minimum(), slider->maximum()));
}

void MainWindow::_set_interface_language(const QString& code)
{
    interface_language = save_language_preference(code, &settings);
    for (const auto& [language_code, action] : language_actions) {
        const bool blocked = action->blockSignals(true);
        action->setChecked(language_code == interface_language);
        action->blockSignals(blocked);
    }
    apply_language(this, interface_language);
    QString label = interface_language;
    for (const InterfaceLanguage& language : LANGUAGES)
        if (interface_language == QLatin1String(language.code))
            label = QString::fromUtf8(language.native_name);
    _status(QStringLiteral("Interface language: ") + label);
}

QList<ShortcutRow> MainWindow::_shortcut_help_rows() const
{
    struct Fixed {
        const char* category;
        const char* command;
        const char* shortcut;
    };
    static constexpr Fixed fixed[] = {
        {"Help", "Shortcut Help", "F1"},
        {"File", "New Project", "Ctrl+N"},
        {"File", "Open Project", "Ctrl+O"},
        {"File", "Project Manager", "Ctrl+Shift+O"},
        {"File", "Save", "Ctrl+S"},
        {"File", "Save As", "Ctrl+Shift+S"},
        {"File", "Exit", "Alt+F4"},
        {"Edit", "Undo", "Ctrl+Z"},
        {"Edit", "Redo", "Ctrl+Y"},
        {"Edit", "Copy Selected Frames", "Ctrl+C"},
        {"Edit", "Paste Frames", "Ctrl+V"},
        {"Edit", "Delete Selected Frames", "Delete"},
        {"Edit", "Add Frame", "Insert"},
        {"Edit", "Remove Frame", "Shift+Delete"},
        {"Edit", "Select All Drawing", "Ctrl+A"},
        {"Edit", "Clear Drawing Selection", "Ctrl+Shift+A"},
        {"View", "Reset View", "Home"},
        {"View", "Resolution Gate", "Ctrl+Alt+R"},
        {"View", "Safe Action Gate", "Ctrl+Alt+S"},
        {"View", "Grid", "Ctrl+Alt+G"},
        {"View", "Unclipped Camera Workspace", "Ctrl+Alt+W"},
        {"View", "Flip Canvas View", "F"},
        {"View", "Onion Skin", "O"},
        {"Playback", "Play / Stop", "Shift+Space"},
        {"Playback", "Previous Frame", "- or Left Arrow"},
        {"Playback", "Next Frame", "+ or Right Arrow"},
        {"Playback", "Previous Drawing Key", ","},
        {"Playback", "Next Drawing Key", "."},
        {"Drawing Tools", "Pencil", "P"},
        {"Drawing Tools", "Brush", "B"},
        {"Drawing Tools", "Colour Blender", "M"},
        {"Drawing Tools", "Hard Eraser", "E"},
        {"Drawing Tools", "Soft Eraser", "Shift+E"},
        {"Drawing Tools", "Selection (current mode)", "V"},
        {"Drawing Tools", "Lasso Select", "L"},
        {"Drawing Tools", "Rectangle Select", "Shift+L"},
        {"Drawing Tools", "Transform", "T"},
        {"Drawing Tools", "Edit Transform Pivot", "D"},
        {"Drawing Tools", "Reset Transform Pivot", "Shift+D"},
        {"Drawing Tools", "Shape", "S"},
        {"Drawing Tools", "Fill Tool", "G"},
        {"Drawing Tools", "Text", "X"},
        {"Creative Tools", "Linear Gradient", "Shift+G"},
        {"Creative Tools", "Edit Perspective Guide", "Ctrl+Shift+P"},
        {"Creative Tools", "Floating Color Wheel", "Ctrl+Shift+W"},
        {"Creative Tools", "Floating Brush Studio", "Ctrl+Shift+B"},
        {"Creative Tools", "Import Custom Brush Texture", "Ctrl+Shift+T"},
        {"Library", "Pose & Shape Library", "Ctrl+Shift+L"},
        {"Library", "Import Library Bundle", "Ctrl+Alt+Shift+I"},
        {"Library", "Export Library Bundle", "Ctrl+Alt+Shift+E"},
        {"Drawing Tools", "Eyedropper", "I"},
        {"Drawing Tools", "Hand / Pan", "H"},
        {"Drawing Tools", "Decrease Brush Size", "["},
        {"Drawing Tools", "Increase Brush Size", "]"},
        {"Layers", "Add Raster Layer", "Ctrl+Shift+N"},
        {"Layers", "Add Text Layer", "Ctrl+Alt+T"},
        {"Layers", "Create Group from Selected Layers", "Ctrl+G"},
        {"Layers", "Duplicate Selected Layers with Animation", "Ctrl+J"},
        {"Animation", "Set Camera / Layer / Group Key", "K"},
        {"Animation", "Delete Camera / Layer / Group Key", "Shift+K"},
        {"Animation", "Previous Animation Key", "Alt+,"},
        {"Animation", "Next Animation Key", "Alt+."},
        // Ctrl+Alt+W belongs to "Unclipped Camera Workspace"; the empty text reads "Unassigned".
        {"Animation", "Create Auto Tween", ""},
        {"Animation", "Create Transform Loop", "Ctrl+Alt+L"},
        {"Animation", "Break Transform Loop", "Ctrl+Alt+B"},
    };
    QList<ShortcutRow> rows;
    rows.reserve(static_cast<qsizetype>(std::size(fixed) + colour_actions.size()));
    for (const Fixed& row : fixed)
        rows.push_back({text(row.category), text(row.command), text(row.shortcut)});
    for (const ColourAction& entry : colour_actions) {
        const QString shortcut = entry.action->shortcut().toString(QKeySequence::NativeText);
        rows.push_back({QStringLiteral("Colour"), entry.caption,
                        shortcut.isEmpty() ? QStringLiteral("Unassigned") : shortcut});
    }
    return rows;
}

void MainWindow::_show_shortcut_help()
{
    ShortcutHelpDialog dialog(_shortcut_help_rows(), this);
    dialog.setModal(true);
    dialog.exec();
}

void MainWindow::_show_about()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::_show_creative_quick_start()
{
    CreativeQuickStartDialog dialog(this);
    dialog.setModal(true);
    dialog.exec();
}

} // namespace morvane
