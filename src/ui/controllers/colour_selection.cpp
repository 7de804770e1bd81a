/*
 * Keeps the primary and secondary drawing colours in step between the canvas, the settings store,
 * the project and the colour panels. A change of the primary goes to the canvas first and returns
 * through its color_changed signal to _set_color_display, which refreshes the displays and arms
 * the history timer; the timer then writes the colour into the project. The secondary has no such
 * round trip: it is stored here and in the settings, after which _show_pair must be called to make
 * it visible. Replacing the project drops a colour that is still waiting.
 */
#include "ui/controllers/colour_selection.h"

#include <QColorDialog>
#include <QMainWindow>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "ui/commands/command_registry.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

const QColor DEFAULT_PRIMARY(0x2F, 0x7F, 0xD3);
const QColor DEFAULT_SECONDARY(0xFF, 0xFF, 0xFF);

// An empty or unparsable stored value reads as white.
QColor stored_colour(const QVariant& value)
{
    const QColor colour = QColor::fromString(value.toString().trimmed());
    return colour.isValid() ? colour : DEFAULT_SECONDARY;
}

// Gives #AARRGGBB in capitals, so the opaque default primary becomes #FF2F7FD3. One spelling per
// colour lets the history and the palette find duplicates by comparing text.
QString argb_text(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper();
}

ColourSelection::StudioChoice run_studio(QWidget* parent, const QColor& start,
                                         const std::function<void(const QColor&)>& preview)
{
    ProfessionalColorDialog dialog(start, parent);
    // The lambda may hold preview by reference because exec() below does not return until the
    // dialog closes, and the connection ends with the dialog.
    QObject::connect(&dialog, &ProfessionalColorDialog::color_changed, &dialog,
                     [&preview](const QColor& color) { run_guarded([&] { preview(color); }); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    return {accepted, dialog.selected_color(), dialog.eyedropper_selected};
}

QColor ask_secondary(QWidget* parent, const QColor& start)
{
    // Qt's own dialog, as the Tool page's: a platform theme's native one can block.
    return QColorDialog::getColor(start, parent, QStringLiteral("Secondary Drawing Colour"),
                                  QColorDialog::DontUseNativeDialog);
}

} // namespace

// Members are initialised in declaration order, and secondary_color stands before _workspace in
// the class: the settings are read from the parameter before it is moved away. The body must use
// _workspace, not workspace.
ColourSelection::ColourSelection(Workspace workspace, ProjectSession& session, RasterCanvas& canvas,
                                 PropertiesPanel& tool_page, FloatingBrushPanel& brush_studio)
    : CommandFamily(workspace.window), studio_prompt(run_studio), secondary_prompt(ask_secondary),
      secondary_color(stored_colour(workspace.settings.value(QStringLiteral("secondaryColor"),
                                                             QStringLiteral("#FFFFFF")))),
      _workspace(std::move(workspace)), _session(session), _canvas(canvas), _tool_page(tool_page),
      _brush_studio(brush_studio)
{
    QMainWindow& window = _workspace.window;
    _adjustments = window.findChild<ColourAdjustmentsPanel*>();
    _wheel = window.findChild<FloatingColorPanel*>();
    _mixer = window.findChild<ColorMixerPanel*>();

    // A child of the window, as the window's other timers are.
    _color_history_timer = new QTimer(&window);
    _color_history_timer->setSingleShot(true);
    _color_history_timer->setInterval(HISTORY_DELAY_MS);
    connect_guarded(_color_history_timer, &QTimer::timeout, this, &ColourSelection::_commit_color_history);

    // Every change of the drawing colour, whatever its source, shows here.
    connect_guarded(&canvas, &RasterCanvas::color_changed, this, &ColourSelection::_set_color_display);
    // A colour waiting for the history belongs to the project it was picked in.
    session.on_replaced(this, [this] {
        _color_history_timer->stop();
        _pending_history_color = QColor();
    });

    if (_wheel) {
        using F = FloatingColorPanel;
        connect_guarded(_wheel.data(), &F::secondary_changed, this, &ColourSelection::_set_secondary_color);
        connect_guarded(_wheel.data(), &F::swap_requested, this, &ColourSelection::_swap_colours);
        connect_guarded(_wheel.data(), &F::project_palette_changed, this, &ColourSelection::_project_palette_changed);
    }

    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("choose_color"), [this] { _choose_color(); });
    commands.add(QStringLiteral("choose_secondary_color"), [this] { _choose_secondary_color(); });
    commands.add(QStringLiteral("swap_colours"), [this] { _swap_colours(); });
    commands.add(QStringLiteral("default_colours"), [this] { _default_colours(); });
}

// The mixer gets its colours through _set_color_display, since _sync_project_palette stops early
// without a wheel. The first step also arms the history timer, so the current colour can enter the
// history after a refresh as well.
void ColourSelection::sync()
{
    _set_color_display(_canvas.color());
    _sync_project_palette();
}

