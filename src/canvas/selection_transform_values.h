#pragma once

// The exact transform of the drawing selection that the numeric dialog collects and the canvas
// applies: translation after scaling and rotation, all about the pivot, in layer pixels.

namespace morvane {

struct SelectionTransformValues {
    double translate_x = 0.0;
    double translate_y = 0.0;
    double rotation = 0.0; // degrees, clockwise on screen
    double scale_x = 1.0;  // negative mirrors
    double scale_y = 1.0;
    double pivot_x = 0.0;
    double pivot_y = 0.0;
};

} // namespace morvane
