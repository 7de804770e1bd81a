/*
 * Brings image files or a movie into a raster project as PNG frames, one per project frame from
 * the current frame on. Each import first asks ffmpeg for finished PNGs over a pipe; if that does
 * not serve, image files are decoded one by one on worker threads, and movies are read again as
 * raw pixels that the workers encode. Workers only produce bytes: storing frames and reporting
 * progress stay on the calling thread. Both imports end in finish_import once a frame was stored,
 * and a cancelled import keeps what it stored.
 */
#include "core/import/frame_import.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

#include "core/export/in_order_jobs.h"
#include "core/export/png_export.h"
#include "core/import/import_lists.h"
#include "core/import/movie_sound.h"
#include "core/import/png_stream.h"
#include "core/media/movie_checks.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"

namespace morvane {

namespace {

const QString SEQUENCE_TITLE = QStringLiteral("Importing raster frames...");
const QString MOVIE_TITLE = QStringLiteral("Importing movie frames...");

// Linux keeps 15 bytes of a thread's name.
void name_worker_thread([[maybe_unused]] const char* name)
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), name);
#endif
}

// Closes the feedback's progress however the import ends.
class OpenProgress {
public:
    OpenProgress(ImportFeedback& feedback, const QString& label, int maximum) : _feedback(feedback)
    {
        _feedback.open(label, maximum);
    }
    ~OpenProgress() { _feedback.close(); }
    // A copy would close the same progress a second time.
    OpenProgress(const OpenProgress&) = delete;
    OpenProgress& operator=(const OpenProgress&) = delete;

private:
    ImportFeedback& _feedback;
};

// Looks at both the nonempty set and the encoded store, where a key counts only if its bytes hold
// a picture. It has to be asked before the import stores anything, since the new frames would make
// the project look used.
bool project_is_blank(const RasterProject& project)
{
    if (!project.nonempty().empty())
        return false;
    const LazyFrameStore& encoded = project.encoded();
    const std::vector<FrameKey> keys = encoded.keys();
    return std::none_of(keys.begin(), keys.end(), [&](const FrameKey& key) { return encoded.has_nonempty_bytes(key); });
}

// The active layer when it can take drawings, else a new raster layer on top; empty when none can
// be added.
QString import_layer(RasterProject& project)
{
    const Layer& active = project.scene().active_layer();
    if (active.is_raster() && !project.scene().effective_layer_locked(active))
        return active.id;
    if (!project.add_layer(QStringLiteral("raster")))
        return {};
    return project.scene().active_layer_id();
}

// How many frames fit from start to HIGHEST_FRAME, both included: 1 when start is the highest
// frame itself, 0 beyond it.
int frame_cap(int start) { return start > HIGHEST_FRAME ? 0 : HIGHEST_FRAME - start + 1; }

// The end of every import that stored frames: one notice for the batch, the current frame back at
// the start, a blank project's range ending exactly at the imported material.
void finish_import(RasterProject& project, const QString& layer, int start, int last, bool blank)
{
    project.finalize_frame_batch(layer);
    project.set_current_frame(start);
    const SceneModel& scene = project.scene();
    // With frames 5 to 14 imported and a range ending at 100, a blank project now ends at 14,
    // while one with drawings keeps 100. A range that ended at 8 grows to 14 in either case.
    const int end = blank ? last : std::max(scene.frame_end(), last);
    if (end != scene.frame_end())
        project.set_frame_range(scene.frame_start(), end);
    project.evict_around(start);
}

// Asked between the short waits on ffmpeg: the event pass keeps the window and Cancel alive.
std::function<bool()> live_wait(ImportFeedback& feedback)
{
    // The event pass comes first, so that a click on Cancel handled in it is seen by the very next
    // line. The closure holds a reference, so feedback must outlive it.
    return [&feedback] {
        feedback.event_pass();
        return !feedback.cancelled();
    };
}

// Ends the child after its output: killed after a cancel, else waited for while Cancel stays live
// (a cancel meanwhile stops it); its error output becomes the detail. False when it would not end.
bool end_child(PipedChild& child, PngStreamOutcome& outcome, const FrameImportSettings& settings,
               const std::function<bool()>& keep_waiting)
{
    bool ended = false;
    if (!outcome.cancelled) {
        ended = child.wait(keep_waiting, -1);
        outcome.cancelled = !ended;
    }
    // Not an else branch: a cancel noticed during the wait above sets the flag and must stop the
    // child here as well.
    if (outcome.cancelled)
        ended = child.stop(settings.cancel_wait_ms, settings.kill_wait_ms);
    outcome.detail = ended ? child.error_text() : QStringLiteral("FFmpeg did not end after it was stopped");
    return ended;
}

