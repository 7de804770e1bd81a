#include "ui/main_window/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolBar>

#include "canvas/raster_canvas.h"
#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "core/util/numeric.h"
#include "ui/commands/command_surfaces.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/creative_quick_start_dialog.h"
#include "ui/dialogs/shortcut_help_dialog.h"
#include "ui/i18n/apply_language.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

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

void MainWindow::_build_menus()
{
    BuiltMenus built = build_menus(*menuBar(), *this, commands, settings);
    colour_actions = std::move(built.colour_actions);
    fullscreen_action = built.action(QStringLiteral("toggle_fullscreen"));
    resolution_gate_action = built.action(QStringLiteral("toggle_resolution_gate"));
    resolution_gate_action->setChecked(show_resolution_gate);
    safe_action_gate_action = built.action(QStringLiteral("toggle_safe_action_gate"));
    safe_action_gate_action->setChecked(show_safe_action_gate);
    grid_action = built.action(QStringLiteral("toggle_grid"));
    grid_action->setChecked(show_grid);
    offcanvas_workspace_action = built.action(QStringLiteral("toggle_offcanvas_workspace"));
    offcanvas_workspace_action->setChecked(allow_offcanvas_workspace);
    flip_view_action = built.action(QStringLiteral("toggle_view_flip"));
    onion_action = built.action(QStringLiteral("toggle_onion"));

    language_menu = built.menus.at(QStringLiteral("Preferences/Interface Language"));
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
}

void MainWindow::_build_top_toolbar()
{
    top_toolbar = new QToolBar(QStringLiteral("Quick"), this);
    top_toolbar->setObjectName(QStringLiteral("Quick"));
    top_toolbar->setMovable(false);
    top_toolbar->setFloatable(false);
    top_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, top_toolbar);
    play_action = build_toolbar(*top_toolbar, *this, commands).at(QStringLiteral("play"));
    frame_label = new QLabel(QStringLiteral("Frame 1 / 120"), top_toolbar);
    top_toolbar->addWidget(frame_label);
}

void MainWindow::_build_shortcuts()
{
    _shortcuts = build_single_keys(*this, commands, [] { return _hotkeys_allowed(); });
}

bool MainWindow::_hotkeys_allowed() { return hotkeys_allowed(); }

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

QList<ShortcutRow> MainWindow::_shortcut_help_rows() const { return shortcut_help_rows(colour_actions); }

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
