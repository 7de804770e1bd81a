#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/export/frame_loop.h"

class QIODevice;

namespace morvane {

// The frames of a range as distinct PNG payloads, in order of first appearance, and for each
// frame of the range the index of its payload.
struct EmbeddedFrames {
    std::vector<QByteArray> payloads;
    std::vector<int> frames;
};

// Gathers payloads, storing each distinct one once: by digest first, then byte for byte among
// the payloads of the same digest, so that two different payloads never share an index.
class DistinctFrames {
public:
    using Digest = std::function<QByteArray(const QByteArray&)>;
    // SHA-256 unless told otherwise.
    explicit DistinctFrames(Digest digest = {});

    // Appends the frame and returns its payload index.
    int add(QByteArray png);
    const EmbeddedFrames& frames() const { return _frames; }
    EmbeddedFrames take() { return std::move(_frames); }

private:
    Digest _digest;
    EmbeddedFrames _frames;
    std::unordered_map<QByteArray, std::vector<int>> _by_digest;
};

struct CollectResult {
    EmbeddedFrames frames;
    bool cancelled = false;
    QString error; // a frame that could not be encoded; nothing was collected
    bool ok() const { return !cancelled && error.isEmpty(); }
};

// Renders frames first..last in order on the calling thread, encodes them on `workers` workers
// (at most twice that many in flight) and takes them back in order into a DistinctFrames;
// done(frame) follows each frame. Cancel is looked at before each frame and after each one.
CollectResult collect_embedded_frames(int first, int last, int workers, const FrameLoop& loop);

// What a web export needs of the scene.
struct WebScene {
    int width = 0;
    int height = 0;
    double fps = 24.0;
    int frame_start = 0;
    int frame_end = 0;
};

// Streams the Lottie document (one image layer per frame over the embedded PNG assets) or the
// WebGL page into `out`, each asset's Base64 written as it is made; false when a write failed.
bool write_lottie(QIODevice& out, const WebScene& scene, const EmbeddedFrames& frames);
bool write_webgl_page(QIODevice& out, const WebScene& scene, const EmbeddedFrames& frames);

// Writes through a temporary file that replaces `path` only when complete; empty on success,
// else the failure's text.
QString save_lottie(const QString& path, const WebScene& scene, const EmbeddedFrames& frames);
QString save_webgl_page(const QString& path, const WebScene& scene, const EmbeddedFrames& frames);

// The page the WebGL export fills in: the player and its 2D fallback, with the manifest's
// place marked once by WEBGL_MANIFEST_PLACEHOLDER.
inline constexpr char WEBGL_MANIFEST_PLACEHOLDER[] = "__ANIMATION_MANIFEST__";
QByteArray webgl_page_template();

// The chosen save name with the export's extension: a last extension other than ".json" (any
// case) is replaced, a name without one gains it; ".htm" and ".html" both stay for the page.
QString lottie_file_name(const QString& chosen);
QString webgl_file_name(const QString& chosen);
// ".png" appended unless the name already ends so (any case).
QString png_file_name(const QString& chosen);

} // namespace morvane
