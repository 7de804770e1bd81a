#pragma once

// Rendering a frame range into an ffmpeg child as raw RGBA: one frame at a time, each converted
// and handed to the child's writer while the next one renders (at most two frames held), with
// Cancel live throughout and a child that never outlives the call.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

namespace morvane {

// Makes `out` exactly width x height x 4 bytes (its rows adjacent, from constBits()): `image`
// (drawn smoothly stretched over the target first when its size differs) as straight-alpha
// R, G, B, A rows from the top. False, with the message, when the image gives another byte count.
bool rgba_bytes(const QImage& image, int width, int height, QImage& out, QString* failure = nullptr);

// The bytes of a frame made by rgba_bytes.
inline QByteArrayView rgba_view(const QImage& frame)
{
    return {reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes()};
}

inline constexpr const char* EXPORT_CANCELLED = "Export cancelled";

// What the streaming loop asks of its caller; each may be empty.
struct FrameStreamHooks {
    // The frame to send; a null image fails the export. May throw.
    std::function<QImage(int frame)> render;
    // Whether the user asked to stop.
    std::function<bool()> cancelled;
    std::function<void(int frame)> progress;
    // One short turn of the event loop.
    std::function<void()> event_pass;
};

// The waits of the endings, in milliseconds; tests shorten them.
struct StreamTimeouts {
    // After Cancel: terminate, wait, then kill and wait.
    int cancel_wait_ms = 30000;
    int cancel_kill_wait_ms = 10000;
    // After a failure: wait, terminate and wait, kill and wait.
    int failure_wait_ms = 3000;
    int failure_terminate_wait_ms = 5000;
    int failure_kill_wait_ms = 5000;
    // Between the event passes of every wait.
    int slice_ms = 20;
};

struct FrameStreamRequest {
    QStringList command; // program first
    int first_frame = 0;
    int last_frame = 0;
    int width = 1;
    int height = 1;
};

struct StreamOutcome {
    bool ok = false;
    // The failure, or what ffmpeg wrote to its error output on success.
    QString detail;
    bool cancelled() const { return !ok && detail == QLatin1String(EXPORT_CANCELLED); }
};

// Starts the command, feeds it every frame of the range, closes its input and waits for it. The
// event pass runs after each even frame number and between the short waits on the child, where
// Cancel is noticed too; the wait for the end is never unbounded while Cancel can end it.
StreamOutcome stream_frames_to_ffmpeg(const FrameStreamRequest& request, const FrameStreamHooks& hooks,
                                      const StreamTimeouts& timeouts = {});

} // namespace morvane
