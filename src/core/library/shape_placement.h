#pragma once

// Where a library shape lands when it is applied: its logical size (the size it was saved at,
// which a stored image fitted into 4096 pixels is drawn back up to) and its position on a canvas
// of any size, by the relative centre of the canvas it came from.

#include <QRect>
#include <QSize>

#include "core/util/json.h"

namespace morvane {

// No side of a placed shape or of its source canvas is taken beyond this, whatever an imported
// bundle says: the shape is drawn scaled and clipped, never allocated at that size, but the
// arithmetic stays well inside an int.
inline constexpr int MAX_PLACED_SIDE = 65536;
// Source corners beyond this many pixels either way are taken at the bound.
inline constexpr int MAX_SOURCE_OFFSET = 1 << 24;

// The shape's rectangle on a `canvas`-sized frame for the item's metadata and its image's size.
QRect place_library_shape(const Json& item, QSize image_size, QSize canvas);

} // namespace morvane
