#pragma once

#include <memory>

#include <QImage>
#include <QPoint>

#include "core/project/raster_project.h"

namespace morvane::bench {

// A 1920 x 1080 drawing of antialiased strokes and rings on transparency, as an animator's
// line-and-colour frame looks; deterministic.
QImage sample_drawing(int width = 1920, int height = 1080);

// A 1920 x 1080 project of `layers` raster layers keyed at frame 0, layer i holding the sample
// drawing shifted by i * `step`; the active layer is the top one.
std::unique_ptr<RasterProject> layered_project(int layers, QPoint step);

} // namespace morvane::bench
