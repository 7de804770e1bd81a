#pragma once

#include <QImage>

namespace morvane::bench {

// A 1920 x 1080 drawing of antialiased strokes and rings on transparency, as an animator's
// line-and-colour frame looks; deterministic.
QImage sample_drawing(int width = 1920, int height = 1080);

} // namespace morvane::bench
