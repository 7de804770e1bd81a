// Writes the project the camera-key check opens: make_camera_project PATH
// 480 x 270 at 4 fps, frames and playback range 0..12; the one layer holds one key at 0, an
// 80 x 80 red square in the middle on transparency, over the white background.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/archive/project_archive.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    using namespace morvane;
    RasterProject project(480, 270, 4);
    project.set_frame_range(0, 12);
    project.set_playback_range(0, 12);
    const QString layer = project.scene().layers().front().id;
    QImage drawing = empty_image(480, 270);
    {
        QPainter painter(&drawing);
        painter.fillRect(QRect(200, 95, 80, 80), Qt::red);
    }
    project.set_frame_encoded(0, layer, png_bytes(drawing));
    project.set_current_frame(0);
    save_project(project, QString::fromLocal8Bit(argv[1]));
    return 0;
}
