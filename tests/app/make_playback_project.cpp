// Writes the project the playback check opens: make_playback_project PATH
// 480 x 270 at 2 fps, frames 0..3, playback range 1..2; the one layer has a red key at 1 and a
// blue key at 2, and the project is saved showing frame 0, outside the playback range.
#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include "core/archive/project_archive.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    using namespace morvane;
    RasterProject project(480, 270, 2);
    project.set_frame_range(0, 3);
    project.set_playback_range(1, 2);
    const QString layer = project.scene().layers().front().id;
    project.set_layer_keys(layer, {1, 2});
    for (const auto& [frame, colour] : {std::pair{1, QColor(Qt::red)}, std::pair{2, QColor(Qt::blue)}}) {
        QImage drawing = empty_image(480, 270);
        drawing.fill(colour);
        project.set_frame_encoded(frame, layer, png_bytes(drawing));
    }
    project.set_current_frame(0);
    save_project(project, QString::fromLocal8Bit(argv[1]));
    return 0;
}
