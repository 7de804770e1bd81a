#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/export/frame_loop.h"

namespace morvane {

// Writers of a PNG sequence at most, however many workers the machine allows.
inline constexpr int MAX_PNG_WRITERS = 6;

// "frame_0007.png": the name proposed for the current frame.
QString current_frame_file_name(int frame);
// "frame_000007.png", "frame_-00005.png": the files of a sequence.
QString sequence_frame_file_name(int frame);

// The image as PNG bytes through the project's own writer (the one that stores drawings), its
// rows deflated in `bands` parallel bands (1 on a worker that is one of many). Empty for a null
// image or when memory runs out.
QByteArray qimage_to_png(const QImage& image, int bands = 1);

// Writes the image to `path` as PNG; true when the whole file was written. Through a temporary
// file beside it, so a failed write never leaves half a file in place of an earlier one. Safe on
// a worker thread with an image that no other thread writes.
bool save_png(const QString& path, const QImage& image, int bands = 1);

struct PngSequenceResult {
    enum class Outcome { Written, Cancelled, Failed };
    Outcome outcome = Outcome::Written;
    int failed_frame = 0; // with Failed: the earliest failed frame among those waited for
};

// Writes frames first..last into `folder` as sequence_frame_file_name files. Frames are rendered
// in order on the calling thread and written by min(workers, MAX_PNG_WRITERS) workers, with at most
// twice that many frames queued or running; done(frame) follows each frame in order. Cancel is
// looked at before each frame is rendered, not once the last one is handed over. After a failure
// or a cancel the writes not started yet are withdrawn; the files written stay.
PngSequenceResult write_png_sequence(const QString& folder, int first, int last, int workers, const FrameLoop& loop);

} // namespace morvane
