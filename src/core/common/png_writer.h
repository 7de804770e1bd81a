#pragma once

#include <QByteArray>
#include <QImage>

namespace morvane {

// The band count write_png uses when asked for 0: at most 8, at most the processor count.
int default_png_bands();

// The image as a PNG of 8-bit RGBA with straight alpha, un-premultiplied exactly as Qt's own
// writer does, adaptively filtered per row and deflated at zlib level 6. With `bands` > 1 the rows
// are deflated in that many contiguous bands in parallel, joined into one zlib stream; 1 works
// on the calling thread alone; 0 means default_png_bands(). Empty for a null image, or when
// memory runs out.
QByteArray write_png(const QImage& image, int bands);

} // namespace morvane
