// The project archive: saving, loading and the gallery thumbnail of a project.
#include "core/archive/project_archive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>
#include <zlib.h>

#include "core/archive/safe_file.h"
#include "core/archive/worker_threads.h"
#include "core/archive/zip_archive.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/project/raster_project.h"
#include "core/project/track_json.h"
#include "core/util/errors.h"
#include "core/util/json.h"
#include "core/util/numeric.h"
#include "core/util/text.h"

namespace morvane {

namespace {

constexpr int ARCHIVE_COMPRESSION_LEVEL = 3;
// PNG data is deflated already: a second deflate gains next to nothing, so it is the fastest one.
constexpr int PNG_ENTRY_COMPRESSION_LEVEL = 1;
constexpr std::size_t MAX_WAVEFORM_VALUES = 4096;
constexpr int MAX_PALETTE = 32;
constexpr int MAX_HISTORY = 24;

// Drawings of one opened archive file. The path is watched only for the rules a path carries:
// a file moved away or deleted cannot be read (nor saved from); a file written over in place no
// longer holds what its directory said when it was opened.
class ZipFrameArchiveReader : public FrameArchiveReader {
public:
    explicit ZipFrameArchiveReader(std::shared_ptr<ZipReader> zip) : _zip(std::move(zip)) { }
    QByteArray read_entry(const QString& name) override
    {
        check_available();
        return _zip->read(name, MAX_FRAME_ENTRY_BYTES);
    }
    const ZipReader& zip() const { return *_zip; }