void ColourSelection::_choose_color()
{
    // Taken before the dialog runs, because the previews overwrite the canvas colour and a cancel
    // has to put this one back.
    const QColor start = _canvas.color();
    // Every colour tried is the drawing colour at once.
    const StudioChoice choice = studio_prompt(&_workspace.window, start, [this](const QColor& color) {
        _canvas.set_color(color);
    });
    if (choice.accepted) {
        _canvas.set_color(choice.color);
        return;
    }
    // Reached on a cancel and on the Eyedropper button alike. The old colour is restored before
    // the eyedropper starts, so a tried colour does not linger as the drawing colour.
    _canvas.set_color(start);
    if (choice.eyedropper)
        _workspace.commands.run(QStringLiteral("select_family_eyedropper"));
}

void ColourSelection::_set_color_display(const QColor& color)
{
    if (!color.isValid())
        return;
    _tool_page.set_color(color);
    _show_pair(color);
    _brush_studio.set_preview_color(color);
    // Restarting postpones: a colour enters the history once it has stayed for the delay.
    _pending_history_color = color;
    _color_history_timer->start();
}

// Builds the list newest first: the pending colour leads, and its earlier entry is left out. With
// #FF2F7FD3 pending, a history of #FF000000, #FF2F7FD3 becomes #FF2F7FD3, #FF000000. The pending
// colour is kept afterwards; committing it again gives the same list.
void ColourSelection::_commit_color_history()
{
    if (!_pending_history_color.isValid())
        return;
    const QString text = argb_text(_pending_history_color);
    RasterProject& project = _session.project();
    QStringList history{text};
    for (const QString& entry : project.scene().color_history)
        if (entry.compare(text, Qt::CaseInsensitive) != 0)
            history.append(entry);
    history = history.mid(0, MAX_HISTORY);
    // A colour already in front, in the same spelling, yields an equal list, and the project is
    // left alone.
    if (history != project.scene().color_history)
        project.set_color_history(history);
    if (_wheel)
        _wheel->set_history(history);
}

// Normalises what the wheel sends: unreadable entries drop out, the rest keep their order and
// become #AARRGGBB text. For example red, #ff0000 and #FFFF0000 collapse into one #FFFF0000.
void ColourSelection::_project_palette_changed(const QStringList& colors)
{
    QStringList palette;
    for (const QString& entry : colors) {
        const QColor colour = QColor::fromString(entry);
        if (!colour.isValid())
            continue;
        const QString text = argb_text(colour);
        if (!palette.contains(text))
            palette.append(text);
    }
    RasterProject& project = _session.project();
    if (palette == project.scene().project_palette)
        return;
    // The scene's settings are copied, changed in one field and put back whole, so the other
    // fields keep their values.
    SceneSettings settings = project.scene().settings();
    settings.project_palette = palette.mid(0, MAX_PALETTE);
    project.replace_settings(settings);
    project.set_modified(true);
}

void ColourSelection::_sync_project_palette()
{
    if (!_wheel)
        return;
    const SceneModel& scene = _session.project().scene();
    _wheel->set_history(scene.color_history);
    _wheel->set_project_palette(scene.project_palette);
    _wheel->set_colors(_canvas.color(), secondary_color);
    if (_mixer)
        _mixer->set_colors(_canvas.color(), secondary_color);
}

void ColourSelection::_store_secondary(const QColor& color, const QString& text)
{
    secondary_color = color;
    _workspace.settings.setValue(QStringLiteral("secondaryColor"), text);
}

void ColourSelection::_show_pair(const QColor& primary)
{
    if (_adjustments)
        _adjustments->set_swatches(primary, secondary_color);
    if (_wheel)
        _wheel->set_colors(primary, secondary_color);
    if (_mixer)
        _mixer->set_colors(primary, secondary_color);
}

void ColourSelection::_set_secondary_color(const QColor& color)
{
    if (!color.isValid())
        return;
    _store_secondary(color, color.name(QColor::HexArgb));
    _show_pair(_canvas.color());
}

void ColourSelection::_choose_secondary_color()
{
    const QColor chosen = secondary_prompt(&_workspace.window, secondary_color);
    if (chosen.isValid())
        _set_secondary_color(chosen);
}

void ColourSelection::_swap_colours()
{
    const QColor primary = _canvas.color();
    _canvas.set_color(secondary_color);
    _store_secondary(primary, primary.name(QColor::HexArgb));
    // A notice sent by set_color above would have shown the new primary beside the old secondary,
    // so the pair is shown again now that both are in place.
    _show_pair(_canvas.color());
}

void ColourSelection::_default_colours()
{
    _canvas.set_color(DEFAULT_PRIMARY);
    _store_secondary(DEFAULT_SECONDARY, QStringLiteral("#FFFFFFFF"));
    _show_pair(_canvas.color());
}

} // namespace morvane
