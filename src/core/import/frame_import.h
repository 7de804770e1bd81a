#pragma once

// Image sequences and movies brought in as drawing keys of one raster layer, one key per frame
// from the current frame on, each fitted into the project and centred on transparency. ffmpeg
// hands finished PNG files on a pipe where it can; otherwise the pictures are decoded here, on a
// few workers. Only the calling (GUI) thread touches the project.

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morvane {

class RasterProject;

// What an import shows while it runs; the defaults show nothing and never cancel.
class ImportFeedback {
public:
    virtual ~ImportFeedback() = default;
    // A progress of 0..maximum, a busy indicator when maximum is 0, replacing one that is open.
    virtual void open(const QString& label, int maximum) { (void)label, (void)maximum; }
    virtual void close() { }
    virtual void set_value(int value) { (void)value; }
    virtual void set_label(const QString& label) { (void)label; }
    virtual bool cancelled() { return false; }
    // One short turn of the event loop.
    virtual void event_pass() { }
};

struct FrameImportSettings {
    // The ffmpeg to use; empty: the image fallback alone, and no movie import.
    QString ffmpeg;
    // Workers of the fallbacks.
    int workers = 1;
    // Movies: decode with "-hwaccel auto".
    bool gpu_decode = false;
    // After Cancel the child gets this long to end, after a failure this long once killed.
    int cancel_wait_ms = 30000;
    int kill_wait_ms = 10000;
    // Folder of the sound extracted from a movie; empty: no sound is extracted.
    QString sound_folder;
};

struct FrameImportResult {
    int count = 0;
    bool cancelled = false;
    // A movie import that stopped on a failure: ffmpeg's words or the system's.
    QString failure;
    // A movie import's sound, extracted to a WAV file, for the caller to link; empty when the movie
    // has none or a WAV file is linked already.
    QString sound;
};

// The PNG bytes of one picture file fitted into width x height, or empty when it cannot be read.
// A PNG of exactly that size is given as it is. Safe on any thread.
QByteArray prepare_image_png(const QString& path, int width, int height);
// One raw straight-alpha RGBA frame of width x height as PNG, or empty for another byte count.
QByteArray rgba_frame_to_png(const QByteArray& data, int width, int height);

// Lets Qt's image reader take pictures up to 1 GiB of pixels, so that large but legal pictures
// import; anything larger is refused by the reader. Once, at start-up.
void raise_image_allocation_limit();

struct PngStreamOutcome {
    int count = 0;
    bool cancelled = false;
    // ffmpeg's error output, or the failure's text.
    QString detail;
    bool failed = false;
};

// Runs `command` and hands store(i, bytes) each PNG file it writes to its output, at most `limit`
// (0: no limit), behind a progress titled `title`. A child that fails with nothing stored, and a
// child that cannot be started, is `failed`.
PngStreamOutcome store_ffmpeg_png_stream(const QStringList& command, int limit, const QString& title, bool determinate,
                                         ImportFeedback& feedback, const FrameImportSettings& settings,
                                         const std::function<void(int index, const QByteArray& png)>& store);

// The files, in natural order and cut to the frames left before the upper frame bound, from the
// current frame on. One file format and concat-safe names take ffmpeg's fast path; when it gives
// fewer pictures than files without a cancel, every file goes through the fallback instead, at its
// own frame. A file that cannot be read leaves its frame as it was.
FrameImportResult import_image_files(RasterProject& project, const QStringList& files,
                                     const FrameImportSettings& settings, ImportFeedback& feedback);

// The movie's frames at the project's rate, from the current frame on. The frames stored before a
// failure stay and the import is finished with them. Without a WAV link, the movie's sound is
// extracted to a WAV file in settings.sound_folder and named in the result; the link is the
// caller's, through the playback controller, which also reloads the player.
FrameImportResult import_movie_file(RasterProject& project, const QString& movie, const FrameImportSettings& settings,
                                    ImportFeedback& feedback);

// The command lines, program first, for the tests.
QStringList image_sequence_command(const QString& ffmpeg, const QString& list_file, int count, int width, int height);
QStringList movie_command(const QString& ffmpeg, const QString& movie, const QString& filter_graph, int limit,
                          bool gpu_decode, bool raw);
QString movie_filter_graph(int fps, int width, int height);

} // namespace morvane
