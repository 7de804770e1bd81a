// The exports that need no FFmpeg: the current frame and the frame range as PNG files, the range
// as a Lottie document and as a WebGL page. The writing itself is core/export's.

#include "ui/export/export_controller.h"

#include <algorithm>
#include <optional>

#include <QFileInfo>

#include "canvas/performance_governor.h"
#include "core/export/png_export.h"
#include "core/export/web_export.h"
#include "core/project/raster_project.h"
#include "ui/export/export_progress.h"

namespace morvane {

namespace {

// The braces fill WebScene by position, so the order of its fields matters: width, height, frames
// per second, first frame, last frame.
WebScene web_scene(const SceneModel& scene)
{
    return {scene.width, scene.height, static_cast<double>(scene.fps()), scene.frame_start(), scene.frame_end()};
}

// Four bytes for each pixel, used to choose the number of workers. The cast comes before the
// products, so they are computed in 64 bits, and a side below 1 counts as 1. A 1920 x 1080 scene
// gives 8,294,400.
std::int64_t frame_bytes(const SceneModel& scene)
{
    return static_cast<std::int64_t>(std::max(1, scene.width)) * std::max(1, scene.height) * 4;
}

} // namespace

void ExportController::current_png()
{
    // Preparation comes before the file dialog, so the user is not asked for a name when the
    // export is refused.
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok) {
        prompts.critical(_parent(), prepared.message);
        return;
    }
    // Read once, before the dialog opens, so that the proposed name and the rendered image belong
    // to the same frame.
    const int frame = _project->scene().current_frame();
    const QString chosen = prompts.save_file(_parent(), QStringLiteral("Export Current Frame"),
                                             current_frame_file_name(frame), QStringLiteral("PNG Image (*.png)"));
    if (chosen.isEmpty())
        return;
    // One frame: its rows are deflated in parallel bands.
    if (!save_png(png_file_name(chosen), frame_image(frame), 0))
        prompts.critical(_parent(), QStringLiteral("The PNG frame could not be written."));
}

// Prepares, asks for a folder, then lets write_png_sequence drive the loop through three
// callbacks: render a frame, ask whether to stop, report a frame done. A cancelled folder dialog
// ends it with nothing written.
void ExportController::png_sequence()
{
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok) {
        prompts.critical(_parent(), prepared.message);
        return;
    }
    const QString folder = prompts.choose_folder(_parent(), QStringLiteral("Export PNG Sequence"));
    if (folder.isEmpty())
        return;
    const SceneModel& scene = _project->scene();
    const int first = scene.frame_start();
    const int last = scene.frame_end();
    // Declared outside the block so that it outlives the progress display, which is destroyed at
    // the closing brace, before an error box can open.
    PngSequenceResult result;
    {
        ExportProgress progress(_parent(), QStringLiteral("Exporting PNG sequence..."), first, last);
        FrameLoop loop;
        loop.render = [this](int frame) { return frame_image(frame); };
        // The callbacks hold the progress object by reference, so the loop must not be used after
        // this block.
        loop.cancelled = [&progress] { return progress.cancelled(); };
        loop.done = [&progress](int frame) {
            // The range given to the progress object is first to last, so the frame number serves
            // directly as its value.
            progress.set_value(frame);
            // Handling pending events after each frame lets the window repaint and a cancel
            // request come in before the loop next asks.
            process_ui_events();
        };
        // The worker count takes the size of one frame into account and is capped at
        // MAX_PNG_WRITERS.
        const int workers = std::min(MAX_PNG_WRITERS, _worker_count(frame_bytes(scene)));
        result = write_png_sequence(folder, first, last, workers, loop);
    }
    // Only a failed write opens a box; any other outcome ends without a message.
    if (result.outcome == PngSequenceResult::Outcome::Failed)
        prompts.critical(_parent(), QStringLiteral("Could not write frame %1.").arg(result.failed_frame));
}

