#pragma once

#include <QByteArray>
#include <QImage>

namespace morvane {

enum class StoredPngRead {
    decoded,     // `target` holds the drawing
    refused,     // the bytes are a PNG of this kind that cannot be sound (its data inflates past its rows)
    not_handled, // another kind of PNG, or one this reader cannot vouch for: Qt's reader decides
};

// Reads the kind of PNG the program writes: 8-bit RGBA or RGB, not interlaced, exactly
// `width` x `height`, with no chunks but IHDR, IDAT and IEND, every CRC sound. The image data is
// inflated whole into a buffer kept by the calling thread, never past the rows' size, and its rows
// are unfiltered and premultiplied straight into `target`, which is made (or, when it already has
// this size and the premultiplied format and is not shared, reused) only once the header passed.
// Anything else is left to Qt's reader: its pixels are what this reader would give.
StoredPngRead read_stored_png(const QByteArray& data, int width, int height, QImage& target);

} // namespace morvane
