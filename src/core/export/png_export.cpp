/*
 * Names PNG files, encodes images and saves them singly or as a frame sequence. For a sequence the
 * calling thread renders, workers encode and save through save_png, and the results come back
 * oldest first, so progress and the reported failure follow frame order.
 */
#include "core/export/png_export.h"

#include <algorithm>

#include <QDir>
#include <QSaveFile>

#include "core/common/png_writer.h"
#include "core/export/in_order_jobs.h"
#include "core/util/text.h"

namespace morvane {

QString current_frame_file_name(int frame)
{
    return QStringLiteral("frame_") + zero_padded(frame, 4) + QStringLiteral(".png");
}

QString sequence_frame_file_name(int frame)
{
    return QStringLiteral("frame_") + zero_padded(frame, 6) + QStringLiteral(".png");
}

QByteArray qimage_to_png(const QImage& image, int bands)
{
    if (image.isNull())
        return {};
    return write_png(image, bands);
}

bool save_png(const QString& path, const QImage& image, int bands)
{
    const QByteArray bytes = qimage_to_png(image, bands);
    // Returning before the file is opened leaves an earlier file at `path` untouched.
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

PngSequenceResult write_png_sequence(const QString& folder, int first, int last, int workers, const FrameLoop& loop)
{
    InOrderJobs<bool> writes(std::clamp(workers, 1, MAX_PNG_WRITERS));
    const QDir target(folder);
    PngSequenceResult result;

    // Waits for the oldest write; false when it failed.
    const auto take = [&] {
        const auto [frame, written] = writes.take_oldest();
        // The optional is empty when the work threw and holds false when saving failed; both count
        // as failure.
        if (!written.value_or(false)) {
            result = {PngSequenceResult::Outcome::Failed, frame};
            return false;
        }
        loop.done(frame);
        return true;
    };

    bool stopped = false;
    // The counter is wider than int so that it can step past `last` even when that is the largest
    // int.
    for (long long at = first; at <= last && !stopped; ++at) {
        const int frame = static_cast<int>(at);
        if (loop.cancelled()) {
            result.outcome = PngSequenceResult::Outcome::Cancelled;
            stopped = true;
            break;
        }
        // The rendered image may live on in the project's caches: the worker gets its own pixels.
        QImage copy = loop.render(frame).copy();
        writes.submit(frame, [path = target.filePath(sequence_frame_file_name(frame)), copy = std::move(copy)] {
            return save_png(path, copy);
        });
        // With 2 workers the fourth submit fills the queue, and one write is taken back before the
        // next render.
        if (writes.full())
            stopped = !take();
    }
    while (!stopped && !writes.empty())
        stopped = !take();
    // After a full run the queue is already empty. After a cancel, done() is not called for frames
    // still in flight, though their files may yet be written.
    writes.withdraw();
    return result;
}

} // namespace morvane