// Decodes each file on its own, so an unreadable one costs only its own frame. Returns the number
// of frames stored and moves last_frame to the highest one; last_frame is left alone when nothing
// was stored.
int sequence_fallback(RasterProject& project, const QString& layer, const QStringList& files, int start,
                      const FrameImportSettings& settings, ImportFeedback& feedback, int* last_frame)
{
    const int width = project.scene().width;
    const int height = project.scene().height;
    const OpenProgress progress(feedback, SEQUENCE_TITLE, int(files.size()));
    InOrderJobs<QByteArray> jobs(std::max(1, settings.workers));
    // Two files per worker keep the workers busy while finished pictures are stored, and limit how
    // many encoded pictures wait in memory: 4 workers give batches of 8, a single worker gives 2.
    const int batch = std::max(2, 2 * jobs.workers());
    int count = 0;
    for (int first = 0; first < files.size(); first += batch) {
        if (feedback.cancelled())
            break;
        const int end = std::min<int>(int(files.size()), first + batch);
        // The job takes copies of the path and the size, because it runs on another thread and
        // must not touch the project.
        for (int i = first; i < end; ++i)
            jobs.submit(i, [path = files[i], width, height] {
                name_worker_thread("MorvaneImgImp");
                return prepare_image_png(path, width, height);
            });
        bool stopped = false;
        while (!jobs.empty()) {
            if (feedback.cancelled()) {
                jobs.withdraw();
                stopped = true;
                break;
            }
            auto [position, png] = jobs.take_oldest();
            // The frame number follows the file's position, not the count. From frame 10, three
            // files with the second unreadable fill frames 10 and 12, leaving count 2 and last
            // frame 12.
            if (png && !png->isEmpty()) {
                project.set_frame_encoded(start + position, layer, *png, true);
                ++count;
                *last_frame = start + position;
            }
            // Progress counts files dealt with, including those that gave no picture.
            feedback.set_value(position + 1);
            if (position % 4 == 0)
                feedback.event_pass();
        }
        if (stopped)
            break;
    }
    return count;
}

} // namespace

void raise_image_allocation_limit() { QImageReader::setAllocationLimit(1024); }

// Gives PNG bytes of exactly the target size, or an empty array when the file cannot be opened or
// decoded. Sizes below 1 are raised to 1. Other sizes are scaled to fit with their proportions
// kept, then centred on a transparent canvas.
QByteArray prepare_image_png(const QString& path, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    const QSize target(width, height);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A PNG that already has the project's size is passed on byte for byte, without a decode and a
    // new encode. The size comes from the reader before any pixels are decoded.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0
        && reader.size() == target) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        // The suffix alone proves nothing: a JPEG named .png fails this test and goes through the
        // normal decode below.
        if (bytes.startsWith(QByteArrayView(PNG_SIGNATURE, 8)))
            return bytes;
        if (bytes.isEmpty())
            return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Premultiplied pixels keep the colour of fully transparent areas from bleeding into edges
    // when the picture is smoothly scaled.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != target) {
        // A 4000x3000 picture in a 1920x1080 project becomes 1440x1080 and is later drawn at x =
        // (1920 - 1440) / 2 = 240, y = 0.
        const QSize fitted = image.size().scaled(target, Qt::KeepAspectRatio);
        if (fitted != image.size())
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.size() == target)
        return qimage_to_png(image);
    QImage canvas(target, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPoint((width - image.width()) / 2, (height - image.height()) / 2), image);
    }
    return qimage_to_png(canvas);
}

QByteArray rgba_frame_to_png(const QByteArray& data, int width, int height)
{
    // The product is computed in qsizetype so that large sizes do not overflow int. A 1920x1080
    // frame must hold exactly 8294400 bytes, since the image below reads that many without
    // checking.
    if (width <= 0 || height <= 0 || data.size() != qsizetype(width) * height * 4)
        return {};
    // The image borrows the bytes of data instead of copying them, which holds because encoding
    // finishes before this function returns.
    const QImage frame(reinterpret_cast<const uchar*>(data.constData()), width, height, width * 4,
                       QImage::Format_RGBA8888);
    return qimage_to_png(frame);
}