    // Throws MissingFrameDataError when the file is gone from its path or was written to.
    void check_available() const
    {
        if (!QFileInfo(_zip->path()).isFile())
            throw MissingFrameDataError(QStringLiteral("Archive-backed frame source is unavailable: ") + _zip->path());
        if (_zip->changed_since_open())
            throw MissingFrameDataError(
                QStringLiteral("%1 has been overwritten since it was opened; its drawings can no longer be read")
                    .arg(_zip->path()));
    }

private:
    std::shared_ptr<ZipReader> _zip;
};

FrameArchiveSourcePtr source_of(const QString& path, std::shared_ptr<ZipReader> zip)
{
    return std::make_shared<FrameArchiveSource>(path, std::make_shared<ZipFrameArchiveReader>(std::move(zip)));
}

// --- Writing ------------------------------------------------------------------------------

Json keys_json(const RasterProject& project)
{
    Json keys = Json::object();
    for (const Layer& layer : project.scene().layers()) {
        Json frames = Json::array();
        if (const auto found = project.scene().keys().find(layer.id); found != project.scene().keys().end())
            for (const int frame : found->second)
                frames.push_back(frame);
        keys[to_std(layer.id)] = std::move(frames);
    }
    return keys;
}

Json string_map_json(const std::map<QString, QString>& map)
{
    Json out = Json::object();
    for (const auto& [key, value] : map)
        out[to_std(key)] = to_std(value);
    return out;
}

template <typename State>
Json tracks_json(const std::map<QString, std::map<int, State>>& tracks)
{
    Json out = Json::object();
    for (const auto& [id, track] : tracks)
        out[to_std(id)] = track_to_json(track);
    return out;
}

Json colour_list_json(const QStringList& colours, int limit)
{
    Json out = Json::array();
    for (int i = 0; i < colours.size() && i < limit; ++i)
        out.push_back(to_std(colours[i]));
    return out;
}

Json description(const RasterProject& project, const QString& target)
{
    Json json = Json::object();
    json["app"] = APP_NAME;
    json["version"] = APP_VERSION;
    json["projectName"] = to_std(QFileInfo(target).completeBaseName());
    json["thumbnailFrame"] = project.scene().current_frame();
    json["width"] = project.scene().width;
    json["height"] = project.scene().height;
    json["fps"] = project.scene().fps();
    json["frameStart"] = project.scene().frame_start();
    json["frameEnd"] = project.scene().frame_end();
    json["playbackStart"] = project.scene().playback_start();
    json["playbackEnd"] = project.scene().playback_end();
    json["currentFrame"] = project.scene().current_frame();
    Json layers = Json::array();
    for (const Layer& layer : project.scene().layers())
        layers.push_back(layer.to_json());
    json["layers"] = std::move(layers);
    Json groups = Json::array();
    for (const LayerGroup& group : project.scene().groups())
        groups.push_back(group.to_json());
    json["groups"] = std::move(groups);
    json["activeLayerId"] = to_std(project.scene().active_layer_id());
    json["activeGroupId"] = to_std(project.scene().active_group_id());
    json["keys"] = keys_json(project);
    json["audioPath"] = to_std(project.scene().audio_path);
    Json waveform = Json::array();
    for (std::size_t i = 0; i < project.scene().audio_waveform.size() && i < MAX_WAVEFORM_VALUES; ++i)
        waveform.push_back(project.scene().audio_waveform[i]);
    json["audioWaveform"] = std::move(waveform);
    json["audioDurationMs"] = project.scene().audio_duration_ms;
    json["backgroundColor"] = to_std(project.scene().background_color);
    json["transparentBackground"] = project.scene().transparent_background;
    json["projectPalette"] = colour_list_json(project.scene().project_palette, MAX_PALETTE);
    json["colorHistory"] = colour_list_json(project.scene().color_history, MAX_HISTORY);
    json["onionPreColor"] = to_std(project.scene().onion_pre_color);
    json["onionPostColor"] = to_std(project.scene().onion_post_color);
    json["lowMemoryMode"] = project.scene().low_memory_mode();
    json["cameraEnabled"] = project.scene().camera_enabled;
    json["cameraInterpolation"] = to_std(project.scene().camera_interpolation());
    json["cameraKeys"] = track_to_json(project.scene().camera_keys());
    json["layerInterpolation"] = string_map_json(project.scene().layer_interpolation());
    json["layerTransformKeys"] = tracks_json(project.scene().layer_transform_keys());
    json["groupInterpolation"] = string_map_json(project.scene().group_interpolation());
    json["groupTransformKeys"] = tracks_json(project.scene().group_transform_keys());
    json["animationLoops"] = loops_to_json(project.scene().animation_loops());
    json["playbackMode"] = to_std(project.scene().playback_mode);
    return json;
}

// Threads of the read-back check: reading back is mostly inflating and CRC-32, which scale.
int verification_threads()
{
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// A drawing entry copied as stored from the opened archive, under its name in the new one.
struct CopiedEntry {
    FrameKey key;
    QString source_name;
};

bool entry_is_sound(const ZipReader& zip, const QString& name)
{
    try {
        (void)zip.read(name, std::numeric_limits<std::uint64_t>::max());
        return true;
    } catch (const ArchiveError&) {
        return false;
    }
}

// Reads the written file back through the zip reader and checks what the save put in; the
// reader stays open for the project to read its drawings from. A copied entry that was already
// damaged in the opened archive is kept as it was, so that one bad drawing never stops the
// others from being saved; its key goes to `kept_damaged`. Damage the save brought fails it.
std::shared_ptr<ZipReader> verify_archive(const QString& temp, const RasterProject& project, bool has_thumbnail,
                                          const InsertionOrderedMap<FrameKey, QString>& written,
                                          const ZipReader* source, const std::map<QString, CopiedEntry>& copied,
                                          std::vector<FrameKey>& kept_damaged)
{
    auto check = std::make_shared<ZipReader>(temp);
    if (!check->contains(QStringLiteral("project.json")))
        throw ArchiveVerificationError(QStringLiteral("Project validation failed: project.json is missing"));
    if (has_thumbnail && !check->contains(QStringLiteral("thumbnail.png")))
        throw ArchiveVerificationError(QStringLiteral("Project validation failed: project thumbnail is missing"));
    int missing = 0;
    for (const auto& [key, name] : written)
        missing += check->contains(name) ? 0 : 1;
    if (missing > 0)
        throw ArchiveVerificationError(
            QStringLiteral("Project validation failed: %1 frame entries are missing").arg(missing));
    std::optional<Json> parsed;
    try {
        parsed = parse_json(check->read(QStringLiteral("project.json"), MAX_PROJECT_JSON_BYTES));
    } catch (const ArchiveError&) {
    }
    if (!parsed || !parsed->is_object())
        throw ArchiveVerificationError(QStringLiteral("Project validation failed: project.json is invalid"));
    const auto stored_width = read_integer(json_member(*parsed, "width")).value_or(0);
    const auto stored_height = read_integer(json_member(*parsed, "height")).value_or(0);
    if (stored_width != project.scene().width || stored_height != project.scene().height)
        throw ArchiveVerificationError(QStringLiteral("Project validation failed: canvas metadata mismatch"));
    for (const QString& damaged : check->damaged_entries(verification_threads())) {
        const auto copy = copied.find(damaged);
        if (source && copy != copied.end() && !entry_is_sound(*source, copy->second.source_name)) {
            kept_damaged.push_back(copy->second.key);
            continue;
        }
        throw ArchiveVerificationError(QStringLiteral("Project validation failed at ") + damaged);
    }
    // The check read the file it opened; written to meanwhile, it no longer holds what was checked.
    if (check->changed_since_open())
        throw ArchiveVerificationError(QStringLiteral("Project validation failed: %1 was written to while it was checked")
                                           .arg(temp));
    return check;
}

std::uint32_t crc_of(const QByteArray& bytes)
{
    return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                              static_cast<z_size_t>(bytes.size())));
}

QString layer_name(const RasterProject& project, const QString& id)
{
    const Layer* layer = project.scene().layer(id);
    return layer ? layer->name : id;
}

// A notice naming drawings: the heading for one or for `%1` of them, then a few of them.
QString drawings_notice(const RasterProject& project, std::vector<FrameKey> keys, const QString& one,
                        const QString& many)
{
    constexpr std::size_t LISTED = 5;
    if (keys.empty())
        return {};
    std::sort(keys.begin(), keys.end());
    QStringList lines;
    lines.append(keys.size() == 1 ? one : many.arg(keys.size()));
    for (std::size_t i = 0; i < keys.size() && i < LISTED; ++i)
        lines.append(QStringLiteral("Frame %1 of layer \"%2\"").arg(keys[i].frame).arg(layer_name(project, keys[i].layer_id)));
    if (keys.size() > LISTED)
        lines.append(QStringLiteral("and %1 more").arg(keys.size() - LISTED));
    return lines.join(QLatin1Char('\n'));
}

// Creates `folder` with the folders above it; the errno of the step that failed, or 0.
int make_folders(const QString& folder)
{
    QStringList missing; // from the top down
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());; path = QFileInfo(path).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            break;
        }
        if (errno != ENOENT)
            return errno;
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    for (const QString& path : missing) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// A failed file system call of a save, told in plain words about the project file, with the
// system's own reason after them.
QString save_failure_text(const QString& file, const QString& folder, int code)
{
    const QString shown = QDir::toNativeSeparators(folder);
    QString what;
    switch (code) {
    case ENOSPC:
        what = QStringLiteral("the disk is full");
        break;
    case EDQUOT:
        what = QStringLiteral("the disk quota is used up");
        break;
    case EFBIG:
        what = QStringLiteral("the file is too large for the disk");
        break;
    case EROFS:
        what = QStringLiteral("the folder %1 is on a read-only disk").arg(shown);
        break;
    case ENOENT:
    case ENOTDIR:
        if (!QFileInfo(folder).isDir()) {
            what = QStringLiteral("the folder %1 does not exist").arg(shown);
            break;
        }
        [[fallthrough]]; // a folder that takes no new files, as /proc
    case EACCES:
    case EPERM:
        what = QStringLiteral("the folder %1 is not writable").arg(shown);
        break;
    case EISDIR:
        what = QStringLiteral("a folder of that name is in the way");
        break;
    case ENAMETOOLONG:
        what = QStringLiteral("the file name is too long");
        break;
    case EIO:
        what = QStringLiteral("the disk could not be written");
        break;
    default:
        what = QStringLiteral("the file could not be written");
        break;
    }
    return QStringLiteral("%1: %2 (%3)").arg(QDir::toNativeSeparators(file), what, system_text(code));
}

