// Saves one project over and over until killed; every generation changes the layer name and
// all 50 drawings, so a file mixing two generations would show. Drawings are prepared PNG
// bytes (noise, so the archive takes a while to write): most of the time goes to writing.
#include <QBuffer>
#include <QGuiApplication>

#include <cstdio>
#include <random>

#include "core/common/image.h"
#include "core/archive/project_archive.h"
#include "core/project/raster_project.h"

using namespace morvane;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int keys = std::atoi(argv[2]);
    RasterProject project(128, 128, 24);
    project.set_frame_range(project.scene().frame_start(), keys);
    project.set_playback_range(project.scene().playback_start(), keys);
    const QString id = project.scene().layers().front().id;

    // Four variants per frame; pixel (0, 0) tells generation % 4 (red) and the frame (blue).
    std::mt19937 gen(99);
    std::vector<std::vector<QByteArray>> variants(4);
    for (int v = 0; v < 4; ++v) {
        for (int frame = 0; frame < keys; ++frame) {
            QImage image = empty_image(128, 128);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = gen() | 0xff000000u;
            }
            image.setPixel(0, 0, qRgba(v, 0, frame, 255));
            // Stored uncompressed: quick to prepare, slow to archive.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG", 100);
            variants[v].push_back(bytes);
        }
    }
    for (int generation = 1;; ++generation) {
        project.edit_layer(id, [&](Layer& l) { l.name = QStringLiteral("generation %1").arg(generation); });
        for (int frame = 0; frame < keys; ++frame)
            project.set_frame_encoded(frame, id, variants[generation % 4][frame]);
        save_project(project, path);
        std::printf("saved %d\n", generation);
        std::fflush(stdout);
    }
}