// Runs one ffmpeg command and hands each PNG it prints to store, on the calling thread and with an
// index from 0. It stops at the limit, at the end of the output or on a cancel, then ends the
// child. A limit of 0 or less means no limit. The outcome counts the pictures handed over,
// whatever ended the run.
PngStreamOutcome store_ffmpeg_png_stream(const QStringList& command, int limit, const QString& title, bool determinate,
                                         ImportFeedback& feedback, const FrameImportSettings& settings,
                                         const std::function<void(int index, const QByteArray& png)>& store)
{
    limit = std::max(0, limit);
    const OpenProgress progress(feedback, title, determinate ? limit : 0);
    PngStreamOutcome outcome;
    PipedChild child;
    if (!child.start(command, &outcome.detail)) {
        outcome.failed = true;
        return outcome;
    }
    const std::function<bool()> keep_waiting = live_wait(feedback);
    // The source gets the same callback as the later wait, so Cancel also works while ffmpeg is
    // slow to deliver.
    PipeSource source = child.source(keep_waiting);
    try {
        while (limit == 0 || outcome.count < limit) {
            if (feedback.cancelled()) {
                outcome.cancelled = true;
                break;
            }
            const QByteArray packet = read_png_packet(source);
            if (packet.isEmpty())
                break;
            // The count is raised only after store returns, so a picture whose storing throws is
            // not counted.
            store(outcome.count, packet);
            ++outcome.count;
            if (determinate && limit > 0)
                feedback.set_value(std::min(outcome.count, limit));
            // The first picture shows at once, then each eighth: updates come at 1, 8, 16 and so
            // on.
            if (outcome.count == 1 || outcome.count % 8 == 0) {
                feedback.set_label(title + QLatin1Char(' ') + QString::number(outcome.count));
                feedback.event_pass();
            }
        }
        // A cancel may arrive while the last read is waiting and end the loop as an empty packet,
        // so it is asked for once more.
        outcome.cancelled = outcome.cancelled || feedback.cancelled();
        const bool ended = end_child(child, outcome, settings, keep_waiting);
        // One delivered picture is enough for the run not to count as failed, even with a bad exit
        // code; the error text stays in detail. A cancel is no failure as long as the child ended.
        outcome.failed = outcome.count == 0 && (!ended || (child.exit_code() != 0 && !outcome.cancelled));
    } catch (const std::exception& error) {
        // Reading or storing threw. Pictures already handed over stay, so this too is a failure
        // only when there were none.
        outcome.detail = QString::fromUtf8(error.what());
        outcome.failed = outcome.count == 0;
        child.stop(0, settings.kill_wait_ms);
    }
    return outcome;
}

QStringList image_sequence_command(const QString& ffmpeg, const QString& list_file, int count, int width, int height)
{
    // "-safe 0" lets the concat list hold absolute paths, and the whitelist limits input to local
    // files. "-vsync 0" passes pictures through without repeating or dropping any to suit
    // timestamps, which the caller's count of one picture per file depends on. Compression level 1
    // trades size for speed.
    return {ffmpeg,
            QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-i"),
            list_file,
            QStringLiteral("-vf"),
            fit_to_project_filter(width, height),
            QStringLiteral("-vsync"),
            QStringLiteral("0"),
            QStringLiteral("-frames:v"),
            QString::number(count),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-vcodec"),
            QStringLiteral("png"),
            QStringLiteral("-compression_level"),
            QStringLiteral("1"),
            QStringLiteral("pipe:1")};
}

// The fps filter comes first, so pictures it drops are never scaled. It makes one picture per
// project frame: two seconds of a 60 fps movie in a 24 fps project give 48.
QString movie_filter_graph(int fps, int width, int height)
{
    return QStringLiteral("fps=") + QString::number(fps) + QLatin1Char(',') + fit_to_project_filter(width, height);
}