// --- Reading ------------------------------------------------------------------------------

[[noreturn]] void refuse(const QString& message)
{
    throw ArchiveError(message);
}

// A project.json that cannot be read; load_project names the file in front of the text, as the
// archive's own failures do.
class DescriptionError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

[[noreturn]] void refuse_description(const QString& message)
{
    throw DescriptionError(message);
}

// A whole number: integers as they are, other finite numbers cut toward zero and saturated,
// so that a huge value is clamped by its field rather than refused.
std::optional<std::int64_t> read_whole(const Json& value)
{
    if (const auto integer = read_integer(value))
        return integer;
    if (const auto number = read_number(value))
        return truncate_to_int(*number);
    return std::nullopt;
}

// A whole-number field: the default when absent, an error when present but unreadable.
std::int64_t integer_field(const Json& object, const char* key, std::int64_t fallback)
{
    if (!object.contains(key))
        return fallback;
    const auto value = read_whole(object[key]);
    if (!value)
        refuse_description(QStringLiteral("project.json: \"%1\" is not a number").arg(QLatin1String(key)));
    return *value;
}

int clamp_frame(std::int64_t frame, int low, int high)
{
    return static_cast<int>(clamp<std::int64_t>(frame, low, high));
}

// "#AARRGGBB" texts of every entry Qt reads as a colour, first occurrence kept.
QStringList colour_list(const Json& value, int limit)
{
    QStringList colours;
    if (!value.is_array())
        return colours;
    for (const Json& entry : value) {
        if (colours.size() >= limit)
            break;
        if (!entry.is_string())
            continue;
        const QColor colour = QColor::fromString(json_text(entry));
        if (!colour.isValid())
            continue;
        const QString text = colour.name(QColor::HexArgb).toUpper();
        if (!colours.contains(text))
            colours.append(text);
    }
    return colours;
}

std::map<QString, QString> interpolation_map(const Json& value)
{
    std::map<QString, QString> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        out[QString::fromStdString(it.key())] = sanitize_interpolation(it.value());
    return out;
}

template <typename State>
std::map<int, State> in_range(std::map<int, State> track, int start, int end)
{
    std::erase_if(track, [&](const auto& entry) { return entry.first < start || entry.first > end; });
    return track;
}

template <typename State>
std::map<QString, std::map<int, State>> tracks_map(const Json& value, int start, int end)
{
    std::map<QString, std::map<int, State>> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_object())
            continue;
        out[QString::fromStdString(it.key())] = in_range(track_from_json<State>(it.value()), start, end);
    }
    return out;
}

// Only an absolute local path is kept; URLs and relative paths are dropped.
QString local_audio_path(const QString& text)
{
    if (text.isEmpty() || !QDir::isAbsolutePath(text))
        return {};
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch() ? QString() : text;
}

