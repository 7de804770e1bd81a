/*
 * Turns rendered images into packed RGBA frames, feeds them to an ffmpeg child and sees that child
 * to its end. Each frame is rendered, converted and written in turn, and the result of each write
 * is folded into the shared `cancelled`, `failure` and `broken_pipe`, which choose the ending. A
 * failure outranks a cancel, and a cancel outranks the exit code. Standard exceptions thrown while
 * feeding become a failure too, so they take the same way out.
 */
#include "core/media/frame_stream.h"

#include <exception>

#include <QPainter>

#include "core/media/child_process.h"

namespace morvane {

namespace {

const QString& pipe_rejected_text()
{
    static const QString text = QStringLiteral(
        "FFmpeg closed the video pipe before export completed. The selected codec or output settings were rejected.");
    return text;
}

} // namespace

bool rgba_bytes(const QImage& image, int width, int height, QImage& out, QString* failure)
{
    // Widened before multiplying: 32768 x 32768 x 4 is 4294967296, more than a 32-bit int holds.
    const qint64 expected = qint64(width) * height * 4;
    QImage source = image;
    if (!source.isNull() && source.size() != QSize(width, height)) {
        QImage fitted(width, height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels and the painter blends onto them, so without this
        // see-through parts of the source would show garbage.
        fitted.fill(Qt::transparent);
        QPainter painter(&fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, width, height), source);
        painter.end();
        source = fitted;
    }
    const qint64 produced = source.isNull() ? 0 : qint64(source.width()) * source.height() * 4;
    // A null image counts as 0 bytes. Against a 0 x 0 target both sides are 0, and only the test
    // of width and height refuses it.
    if (produced != expected || width <= 0 || height <= 0) {
        if (failure)
            *failure = QStringLiteral("Rendered frame byte size is %1, expected %2").arg(produced).arg(expected);
        return false;
    }
    // Qt's converter splits a large image across its thread pool, and its rows of 32-bit
    // pixels are adjacent, so the converted image is written to the pipe as it is.
    out = source.convertToFormat(QImage::Format_RGBA8888);
    return true;
}

StreamOutcome stream_frames_to_ffmpeg(const FrameStreamRequest& request, const FrameStreamHooks& hooks,
                                      const StreamTimeouts& timeouts)
{
    const auto event_pass = [&] {
        if (hooks.event_pass)
            hooks.event_pass();
    };
    const auto cancel_pressed = [&] { return hooks.cancelled && hooks.cancelled(); };
    // Between short waits on the child: the window stays alive and Cancel is heard.
    const auto keep_waiting = [&] {
        // Events run first, so a Cancel handled in this pass is seen at once by the check after
        // it.
        event_pass();
        return !cancel_pressed();
    };

    // Declared outside the try block, so that the endings after it can still stop the child and
    // read its error text.
    StreamingProcess child;
    bool cancelled = false;
    QString failure;
    bool broken_pipe = false;
    // False when the feeding ends: cancelled, or failed with the reason.
    const auto went_in = [&](const PipeWrite& written) {
        // Stopped is not ok() either, so it must be tested first; otherwise a cancel would be
        // reported as a failure.
        if (written.kind == PipeWrite::Stopped)
            cancelled = true;
        else if (!written.ok()) {
            broken_pipe = written.kind == PipeWrite::BrokenPipe;
            failure = written.message;
        }
        return written.ok();
    };
    try {
        if (request.command.isEmpty())
            throw std::runtime_error("FFmpeg command is empty");
        QString start_failure;
        if (!child.start(request.command.front(), request.command.mid(1), &start_failure))
            throw std::runtime_error(
                (QStringLiteral("FFmpeg could not be started: ") + start_failure).toStdString());
        // Moved into the child at each write and made anew by rgba_bytes, so the next conversion
        // does not touch pixels still in flight.
        QImage buffer;
        bool fed = true;
        for (int frame = request.first_frame; frame <= request.last_frame && fed; ++frame) {
            if (cancel_pressed()) {
                cancelled = true;
                break;
            }
            const QImage image = hooks.render ? hooks.render(frame) : QImage();
            if (image.isNull())
                throw std::runtime_error(QStringLiteral("Frame %1 could not be rendered").arg(frame).toStdString());
            QString conversion_failure;
            if (!rgba_bytes(image, request.width, request.height, buffer, &conversion_failure))
                throw std::runtime_error(conversion_failure.toStdString());
            // The child takes this frame while the next one renders.
            fed = went_in(child.write_bytes(std::move(buffer), keep_waiting, timeouts.slice_ms));
            if (!fed)
                break;
            // Reported once the frame is handed over, which can be before the child has read it.
            if (hooks.progress)
                hooks.progress(frame);
            if (frame % 2 == 0)
                event_pass();
        }
        if (fed && !cancelled)
            went_in(child.finish_input(keep_waiting, timeouts.slice_ms));
        if (failure.isEmpty()) {
            if (!cancelled && !child.wait_while(keep_waiting, timeouts.slice_ms))
                cancelled = true; // Cancel during the wait for the end
            if (cancelled) {
                // With a wait of 0, frames not yet taken are dropped. The result does not go
                // through went_in, since a broken pipe here must not turn the cancel into a
                // failure.
                child.close_input(0);
                child.terminate();
                if (!child.wait_for_end(timeouts.cancel_wait_ms)) {
                    child.kill();
                    child.wait_for_end(timeouts.cancel_kill_wait_ms);
                }
            }
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        // An empty `failure` means success or cancel below, so an exception without a message
        // needs a text of its own.
        if (failure.isEmpty())
            failure = QStringLiteral("FFmpeg export failed");
    }

    if (!failure.isEmpty()) {
        // With its input closed, the child first gets time to end by itself and write its reason.
        // By default the waits add up to at most 3 + 5 + 5 = 13 s.
        child.close_input(0);
        if (!child.wait_for_end(timeouts.failure_wait_ms)) {
            child.terminate();
            if (!child.wait_for_end(timeouts.failure_terminate_wait_ms)) {
                child.kill();
                child.wait_for_end(timeouts.failure_kill_wait_ms);
            }
        }
        // The child's own words win over `failure`, even when the renderer threw the error.
        const QString captured = child.error_text();
        if (!captured.isEmpty())
            return {false, captured};
        return {false, broken_pipe ? pipe_rejected_text() : failure};
    }
    // StreamOutcome::cancelled() recognises a cancel by comparing this exact text, so nothing may
    // be added to it.
    if (cancelled)
        return {false, QString::fromLatin1(EXPORT_CANCELLED)};
    const QString captured = child.error_text();
    const int code = child.exit_code();
    if (code != 0) {
        if (!captured.isEmpty())
            return {false, captured};
        return {false, QStringLiteral("FFmpeg exited with code %1").arg(code)};
    }
    return {true, captured};
}

} // namespace morvane