// Shared by the Lottie and WebGL exports: renders the whole frame range into embedded frames,
// under the given progress label. An error is shown here, below the failure text, so a caller that
// gets nullopt just returns.
std::optional<EmbeddedFrames> ExportController::_collect_embedded_frames(const QString& label, const QString& failure)
{
    const SceneModel& scene = _project->scene();
    const int first = scene.frame_start();
    const int last = scene.frame_end();
    CollectResult result;
    {
        // Progress counts finished frames here, not frame numbers. For frames 10 to 14 the range
        // is 0 to 5, and frame 10 reports 1 while frame 14 reports 5. A last frame before the
        // first one gives a total no lower than 0.
        ExportProgress progress(_parent(), label, 0, std::max(0, last - first + 1));
        FrameLoop loop;
        loop.render = [this](int frame) { return frame_image(frame); };
        loop.cancelled = [&progress] { return progress.cancelled(); };
        loop.done = [&progress, first](int frame) {
            progress.set_value(frame - first + 1);
            process_ui_events();
        };
        const int workers = std::min(MAX_PNG_WRITERS, _worker_count(frame_bytes(scene)));
        result = collect_embedded_frames(first, last, workers, loop);
    }
    // Runs before the result is examined, so the cleanup happens after a success, a cancel and an
    // error alike.
    _project->cleanup_memory(_project->scene().current_frame(), false);
    if (!result.error.isEmpty())
        prompts.critical(_parent(), failure + QStringLiteral("\n\n") + result.error);
    // A result that is not ok but carries no error text returns quietly, without a box.
    if (!result.ok())
        return std::nullopt;
    // The frames are a member of a local, which a return does not move by itself; without
    // std::move they would be copied.
    return std::move(result.frames);
}

void ExportController::lottie_json()
{
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok) {
        prompts.critical(_parent(), prepared.message);
        return;
    }
    const QString chosen = prompts.save_file(_parent(), QStringLiteral("Export Lottie JSON"),
                                             QStringLiteral("Morvane2D_Lottie.json"), QStringLiteral("Lottie JSON (*.json)"));
    if (chosen.isEmpty())
        return;
    // The final name is worked out once, so the file written and the name in the status message
    // agree.
    const QString path = lottie_file_name(chosen);
    const QString failure = QStringLiteral("Lottie export failed.");
    const std::optional<EmbeddedFrames> frames = _collect_embedded_frames(QStringLiteral("Building Lottie animation..."), failure);
    if (!frames)
        return;
    // The save reports failure through its text: an empty one means success, anything else is
    // shown to the user and no status is sent.
    const QString error = save_lottie(path, web_scene(_project->scene()), *frames);
    if (!error.isEmpty()) {
        prompts.critical(_parent(), failure + QStringLiteral("\n\n") + error);
        return;
    }
    _export_status(QStringLiteral("Lottie JSON exported: ") + QFileInfo(path).fileName());
}

// Takes the same steps as lottie_json(), with the page writer at the end. The file name is asked
// for before the frames are collected, so cancelling that dialog costs no rendering.
void ExportController::webgl_html5()
{
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok) {
        prompts.critical(_parent(), prepared.message);
        return;
    }
    const QString chosen = prompts.save_file(_parent(), QStringLiteral("Export WebGL HTML5"),
                                             QStringLiteral("Morvane2D_WebGL.html"), QStringLiteral("HTML5 Document (*.html)"));
    if (chosen.isEmpty())
        return;
    const QString path = webgl_file_name(chosen);
    const QString failure = QStringLiteral("WebGL HTML5 export failed.");
    const std::optional<EmbeddedFrames> frames =
        _collect_embedded_frames(QStringLiteral("Building WebGL HTML5 animation..."), failure);
    if (!frames)
        return;
    const QString error = save_webgl_page(path, web_scene(_project->scene()), *frames);
    if (!error.isEmpty()) {
        prompts.critical(_parent(), failure + QStringLiteral("\n\n") + error);
        return;
    }
    _export_status(QStringLiteral("WebGL HTML5 exported: ") + QFileInfo(path).fileName());
}

} // namespace morvane