bool is_decimal_digits(const QString& text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The key frames of one layer as stored, before they are clamped into the range.
std::vector<std::int64_t> stored_frames(const Json& list)
{
    std::vector<std::int64_t> frames;
    if (!list.is_array())
        return frames;
    for (const Json& entry : list) {
        const auto frame = read_whole(entry);
        if (!frame)
            refuse_description(QStringLiteral("project.json: a key frame is not a number"));
        frames.push_back(*frame);
    }
    return frames;
}

// Where a stored drawing lands after its keys were clamped into the range: frames inside stay;
// of the keys collapsing onto one end, the one nearest that end keeps its drawing, unless the
// end already is a key of its own.
struct Relocation {
    std::map<std::int64_t, int> target; // stored frame -> frame it now shows at
};

Relocation relocate(const std::vector<std::int64_t>& frames, int start, int end)
{
    Relocation r;
    const std::set<std::int64_t> all(frames.begin(), frames.end());
    std::optional<std::int64_t> nearest_below;
    std::optional<std::int64_t> nearest_above;
    for (const std::int64_t f : all) {
        if (f >= start && f <= end)
            r.target[f] = static_cast<int>(f);
        else if (f < start)
            nearest_below = f; // ascending: the last one seen is the nearest
        else if (!nearest_above)
            nearest_above = f;
    }
    if (nearest_below && !all.count(start))
        r.target[*nearest_below] = start;
    if (nearest_above && !all.count(end))
        r.target[*nearest_above] = end;
    return r;
}

// Members of ordered_json are found by a linear search: the members of the description that
// are read move into an object of their own, so that a description padded with many other
// members costs one pass, not one per lookup.
Json described_members(Json&& parsed)
{
    static const std::unordered_set<std::string_view> read = {
        "width", "height", "fps", "frameStart", "frameEnd", "playbackStart", "playbackEnd", "currentFrame",
        "layers", "groups", "activeLayerId", "activeGroupId", "keys", "audioPath", "audioWaveform",
        "audioDurationMs", "backgroundColor", "transparentBackground", "projectPalette", "colorHistory",
        "onionPreColor", "onionPostColor", "lowMemoryMode", "cameraEnabled", "cameraInterpolation", "cameraKeys",
        "layerInterpolation", "layerTransformKeys", "groupInterpolation", "groupTransformKeys", "animationLoops",
        "playbackMode"};
    Json kept = Json::object();
    for (auto& [name, value] : parsed.get_ref<Json::object_t&>()) {
        if (read.count(name))
            append_member(kept, name, std::move(value)); // keys are unique after parsing
    }
    return kept;
}

} // namespace

QString frame_entry_name(int frame, const QString& layer_id)
{
    return QStringLiteral("frames/%1/%2.png").arg(frame).arg(layer_id);
}

FrameArchiveSourcePtr open_archive_source(const QString& path)
{
    return source_of(path, std::make_shared<ZipReader>(path));
}

