// Sets colours through the workspace as a user would (Build Palette, drawing colours that rest
// long enough to enter the history, a ghost tint, a colour adjustment, the secondary colour and
// the colour hotkeys, one of them cleared), saves the project into the folder given, and prints
// what check_colour_state.py reads back: the archive, the settings file and what was set.

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "core/common/constants.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/colour_adjustment_commands.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

int main(int argc, char** argv)
{
    testing::isolate_environment();
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    MainWindow window;
    RasterProject& project = window.project();
    QTextStream out(stdout);

    // Three flat colours on the active layer, for the palette.
    const QString layer = project.scene().active_layer_id();
    {
        PixelEdit edit = project.begin_edit(layer, project.scene().current_frame());
        QPainter painter(&edit.image());
        const int w = edit.image().width();
        const int h = edit.image().height();
        painter.fillRect(0, 0, w / 2, h, QColor(200, 30, 40));
        painter.fillRect(w / 2, 0, w * 3 / 10, h, QColor(20, 160, 60));
        painter.fillRect(w * 8 / 10, 0, w - w * 8 / 10, h, QColor(30, 40, 210));
        painter.end();
        edit.add_dirty(edit.image().rect());
        edit.close();
    }
    window.commands.run(QStringLiteral("auto_colour_palette"));

    // Thirty colours that each rest, the last with alpha; the history keeps the newest 24.
    auto* colours = window.families.find<ColourSelection>();
    for (int i = 0; i < 30; ++i) {
        const QColor colour(i * 8, 255 - i * 8, 0x5a, i == 29 ? 0x80 : 0xff);
        window.canvas->set_color(colour);
        QMetaObject::invokeMethod(colours->_color_history_timer, "timeout");
        out << "picked " << colour.name(QColor::HexArgb) << '\n';
    }

    Q_EMIT window.properties->onion_requested(2, 2, 40, 40, QStringLiteral("#102030"), QStringLiteral("#A0B0C0"),
                                              QStringLiteral("Tint"), true, true);

    auto* adjustments = window.families.find<ColourAdjustmentCommands>();
    adjustments->_commit_colour_adjustment(
        QStringLiteral("test"), ColorAdjustments::from_fields({{"black_point", 12}, {"white_point", 240}, {"gamma", 1.25},
                                                               {"hue_shift", -30}, {"tint", 0.5}, {"invert", true}}));

    colours->_set_secondary_color(QColor(0x12, 0x34, 0x56, 0x78));

    // One hotkey moved, one cleared.
    adjustments->hotkey_prompt = [](QWidget*, std::vector<ColourHotkeyRow>, std::vector<TakenShortcut>) {
        return std::optional<std::vector<std::pair<QString, QString>>>(
            {{QStringLiteral("auto_enhance"), QStringLiteral("Ctrl+Alt+F")}, {QStringLiteral("invert"), QString()}});
    };
    window.commands.run(QStringLiteral("edit_colour_hotkeys"));

    // File > Save, to the path the project has.
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/colours") + QLatin1String(PROJECT_EXTENSION);
    project.set_path(path);
    if (!window.families.find<ProjectLifecycle>()->save_project())
        return 1;
    // The settings live in this process's private folder, which goes with it.
    window.settings.sync();
    const QString settings = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/settings.conf");
    if (!QFile::copy(window.settings.fileName(), settings))
        return 1;
    out << "archive " << path << '\n';
    out << "settings " << settings << '\n';
    return 0;
}