QStringList movie_command(const QString& ffmpeg, const QString& movie, const QString& filter_graph, int limit,
                          bool gpu_decode, bool raw)
{
    QStringList command{ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-nostdin")};
    // An input option, which ffmpeg applies to the next "-i"; it therefore has to stand before the
    // movie.
    if (gpu_decode)
        command << QStringLiteral("-hwaccel") << QStringLiteral("auto");
    command << QStringLiteral("-threads") << QStringLiteral("0") << QStringLiteral("-i") << movie
            << QStringLiteral("-vf") << filter_graph << QStringLiteral("-frames:v") << QString::number(limit);
    // Raw output has no packet borders, so its reader cuts it by size: rgba is four bytes a pixel,
    // the layout rgba_frame_to_png expects.
    if (raw)
        command << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
                << QStringLiteral("rgba") << QStringLiteral("pipe:1");
    else
        command << QStringLiteral("-f") << QStringLiteral("image2pipe") << QStringLiteral("-vcodec")
                << QStringLiteral("png") << QStringLiteral("-compression_level") << QStringLiteral("1")
                << QStringLiteral("pipe:1");
    return command;
}

FrameImportResult import_image_files(RasterProject& project, const QStringList& files,
                                     const FrameImportSettings& settings, ImportFeedback& feedback)
{
    FrameImportResult result;
    const int start = project.scene().current_frame();
    // Sorting comes before the cut, so the files dropped for lack of frames are the last in
    // natural order.
    const QStringList chosen = natural_sorted(files).mid(0, frame_cap(start));
    if (chosen.isEmpty())
        return result;
    // Asked before the layer is chosen and any frame is stored, because finish_import needs the
    // state from before the import.
    const bool blank = project_is_blank(project);
    const QString layer = import_layer(project);
    if (layer.isEmpty())
        return result;
    const int width = project.scene().width;
    const int height = project.scene().height;

    // The fast path: ffmpeg decodes, fits and encodes; its pictures are kept aside until it is
    // clear that each file gave one, since a file it skips would shift every later one.
    if (!settings.ffmpeg.isEmpty() && one_picture_format(chosen)) {
        // The list is a temporary file that goes when this block ends, so it outlives the ffmpeg
        // run that reads it. Without a list the import goes on to the slower path.
        if (const std::unique_ptr<QTemporaryFile> list = write_concat_list(chosen, project.scene().fps())) {
            std::vector<QByteArray> pictures;
            pictures.reserve(chosen.size());
            const PngStreamOutcome stream = store_ffmpeg_png_stream(
                image_sequence_command(settings.ffmpeg, list->fileName(), int(chosen.size()), width, height),
                int(chosen.size()), SEQUENCE_TITLE, true, feedback, settings,
                [&pictures](int, const QByteArray& png) { pictures.push_back(png); });
            // Ten files that gave nine pictures fail this test: the nine are thrown away and the
            // fallback starts again with the first file. After a cancel, the pictures received so
            // far are stored.
            if (stream.cancelled || pictures.size() == std::size_t(chosen.size())) {
                for (std::size_t i = 0; i < pictures.size(); ++i)
                    project.set_frame_encoded(start + int(i), layer, pictures[i], true);
                result.count = int(pictures.size());
                result.cancelled = stream.cancelled;
                if (result.count > 0)
                    finish_import(project, layer, start, start + result.count - 1, blank);
                return result;
            }
        }
    }

    int last = start;
    result.count = sequence_fallback(project, layer, chosen, start, settings, feedback, &last);
    result.cancelled = feedback.cancelled();
    if (result.count > 0)
        finish_import(project, layer, start, last, blank);
    return result;
}

namespace {

// The raw fallback: ffmpeg decodes and fits, the workers encode PNG.
PngStreamOutcome movie_raw_frames(RasterProject& project, const QString& layer, const QStringList& command, int start,
                                  int limit, const FrameImportSettings& settings, ImportFeedback& feedback)
{
    const int width = project.scene().width;
    const int height = project.scene().height;
    // Computed in 64 bits, as the product can exceed int for large projects.
    const qint64 frame_bytes = qint64(width) * height * 4;
    const OpenProgress progress(feedback, MOVIE_TITLE, 0);
    PngStreamOutcome outcome;
    PipedChild child;
    if (!child.start(command, &outcome.detail)) {
        outcome.failed = true;
        return outcome;
    }
    const std::function<bool()> keep_waiting = live_wait(feedback);
    PipeSource source = child.source(keep_waiting);
    try {
        InOrderJobs<QByteArray> jobs(std::max(1, settings.workers));
        // Waits for the oldest job and stores its picture at the frame matching its place in the
        // movie, so frames arrive in order however the workers finish. A frame that could not be
        // encoded is neither stored nor counted.
        const auto take = [&] {
            auto [position, png] = jobs.take_oldest();
            if (png && !png->isEmpty()) {
                project.set_frame_encoded(start + position, layer, *png, true);
                ++outcome.count;
                if (outcome.count % 4 == 0) {
                    feedback.set_label(MOVIE_TITLE + QLatin1Char(' ') + QString::number(outcome.count));
                    feedback.event_pass();
                }
            }
        };
        int read = 0;
        while (read < limit && !feedback.cancelled()) {
            // read_exact gives a whole frame or nothing, and nothing ends the loop. The bytes are
            // then moved into the job, which spares a copy of several megabytes per frame.
            QByteArray frame = read_exact(source, frame_bytes);
            if (frame.isEmpty())
                break;
            jobs.submit(read, [frame = std::move(frame), width, height] {
                name_worker_thread("MorvaneMovImp");
                return rgba_frame_to_png(frame, width, height);
            });
            ++read;
            // Storing one result whenever the queue is full holds back reading from ffmpeg, so raw
            // frames do not pile up in memory.
            if (jobs.full())
                take();
        }
        outcome.cancelled = feedback.cancelled();
        if (outcome.cancelled)
            jobs.withdraw();
        // After a normal end this stores the frames still being encoded; after a cancel, whatever
        // withdraw left in the queue.
        while (!jobs.empty())
            take();
        const bool ended = end_child(child, outcome, settings, keep_waiting);
        // Stricter than the PNG stream: a bad exit code counts as a failure even when frames were
        // stored, unless the user cancelled.
        outcome.failed = !ended || (child.exit_code() != 0 && !outcome.cancelled);
    } catch (const std::exception& error) {
        outcome.detail = QString::fromUtf8(error.what());
        outcome.failed = true;
        child.stop(0, settings.kill_wait_ms);
    }
    return outcome;
}

// Nothing while a WAV file is linked; otherwise the movie's own sound, extracted, or nothing.
QString movie_sound_to_link(const RasterProject& project, const QString& movie, const FrameImportSettings& settings,
                            ImportFeedback& feedback)
{
    const QString linked = project.scene().settings().audio_path.trimmed();
    // A linked path blocks the movie's sound only if it is a supported audio file; any other
    // leftover path does not.
    if (!linked.isEmpty() && is_supported_timeline_audio(linked))
        return {};
    return extract_movie_sound(settings.ffmpeg, movie, settings.sound_folder, live_wait(feedback));
}

} // namespace

FrameImportResult import_movie_file(RasterProject& project, const QString& movie, const FrameImportSettings& settings,
                                    ImportFeedback& feedback)
{
    FrameImportResult result;
    const int start = project.scene().current_frame();
    const int limit = frame_cap(start);
    // Returning on 0 matters beyond saving work: the PNG stream takes a limit of 0 as no limit and
    // would store frames past the highest one.
    if (limit == 0 || settings.ffmpeg.isEmpty())
        return result;
    const int width = project.scene().width;
    const int height = project.scene().height;
    const QString graph = movie_filter_graph(project.scene().fps(), width, height);
    const bool blank = project_is_blank(project);
    const QString layer = import_layer(project);
    if (layer.isEmpty())
        return result;

    PngStreamOutcome outcome = store_ffmpeg_png_stream(
        movie_command(settings.ffmpeg, movie, graph, limit, settings.gpu_decode, false), limit, MOVIE_TITLE, false,
        feedback, settings, [&](int index, const QByteArray& png) {
            project.set_frame_encoded(start + index, layer, png, true);
        });
    // The second pass runs only when the first stored nothing, so it can begin at the same start
    // frame without overwriting imported pictures. Its outcome replaces the first one, error text
    // included.
    if (outcome.count == 0 && !outcome.cancelled)
        outcome = movie_raw_frames(project, layer, movie_command(settings.ffmpeg, movie, graph, limit,
                                                                 settings.gpu_decode, true),
                                   start, limit, settings, feedback);
    result.count = outcome.count;
    result.cancelled = outcome.cancelled;
    // A failure always carries some text, even if ffmpeg printed none. It can stand beside a count
    // above zero when the raw pass broke off midway.
    if (outcome.failed)
        result.failure = outcome.detail.trimmed().isEmpty() ? QStringLiteral("FFmpeg failed") : outcome.detail.trimmed();
    if (result.count > 0) {
        finish_import(project, layer, start, start + result.count - 1, blank);
        // Sound is extracted last and only for an import that ran to its end with frames stored.
        // The path is merely returned in the result; nothing is linked here.
        if (!result.cancelled)
            result.sound = movie_sound_to_link(project, movie, settings, feedback);
    }
    return result;
}

} // namespace morvane