void save_project(RasterProject& project, const QString& target_path, QStringList* notices)
{
    const QString given = QFileInfo(target_path).absoluteFilePath();
    // Through a symbolic link the file it names is saved, so the link stays a link.
    const QString target = resolve_links(given);
    const QString folder = QFileInfo(target).absolutePath();
    // The backup of the target is replaced at the end: its cached pages, which nothing reads,
    // are handed back meanwhile. The new file needs as many, and pages just freed are ready at
    // once where fresh ones may first have to come from the host of a virtual machine.
    const QString backup = backup_path(target);
    const auto release = [&](int) { drop_cached_pages(backup); };
    WorkerThreads releasing(1, release);
    const LazyFrameStore& encoded = project.encoded();
    project.commit_all();
    // Folders are made for a path the user typed, never for where a link points.
    if (target != given && !QFileInfo(folder).isDir())
        throw ArchiveError(QStringLiteral("Cannot save through the link %1: the folder of its target %2 does not exist")
                               .arg(given, target));
    if (const int code = make_folders(folder); code != 0)
        throw ArchiveError(QStringLiteral("%1: the folder %2 does not exist and cannot be made (%3)")
                               .arg(given, QDir::toNativeSeparators(folder), system_text(code)));
    remove_stale_temporaries(target);

    // What goes in, in the store's order; stored drawings are checked before anything is written.
    struct Item {
        FrameKey key;
        QString name;
        QByteArray bytes;               // held in memory: a shared copy, which helper threads read
        const QString* entry = nullptr; // else an entry of the opened archive
    };
    std::vector<Item> items;
    const auto& archive_keys = encoded.archive_entries();
    std::shared_ptr<FrameArchiveReader> source;
    const ZipFrameArchiveReader* zip_source = nullptr;
    for (const FrameKey& key : encoded.keys()) {
        Item item{key, frame_entry_name(key.frame, key.layer_id), {}, nullptr};
        if (const QByteArray* bytes = encoded.memory().find(key)) {
            if (bytes->isEmpty())
                continue;
            item.bytes = *bytes;
        } else if (const QString* entry = archive_keys.find(key)) {
            if (!source) {
                const QString from = encoded.archive_path();
                if (from.isEmpty() || !encoded.archive_source())
                    throw MissingFrameDataError(QStringLiteral("Archive-backed frame data has no source project path"));
                try {
                    source = encoded.archive_source()->open();
                } catch (const ArchiveError&) {
                    throw MissingFrameDataError(QStringLiteral("Archive-backed frame source is unavailable: ") + from);
                }
                zip_source = dynamic_cast<const ZipFrameArchiveReader*>(source.get());
                if (zip_source)
                    zip_source->check_available();
            }
            if (zip_source) {
                const auto size = zip_source->zip().uncompressed_size(*entry);
                if (!size)
                    throw MissingFrameDataError(
                        QStringLiteral("The drawing at frame %1 of layer \"%2\" is missing from %3")
                            .arg(key.frame)
                            .arg(layer_name(project, key.layer_id), zip_source->zip().path()));
                if (*size == 0)
                    continue; // an empty payload has no entry
            }
            item.entry = entry;
        } else {
            continue;
        }
        items.push_back(std::move(item));
    }

    // The CRCs of the drawings held in memory are taken on helper threads while this one renders
    // the thumbnail, which reads the project.
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].entry)
            held.push_back(i);
    std::vector<std::uint32_t> crcs(held.size());
    QByteArray thumbnail;
    {
        std::atomic<std::size_t> next{0};
        const auto work = [&](int) {
            for (std::size_t i = next++; i < held.size(); i = next++)
                crcs[i] = crc_of(items[held[i]].bytes);
        };
        WorkerThreads helpers(std::min<int>(verification_threads(), static_cast<int>(held.size() / 4) + 1) - 1, work);
        try {
            thumbnail = gallery_thumbnail_png(project);
        } catch (const std::exception&) {
            thumbnail.clear();
        }
        work(0);
        helpers.join();
    }

    if (releasing.started() == 0)
        release(0);
    releasing.join();
    const QString temp = temporary_save_path(target);
    InsertionOrderedMap<FrameKey, QString> written;
    std::map<QString, CopiedEntry> copied;
    std::vector<FrameKey> kept_damaged;
    std::shared_ptr<ZipReader> saved;
    try {
        create_exclusive(temp);
        {
            ZipWriter writer(temp, ARCHIVE_COMPRESSION_LEVEL);
            writer.add(QStringLiteral("project.json"),
                       QByteArray::fromStdString(dump_compact_ascii(description(project, target))));
            if (!thumbnail.isEmpty())
                writer.add_incompressible(QStringLiteral("thumbnail.png"), thumbnail, crc_of(thumbnail));
            std::size_t next_crc = 0;
            for (const Item& item : items) {
                if (!item.entry) {
                    writer.add_incompressible(item.name, item.bytes, crcs[next_crc++]);
                } else if (zip_source) {
                    // Copied as stored: unchanged drawings are neither decoded nor recompressed.
                    writer.copy_raw(zip_source->zip(), *item.entry, item.name);
                    copied.emplace(item.name, CopiedEntry{item.key, *item.entry});
                } else {
                    const QByteArray bytes = source->read_entry(*item.entry);
                    if (bytes.isEmpty())
                        continue;
                    writer.add(item.name, bytes, PNG_ENTRY_COMPRESSION_LEVEL);
                }
                written.set(item.key, item.name);
            }
            try {
                writer.close();
            } catch (const ArchiveError&) {
                if (zip_source)
                    zip_source->check_available(); // a source written over explains the failure
                throw;
            }
        }
        // Forcing the file to disk and reading it back are independent: they overlap. The
        // flush is this thread's to do after the check when no helper could take it.
        std::atomic<bool> synced{false};
        const auto sync = [&](int) {
            if (!synced.exchange(true))
                sync_file(temp);
        };
        WorkerThreads syncing(1, sync);
        try {
            saved = verify_archive(temp, project, !thumbnail.isEmpty(), written,
                                   zip_source ? &zip_source->zip() : nullptr, copied, kept_damaged);
        } catch (const ArchiveVerificationError&) {
            if (zip_source)
                zip_source->check_available();
            throw;
        }
        sync(0);
        syncing.join();
        // The previous file stays at its path until the verified one replaces it in one rename.
        if (QFileInfo::exists(target))
            keep_backup(target, backup);
        replace_file(temp, target);
    } catch (const FileSystemError& error) {
        remove_quietly(temp);
        // The temporary file is ours, not the user's: the message is about the project file.
        throw ArchiveError(save_failure_text(given, folder, error.code()));
    } catch (...) {
        remove_quietly(temp);
        throw;
    }
    sync_folder(folder);
    // The project goes on reading the file it just wrote, whatever takes the path later; sources
    // of earlier files stay open for the snapshots that hold them.
    saved->set_path(given);
    project.saved_to(given, source_of(given, std::move(saved)), std::move(written));
    if (notices) {
        if (QString kept = drawings_notice(project, std::move(kept_damaged),
                                           QStringLiteral("1 damaged drawing was saved as it was stored and shows blank:"),
                                           QStringLiteral("%1 damaged drawings were saved as they were stored and show blank:"));
            !kept.isEmpty())
            notices->append(std::move(kept));
    }
}

