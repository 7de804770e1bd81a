// Runs the tool handling over the program's settings store through two starts: the first
// restores a few odd stored values, then every option group changes and a grain and a stamp are
// imported; the second restores all of that and changes the options once more. Each picture
// given is then imported as the grain in turn and the program's normalised copy kept as
//   <output folder>/<picture's base name>.png
// Keeps the settings file Qt wrote as <output folder>/Morvane2D.conf and prints its path, for
// check_creative_cycle.py to read with configparser.
//   run_creative_cycle OUTPUT_FOLDER PICTURE...

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTextStream>

#include "core/common/settings.h"
#include "support/test_environment.h"
#include "tool_fixture.h"

using namespace morvane;

namespace {

void change_every_option(testing::ToolFixture& f, int step)
{
    PropertiesPanel& p = *f.panel;
    FloatingBrushPanel& s = *f.studio;
    p.pressure_curve->setValue(1.25 + 0.1 * step);
    p.minimum_pressure_size->setValue(10 + step);
    p.taper_length->setValue(60 + step);
    p.brush_opacity->setValue(70 + step);
    p.brush_flow->setValue(80 + step);
    p.colordrop_threshold->setValue(30 + step);
    p.rulers_enabled_check->setChecked(step % 2 == 0);
    s.recolor_check->setChecked(step % 2 == 0);
    s.size_jitter_slider->setValue(20 + step);
}

} // namespace

int main(int argc, char** argv)
{
    testing::isolate_environment();
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QStringList pictures;
    for (int i = 2; i < argc; ++i)
        pictures << QString::fromLocal8Bit(argv[i]);
    const auto answer = [](testing::ToolFixture& f, const QString& path) {
        f.tools->prompts.open_image = [path](QWidget*, const QString&, const QString&) { return path; };
        f.tools->prompts.warn = [](QWidget*, const QString& title, const QString& text) {
            QTextStream(stderr) << title << ": " << text << '\n';
        };
    };
    {
        testing::ToolFixture first({{QStringLiteral("creative/taperLength"), 10},
                                    {QStringLiteral("creative/guideMode"), 7},
                                    {QStringLiteral("creative/textureOverride"), QStringLiteral("charcoal")}});
        change_every_option(first, 1);
        if (!pictures.isEmpty()) {
            answer(first, pictures.first());
            first.commands.run(QStringLiteral("import_custom_texture"));
            first.commands.run(QStringLiteral("import_custom_stamp"));
        }
        // Every other key once, from the side that writes it.
        Q_EMIT first.panel->pressure_dynamics_requested(false, true, 3, 4);
        Q_EMIT first.panel->stroke_taper_requested(true, false, 90, 120);
        Q_EMIT first.panel->guide_requested(true, 3, false);
        Q_EMIT first.panel->colordrop_options_requested(25, 2, false, QStringLiteral("current"), 3, 1);
        first.studio->tilt_check->setChecked(false);
        first.studio->texture_rotation_slider->setValue(45);
        first.studio->follow_check->setChecked(false);
        first.settings.sync();
    }
    {
        testing::ToolFixture second({}, true);
        change_every_option(second, 2);
        for (const QString& picture : pictures) {
            answer(second, picture);
            second.commands.run(QStringLiteral("import_custom_texture"));
            const QString copy = second.canvas->brush().custom_texture_path;
            const QString kept = output.filePath(QFileInfo(picture).completeBaseName() + QStringLiteral(".png"));
            QFile::remove(kept);
            if (!QFile::copy(copy, kept))
                QTextStream(stderr) << "no grain copy for " << picture << '\n';
        }
        second.settings.sync();
    }
    // The sandbox goes with the process: the file is kept beside the grains.
    const QString kept = output.filePath(QStringLiteral("Morvane2D.conf"));
    QFile::remove(kept);
    if (!QFile::copy(application_settings_file(), kept))
        return 1;
    QTextStream(stdout) << kept << '\n';
    return 0;
}
