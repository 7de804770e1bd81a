/*
 * Packs rendered frames into a single file, Lottie JSON or a web page, with the images embedded.
 * Collecting renders on the calling thread, encodes on workers and stores each distinct PNG once,
 * plus one payload index per frame. The write functions then stream the payloads as Base64 and
 * refer to them by index. The save functions run them on a temporary file and return an empty text
 * on success, else the reason.
 */
#include "core/export/web_export.h"

#include <algorithm>
#include <string>

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include "core/export/in_order_jobs.h"
#include "core/export/png_export.h"
#include "core/util/json.h"

namespace morvane {

DistinctFrames::DistinctFrames(Digest digest) : _digest(std::move(digest))
{
    if (!_digest)
        _digest = [](const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); };
}

// The digest only narrows the candidates and the byte comparison decides, so a digest collision
// cannot merge two different images. Adding A, B, A gives payloads {A, B} and frames {0, 1, 0}.
int DistinctFrames::add(QByteArray png)
{
    std::vector<int>& same_digest = _by_digest[_digest(png)];
    for (const int index : same_digest) {
        if (_frames.payloads[static_cast<std::size_t>(index)] == png) {
            _frames.frames.push_back(index);
            return index;
        }
    }
    const int index = static_cast<int>(_frames.payloads.size());
    _frames.payloads.push_back(std::move(png));
    same_digest.push_back(index);
    _frames.frames.push_back(index);
    return index;
}

CollectResult collect_embedded_frames(int first, int last, int workers, const FrameLoop& loop)
{
    InOrderJobs<QByteArray> encodes(std::max(1, workers));
    DistinctFrames distinct;
    CollectResult result;

    const auto take = [&] {
        auto [frame, png] = encodes.take_oldest();
        // No value means the encoder threw, empty bytes that it failed. Either ends the run,
        // because skipping a frame would shift every later one in the index list.
        if (!png || png->isEmpty()) {
            result.error = QStringLiteral("A rendered frame could not be encoded as PNG");
            return false;
        }
        // Results arrive in frame order, so entry k of the index list belongs to frame first + k;
        // the layer numbering relies on this.
        distinct.add(std::move(*png));
        loop.done(frame);
        return true;
    };
    const auto cancelled = [&] {
        result.cancelled = loop.cancelled();
        return result.cancelled;
    };

    bool stopped = false;
    for (long long at = first; at <= last && !stopped; ++at) {
        const int frame = static_cast<int>(at);
        // This break leaves `stopped` false, which is why the loop below also tests
        // result.cancelled.
        if (cancelled())
            break;
        // The rendered image may live on in the project's caches: the worker gets its own pixels.
        QImage copy = loop.render(frame).copy();
        encodes.submit(frame, [copy = std::move(copy)] { return qimage_to_png(copy); });
        if (encodes.full())
            stopped = !take();
    }
    // Cancel is asked again before each wait, so it still takes effect after the last frame has
    // been submitted.
    while (!stopped && !result.cancelled && !encodes.empty())
        stopped = cancelled() || !take();
    encodes.withdraw();
    // Unless the result is ok, the frames gathered so far are dropped and result.frames keeps its
    // initial value.
    if (result.ok())
        result.frames = distinct.take();
    return result;
}