namespace {

// The bytes a PNG's image data inflates to: each row of each interlace pass has a filter byte.
std::uint64_t png_data_size(std::uint64_t width, std::uint64_t height, int depth, int colour, bool interlaced)
{
    int channels = 1;
    switch (colour) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    const auto rows = [&](std::uint64_t w, std::uint64_t h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * std::uint64_t(channels) * std::uint64_t(depth) + 7) / 8);
    };
    if (!interlaced)
        return rows(width, height);
    // Adam7: origin and step of each pass, across and down.
    static constexpr int PASSES[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                         {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& pass : PASSES) {
        const auto count = [](std::uint64_t size, int origin, int step) {
            return size > std::uint64_t(origin) ? (size - std::uint64_t(origin) + std::uint64_t(step) - 1) / std::uint64_t(step) : 0;
        };
        total += rows(count(width, pass[0], pass[1]), count(height, pass[2], pass[3]));
    }
    return total;
}

// Whether the image data chunks, joined, inflate as one whole zlib stream (its checksum
// included) to exactly `expected` bytes.
bool png_data_inflates(const QByteArray& bytes, const std::vector<std::pair<qsizetype, std::uint32_t>>& chunks,
                       std::uint64_t expected)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(64 * 1024);
    std::uint64_t produced = 0;
    int result = Z_OK;
    for (const auto& [at, length] : chunks) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData() + at));
        stream.avail_in = length;
        while (result == Z_OK && stream.avail_in > 0) {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            result = inflate(&stream, Z_NO_FLUSH);
            produced += scratch.size() - stream.avail_out;
            if (result == Z_BUF_ERROR)
                result = Z_OK; // no progress possible until more input comes
            if (produced > expected)
                result = Z_DATA_ERROR;
        }
        if (result != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && produced == expected;
}

// Whether PNG bytes hold a whole image as far as can be told without decoding its pixels: the
// signature, the header chunk first, image data, the end chunk, every chunk inside the bytes
// and matching its CRC (a reader refuses a critical chunk that does not), and image data that
// inflates to the size the header gives.
bool png_is_whole(const QByteArray& bytes)
{
    static constexpr char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 8 || std::memcmp(data, SIGNATURE, 8) != 0)
        return false;
    const auto be32 = [data](qsizetype at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8)
            | std::uint32_t(data[at + 3]);
    };
    const auto is = [data](qsizetype at, const char* type) { return std::memcmp(data + at, type, 4) == 0; };
    std::vector<std::pair<qsizetype, std::uint32_t>> image_data;
    for (qsizetype at = 8; at + 12 <= size;) {
        const std::uint32_t length = be32(at);
        if (length > std::uint64_t(size - at - 12))
            return false;
        if ((at == 8) != is(at + 4, "IHDR") || (at == 8 && (length != 13 || be32(at + 8) == 0 || be32(at + 12) == 0)))
            return false;
        const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data + at + 4, length + 4));
        if (crc != be32(at + 8 + length))
            return false;
        if (is(at + 4, "IEND"))
            return !image_data.empty()
                && png_data_inflates(bytes, image_data,
                                     png_data_size(be32(16), be32(20), data[24], data[25], data[28] != 0));
        if (is(at + 4, "IDAT"))
            image_data.emplace_back(at + 8, length);
        at += 12 + qsizetype(length);
    }
    return false;
}

// The one notice of an opening about its drawings that cannot be read: how many, and which (a
// few). Empty when every drawing is whole. Their entries stay as they are (saves copy them).
QString damaged_drawings_notice(const RasterProject& project, const ZipReader& zip, const LazyFrameStore& frames)
{
    std::vector<std::pair<FrameKey, QString>> entries;
    for (const auto& [key, name] : frames.archive_entries()) {
        if (zip.uncompressed_size(name).value_or(0) != 0) // an empty payload is a blank drawing
            entries.emplace_back(key, name);
    }
    // Inflating every drawing's image data takes a while: the drawings are checked side by side.
    std::vector<char> whole(entries.size(), 0);
    parallel_for(entries.size(), [&](std::size_t i) {
        try {
            whole[i] = png_is_whole(zip.read(entries[i].second, MAX_FRAME_ENTRY_BYTES)) ? 1 : 0;
        } catch (const std::exception&) {
        }
    });
    std::vector<FrameKey> damaged;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!whole[i])
            damaged.push_back(entries[i].first);
    }
    return drawings_notice(project, std::move(damaged), QStringLiteral("1 drawing could not be read and shows blank:"),
                           QStringLiteral("%1 drawings could not be read and show blank:"));
}

