// Prints what the Tool page shows for every size slider position and for a sweep of colours, so
// that check_panel_values.py can compare it with its own computation:
//   size <position> <label>
//   colour <#rrggbb> <button text colour> <swatch border colour>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTextStream>

#include <cstdio>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/tool_handling.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

int main(int argc, char** argv)
{
    testing::isolate_environment();
    QApplication app(argc, argv);
    // Declared before the window, so it is destroyed after it: the window deletes its child
    // canvas, which was given session.project(), while the session still exists.
    ProjectSession session(std::make_unique<RasterProject>(64, 64));
    QMainWindow window;
    ApplicationSettings settings;
    CommandRegistry commands;
    auto* rail = new LeftTools(&window);
    auto* panel = new PropertiesPanel(&window);
    auto* canvas = new RasterCanvas(session.project(), &window);
    // The callback drops its text, so nothing sent through it can end up among the printed lines
    // on stdout.
    const Workspace workspace{window, settings, commands, [](const QString&) { }};
    new ToolPanelRequests(workspace, session, *rail, *panel, *canvas);
    auto* history = new HistoryController(workspace, session, *canvas);
    auto* studio = new FloatingBrushPanel(&window);
    auto* colours = new ColourSelection(workspace, session, *canvas, *panel, *studio);
    new ToolHandling(workspace, session, *rail, *panel, *canvas, *studio, *history, *colours);

    QTextStream out(stdout);
    for (int position = 0; position <= 1000; ++position) {
        // From a neighbour, so that every position is a change the slider reports.
        panel->size_slider->setValue(position == 0 ? 1 : position - 1);
        // QSlider reports a change only when the value differs, so position 0 is reached by way of
        // 1, and 500 from 499.
        panel->size_slider->setValue(position);
        out << "size " << position << ' ' << panel->size_label->text() << '\n';
    }
    // Steps of 17, 15 and 51 all end exactly on 255, giving 16 x 18 x 6 = 1728 colours.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 51) {
                const QColor colour(r, g, b);
                panel->set_color(colour);
                const QString style = panel->color_button->styleSheet();
                // Takes the seven characters of "#rrggbb" after the first "color:", so
                // "background:#7f7f7f;color:#FFFFFF;" gives "#FFFFFF". A style starting with
                // "background-color:" would match too early and give the background instead.
                const QString text = style.mid(style.indexOf(QStringLiteral("color:")) + 6, 7);
                const QString swatch = SwatchButton::style_for(colour);
                // The border is the part after "solid ": "border:2px solid #101010;" gives
                // "#101010".
                const QString border = swatch.mid(swatch.indexOf(QStringLiteral("solid ")) + 6, 7);
                out << "colour " << colour.name() << ' ' << text << ' ' << border << '\n';
            }
    // The greys on either side of both thresholds.
    for (int level = 110; level <= 135; ++level) {
        // For a grey the lightness is the level itself, and 110 to 135 spans the border's change
        // between 117 and 118 and the text's between 127 and 128. The cube above has no greys but
        // black and white, since 17 and 15 first meet again at 255.
        const QColor colour(level, level, level);
        panel->set_color(colour);
        const QString style = panel->color_button->styleSheet();
        const QString swatch = SwatchButton::style_for(colour);
        out << "colour " << colour.name() << ' ' << style.mid(style.indexOf(QStringLiteral("color:")) + 6, 7) << ' '
            << swatch.mid(swatch.indexOf(QStringLiteral("solid ")) + 6, 7) << '\n';
    }
    return 0;
}