namespace {

constexpr char DATA_URI_PREFIX[] = "data:image/png;base64,";

// Moves what the writer holds into the file.
bool drain(JsonWriter& writer, QIODevice& out)
{
    const std::string text = writer.take();
    // A short write and the -1 of a failed one both miss the expected size.
    return out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// One asset's data URI as a string value, its Base64 made and written a slice at a time.
bool write_data_uri(JsonWriter& writer, QIODevice& out, const QByteArray& png)
{
    // Each 3 bytes become 4 characters, so a full slice of 786432 bytes gives 1048576 and only the
    // last slice can carry padding. A PNG of 1000000 bytes goes out as 786432 and 213568 bytes,
    // the second ending in "==".
    constexpr qsizetype SLICE = 3 * 256 * 1024; // a multiple of 3: slices join without padding
    writer.begin_string().string_piece(DATA_URI_PREFIX);
    for (qsizetype at = 0; at < png.size(); at += SLICE) {
        const QByteArray base64 = png.mid(at, SLICE).toBase64();
        writer.string_piece(std::string_view(base64.constData(), static_cast<std::size_t>(base64.size())));
        if (!drain(writer, out))
            return false;
    }
    // The closing quote stays in the writer until the caller's next drain.
    writer.end_string();
    return true;
}

// Lottie's form for a property that is not animated: "a" is 0 and "k" holds the plain value.
Json static_property(Json value)
{
    Json property = Json::object();
    property["a"] = 0;
    property["k"] = std::move(value);
    return property;
}

// Builds the image layer that shows one payload for exactly one frame. Layer times count from 0
// while the name keeps the scene's numbering: with frame_start 10 and offset 2 the layer is "Frame
// 12", "ind" 3, visible from 2 up to but not including 3.
Json lottie_layer(const WebScene& scene, int offset, int payload)
{
    const double half_width = scene.width * 0.5;
    const double half_height = scene.height * 0.5;
    Json transform = Json::object();
    transform["o"] = static_property(100);
    transform["r"] = static_property(0);
    // Position and anchor are the same point, so the image lands with its corner at the origin:
    // for 1920 x 1080 both are (960, 540).
    transform["p"] = static_property(Json::array({half_width, half_height, 0}));
    transform["a"] = static_property(Json::array({half_width, half_height, 0}));
    transform["s"] = static_property(Json::array({100, 100, 100}));

    Json layer = Json::object();
    layer["ddd"] = 0;
    layer["ind"] = offset + 1;
    layer["ty"] = 2;
    // Widened before adding, so a large frame_start cannot overflow int.
    layer["nm"] = "Frame " + std::to_string(static_cast<long long>(scene.frame_start) + offset);
    layer["refId"] = "image_" + std::to_string(payload);
    layer["sr"] = 1;
    layer["ks"] = std::move(transform);
    layer["ao"] = 0;
    layer["ip"] = offset;
    layer["op"] = offset + 1;
    layer["st"] = offset;
    layer["bm"] = 0;
    return layer;
}

// Writes the page's data: "assets" holds one data URI per distinct image, and "frames" holds, for
// each frame, an index into it.
bool write_manifest(JsonWriter& writer, QIODevice& out, const WebScene& scene, const EmbeddedFrames& frames)
{
    writer.begin_object();
    writer.key("width").value(scene.width).key("height").value(scene.height);
    writer.key("fps").value(scene.fps).key("firstFrame").value(scene.frame_start);
    writer.key("assets").begin_array();
    for (const QByteArray& png : frames.payloads) {
        if (!write_data_uri(writer, out, png))
            return false;
    }
    writer.end_array();
    writer.key("frames").value(frames.frames);
    writer.end_object();
    return drain(writer, out);
}

template <typename Write>
QString save_through_temporary(const QString& path, Write write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!write(file)) {
        // The reason is read before cancelWriting. It can be empty because a writer may fail
        // without a device error, as write_webgl_page does when the placeholder is not found.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("The file could not be written") : reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

// The chosen name with its last extension replaced by `wanted` unless it is one of `kept`.
QString with_extension(const QString& chosen, std::initializer_list<const char*> kept, const QString& wanted)
{
    const qsizetype name_start = chosen.lastIndexOf(QLatin1Char('/')) + 1;
    qsizetype stem_start = name_start; // leading dots start no extension (".config")
    while (stem_start < chosen.size() && chosen[stem_start] == QLatin1Char('.'))
        ++stem_start;
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // Covers a name without any dot (-1), a dot in a folder name and leading dots: "/a.b/shot"
    // becomes "/a.b/shot.json" and ".config" becomes ".config.json". Further down, "shot.tar.gz"
    // becomes "shot.tar.json", while "clip.JSON" is kept as typed.
    if (dot < stem_start)
        return chosen + wanted;
    const QString extension = chosen.mid(dot);
    for (const char* keep : kept) {
        if (extension.compare(QLatin1String(keep), Qt::CaseInsensitive) == 0)
            return chosen;
    }
    return chosen.left(dot) + wanted;
}

} // namespace

bool write_lottie(QIODevice& out, const WebScene& scene, const EmbeddedFrames& frames)
{
    JsonWriter writer;
    writer.begin_object();
    writer.key("v").value("5.12.2").key("fr").value(scene.fps).key("ip").value(0);
    // The end frame is exclusive, so the frame count fits as it is when the start is 0.
    writer.key("op").value(frames.frames.size());
    writer.key("w").value(scene.width).key("h").value(scene.height);
    writer.key("nm").value("Morvane 2D Lottie Export").key("ddd").value(0);
    writer.key("assets").begin_array();
    for (std::size_t i = 0; i < frames.payloads.size(); ++i) {
        writer.begin_object();
        // Must match the "refId" made in lottie_layer, which numbers payloads the same way.
        writer.key("id").value("image_" + std::to_string(i));
        writer.key("w").value(scene.width).key("h").value(scene.height).key("u").value("");
        writer.key("p");
        if (!write_data_uri(writer, out, frames.payloads[i]))
            return false;
        // Marks the asset as embedded, so players read "p" as the data itself and not as a file
        // name.
        writer.key("e").value(1);
        writer.end_object();
    }
    writer.end_array();
    writer.key("layers").begin_array();
    for (std::size_t k = 0; k < frames.frames.size(); ++k) {
        writer.value(lottie_layer(scene, static_cast<int>(k), frames.frames[k]));
        // Layers collect in the writer up to 64 KiB, which spares a device write per layer without
        // holding the whole list in memory.
        if (writer.text().size() >= 64 * 1024 && !drain(writer, out))
            return false;
    }
    writer.end_array();
    writer.key("markers").value(Json::array());
    Json meta = Json::object();
    meta["generator"] = "Morvane 2D";
    meta["format"] = "Raster-frame Lottie with embedded PNG assets";
    meta["sourceFrameStart"] = scene.frame_start;
    meta["sourceFrameEnd"] = scene.frame_end;
    writer.key("meta").value(meta);
    writer.end_object();
    return drain(writer, out);
}

QByteArray webgl_page_template()
{
    QFile file(QStringLiteral(":/export/webgl_page.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool write_webgl_page(QIODevice& out, const WebScene& scene, const EmbeddedFrames& frames)
{
    const QByteArray page = webgl_page_template();
    const QByteArray placeholder(WEBGL_MANIFEST_PLACEHOLDER);
    const qsizetype at = page.indexOf(placeholder);
    // A template that could not be read comes back empty and also ends here, before anything is
    // written.
    if (at < 0)
        return false;
    // The manifest stands inside a <script>: nothing in it may close the element or end a line of
    // the script.
    JsonWriter writer(JsonForm{-1, false, true});
    // The && chain fixes the order in the file: the page up to the placeholder, the manifest, then
    // the rest. With a 1000-byte page and a 20-byte placeholder at 300, the outer parts must write
    // 300 and 680 bytes.
    return out.write(page.left(at)) == at && write_manifest(writer, out, scene, frames)
        && out.write(page.mid(at + placeholder.size())) == page.size() - at - placeholder.size();
}

QString save_lottie(const QString& path, const WebScene& scene, const EmbeddedFrames& frames)
{
    return save_through_temporary(path, [&](QIODevice& out) { return write_lottie(out, scene, frames); });
}

QString save_webgl_page(const QString& path, const WebScene& scene, const EmbeddedFrames& frames)
{
    return save_through_temporary(path, [&](QIODevice& out) { return write_webgl_page(out, scene, frames); });
}

QString lottie_file_name(const QString& chosen)
{
    return with_extension(chosen, {".json"}, QStringLiteral(".json"));
}

QString webgl_file_name(const QString& chosen)
{
    return with_extension(chosen, {".htm", ".html"}, QStringLiteral(".html"));
}

QString png_file_name(const QString& chosen)
{
    // Unlike the two functions above, this appends and never replaces: "shot.jpg" becomes
    // "shot.jpg.png", and "shot.PNG" stays.
    return chosen.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".png");
}

} // namespace morvane