std::unique_ptr<RasterProject> read_project(const QString& file_path, QStringList* notices)
{
    // Kept open: the drawings are read later from this very file.
    const auto opened = std::make_shared<ZipReader>(file_path);
    const ZipReader& zip = *opened;
    if (!zip.contains(QStringLiteral("project.json")))
        refuse(QStringLiteral("%1 has no project.json").arg(file_path));
    const auto size = zip.uncompressed_size(QStringLiteral("project.json")).value_or(0);
    if (size > MAX_PROJECT_JSON_BYTES)
        refuse_description(QStringLiteral("project.json is too large"));
    QString parse_error;
    auto parsed = parse_json(zip.read(QStringLiteral("project.json"), MAX_PROJECT_JSON_BYTES), &parse_error);
    if (!parsed)
        refuse_description(QStringLiteral("project.json ") + parse_error);
    if (!parsed->is_object())
        refuse_description(QStringLiteral("project.json is not valid UTF-8 JSON"));
    const Json json = described_members(std::move(*parsed));

    const auto required = [&](const char* key) {
        if (!json.contains(key))
            refuse_description(QStringLiteral("project.json has no \"%1\"").arg(QLatin1String(key)));
        return static_cast<int>(clamp<std::int64_t>(integer_field(json, key, 0), -1000000, 1000000));
    };
    const int w = required("width");
    const int h = required("height");
    const int f = required("fps");
    auto project = std::make_unique<RasterProject>(w, h, f);
    RasterProject& p = *project;

    try {
        // Ranges, each clamp using the values read before it.
        const int first = clamp_frame(integer_field(json, "frameStart", 1), LOWEST_FRAME, HIGHEST_FRAME);
        p.set_frame_range(first, clamp_frame(integer_field(json, "frameEnd", 120), first, HIGHEST_FRAME));
        p.set_playback_range(clamp_frame(integer_field(json, "playbackStart", p.scene().frame_start()), p.scene().frame_start(), p.scene().frame_end()),
                             clamp_frame(integer_field(json, "playbackEnd", p.scene().frame_end()), p.scene().frame_start(), p.scene().frame_end()));
        p.set_current_frame(clamp_frame(integer_field(json, "currentFrame", p.scene().frame_start()), p.scene().frame_start(), p.scene().frame_end()));

        // Groups first, so that layers can be checked against them. Repeated ids are made fresh:
        // ids name archive entries, and two records must never share drawings.
        std::unordered_set<QString> used_ids;
        std::vector<LayerGroup> loaded_groups;
        if (const Json& groups = json_member(json, "groups"); groups.is_array()) {
            for (const Json& entry : groups) {
                if (static_cast<int>(loaded_groups.size()) >= MAX_LAYER_COUNT)
                    break;
                LayerGroup group = LayerGroup::from_json(entry);
                if (!used_ids.insert(group.id).second) {
                    group.id = new_id(QStringLiteral("group_"));
                    used_ids.insert(group.id);
                }
                loaded_groups.push_back(std::move(group));
            }
        }
        const Json& layers = json_member(json, "layers");
        if (!layers.is_array())
            refuse_description(QStringLiteral("project.json: \"layers\" is not a list"));
        std::vector<Layer> loaded;
        std::set<QString> renamed; // layers whose stored id was taken by an earlier record
        for (const Json& entry : layers) {
            if (!entry.is_object())
                refuse_description(QStringLiteral("project.json: \"layers\" holds an entry that is not an object"));
            if (static_cast<int>(loaded.size()) >= MAX_LAYER_COUNT)
                break;
            Layer layer = Layer::from_json(entry);
            if (!used_ids.insert(layer.id).second) {
                layer.id = new_id(QStringLiteral("layer_"));
                used_ids.insert(layer.id);
                renamed.insert(layer.id);
            }
            loaded.push_back(std::move(layer));
        }
        p.replace_stack(std::move(loaded_groups), std::move(loaded), json_text(json_member(json, "activeLayerId")),
                        json_text(json_member(json, "activeGroupId")));

        const Json& keys = json_member(json, "keys");
        if (json.contains("keys") && !keys.is_object())
            refuse_description(QStringLiteral("project.json: \"keys\" is not an object"));
        std::unordered_map<std::string_view, const Json*> key_lists; // one pass, not one per layer
        if (keys.is_object())
            for (const auto& [id, list] : keys.get_ref<const Json::object_t&>())
                key_lists.emplace(id, &list);
        std::map<QString, Relocation> relocations;
        for (const Layer& layer : p.scene().layers()) {
            std::vector<std::int64_t> frames;
            if (!renamed.count(layer.id)) {
                if (const auto found = key_lists.find(to_std(layer.id)); found != key_lists.end())
                    frames = stored_frames(*found->second);
            }
            if (frames.empty())
                frames.push_back(p.scene().frame_start());
            std::set<int> set;
            for (const std::int64_t frame : frames)
                set.insert(clamp_frame(frame, p.scene().frame_start(), p.scene().frame_end()));
            p.set_layer_keys(layer.id, set);
            relocations.emplace(layer.id, relocate(frames, p.scene().frame_start(), p.scene().frame_end()));
        }

        SceneSettings settings;
        settings.audio_path = local_audio_path(json_text(json_member(json, "audioPath")));
        if (const Json& waveform = json_member(json, "audioWaveform"); waveform.is_array()) {
            for (const Json& value : waveform) {
                if (settings.audio_waveform.size() >= MAX_WAVEFORM_VALUES)
                    break;
                if (const auto number = read_number(value))
                    settings.audio_waveform.push_back(clamp(*number, 0.0, 1.0));
            }
        }
        settings.audio_duration_ms = std::max<std::int64_t>(0, integer_field(json, "audioDurationMs", 0));
        settings.background_color = _valid_color(json_member(json, "backgroundColor"), QStringLiteral("#FFFFFF"));
        settings.transparent_background = json_truthy(json_member(json, "transparentBackground"));
        settings.project_palette = colour_list(json_member(json, "projectPalette"), MAX_PALETTE);
        settings.color_history = colour_list(json_member(json, "colorHistory"), MAX_HISTORY);
        settings.onion_pre_color = _valid_color(json_member(json, "onionPreColor"), QStringLiteral("#D94B50"));
        settings.onion_post_color = _valid_color(json_member(json, "onionPostColor"), QStringLiteral("#3E9B72"));
        p.set_low_memory_mode(json_truthy(json_member(json, "lowMemoryMode")));
        settings.camera_enabled = json.contains("cameraEnabled") ? json_truthy(json["cameraEnabled"]) : true;
        SceneTracks tracks;
        tracks.camera_interpolation = sanitize_interpolation(json_member(json, "cameraInterpolation"));
        tracks.camera_keys = in_range(track_from_json<CameraState>(json_member(json, "cameraKeys")), p.scene().frame_start(),
                                      p.scene().frame_end());
        tracks.layer_interpolation = interpolation_map(json_member(json, "layerInterpolation"));
        tracks.layer_transform_keys =
            tracks_map<LayerTransformState>(json_member(json, "layerTransformKeys"), p.scene().frame_start(), p.scene().frame_end());
        tracks.group_interpolation = interpolation_map(json_member(json, "groupInterpolation"));
        tracks.group_transform_keys =
            tracks_map<LayerTransformState>(json_member(json, "groupTransformKeys"), p.scene().frame_start(), p.scene().frame_end());
        tracks.animation_loops = loops_from_json(json_member(json, "animationLoops"), p.scene().frame_start());
        const QString mode = json_text(json_member(json, "playbackMode"));
        settings.playback_mode = (mode == u"Once" || mode == u"Ping Pong") ? mode : QStringLiteral("Cycle");
        p.replace_settings(settings);
        p.replace_tracks(std::move(tracks));
        p.normalize_animation_tracks();

        // Drawings are registered, never read.
        LazyFrameStore frames(source_of(file_path, opened));
        std::set<FrameKey> drawn;
        for (const QString& name : zip.entry_names()) {
            const QStringList parts = name.split(QLatin1Char('/'));
            if (parts.size() != 3 || parts[0] != u"frames" || !is_decimal_digits(parts[1])
                || !parts[2].endsWith(QLatin1String(".png")))
                continue;
            const QString layer_id = parts[2].chopped(4);
            const auto relocation = relocations.find(layer_id);
            if (relocation == relocations.end())
                continue;
            const std::int64_t stored = parts[1].toLongLong();
            int frame = 0;
            if (const auto target = relocation->second.target.find(stored); target != relocation->second.target.end()) {
                frame = target->second;
            } else if (stored >= p.scene().frame_start() && stored <= p.scene().frame_end()) {
                frame = static_cast<int>(stored); // an entry without a key stays registered
            } else {
                if (notices)
                    notices->append(QStringLiteral("The drawing at frame %1 of layer \"%2\" lies outside the frame "
                                                   "range and was not kept.")
                                        .arg(stored)
                                        .arg(p.scene().layer(layer_id)->name));
                continue;
            }
            const FrameKey key{frame, layer_id};
            frames.register_archive_entry(key, name);
            drawn.insert(key);
        }
        if (notices) {
            if (QString damaged = damaged_drawings_notice(p, zip, frames); !damaged.isEmpty())
                notices->append(std::move(damaged));
        }
        p.load_drawings(std::move(frames), std::move(drawn));
    } catch (const ConversionError& error) {
        refuse_description(QStringLiteral("project.json: ") + error.message());
    }
    p.set_path(file_path);
    p.set_modified(false);
    return project;
}

} // namespace

std::unique_ptr<RasterProject> load_project(const QString& file_path, QStringList* notices)
{
    // Every failure of opening is the archive's own error, with a message.
    try {
        return read_project(file_path, notices);
    } catch (const DescriptionError& error) {
        throw ArchiveError(QStringLiteral("%1: %2").arg(file_path, error.message()));
    } catch (const ArchiveError&) {
        throw;
    } catch (const MorvaneError& error) {
        throw ArchiveError(QStringLiteral("%1: %2").arg(file_path, error.message()));
    } catch (const std::bad_alloc&) {
        throw ArchiveError(QStringLiteral("There is not enough memory to open %1").arg(file_path));
    } catch (const std::exception& error) {
        throw ArchiveError(QStringLiteral("%1: %2").arg(file_path, QString::fromLocal8Bit(error.what())));
    }
}

QByteArray gallery_thumbnail_png(RasterProject& project, int max_width, int max_height)
{
    try {
        const int limit_w = clamp(max_width, 64, 1024);
        const int limit_h = clamp(max_height, 64, 1024);
        const double scale = std::min(
            {1.0, static_cast<double>(limit_w) / project.scene().width, static_cast<double>(limit_h) / project.scene().height});
        QImage image = project.frame_image(project.scene().current_frame(), scale, true);
        if (image.isNull())
            return {};
        if (image.width() > limit_w || image.height() > limit_h)
            image = image.scaled(limit_w, limit_h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return png_bytes(image);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace morvane
