/*
 * Finds project files, reads the texts a gallery card shows and makes its picture.
 * candidate_paths() gives the ordered paths and read_metadata() the texts; archive_picture() takes
 * the stored thumbnail or else composes the layers, and the picture functions after it fit or
 * frame the result. No mutable state is shared. Failure shows as default metadata, an empty text
 * or a null image, so one damaged project does not stop the others.
 */
#include "ui/dialogs/gallery_cards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSettings>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/user_folders.h"
#include "core/util/numeric.h"
#include "core/util/text.h"
#include "ui/dialogs/gallery_archive.h"

namespace morvane {

namespace {

const QString UNKNOWN = QStringLiteral("?");
// Bytes of a stored name decoded at most: many times what a card shows.
constexpr std::size_t MAX_NAME_BYTES_READ = 64 * 1024;

// A member that may be absent (its default) or must read as a whole number (else no value).
std::optional<std::int64_t> whole_field(const Json& object, const char* key, std::int64_t fallback)
{
    // Only an absent member gets the fallback. One that is present but unreadable gives no value,
    // which lets callers tell a damaged description from a sparse one.
    if (!object.contains(key))
        return fallback;
    return read_integer(object.at(key));
}

// "currentFrame", else "frameStart", else 1.
std::optional<std::int64_t> shown_frame(const Json& description)
{
    // An unreadable "currentFrame" gives no value; it does not fall through to "frameStart".
    if (description.contains("currentFrame"))
        return read_integer(description.at("currentFrame"));
    return whole_field(description, "frameStart", 1);
}

bool is_whole_number(const Json& value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    // 12.0 counts as whole and 12.5 does not. The bound lies below the largest 64-bit integer,
    // about 9.22e18, so an accepted value fits one.
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18;
}

// Depth first, files of a folder before its subfolders, names in order. A folder that cannot be
// listed ends the scan; what was found before it stays.
bool scan_folder(const QString& folder, QStringList& current, QStringList& legacy)
{
    const QDir dir(folder);
    if (!dir.isReadable())
        return false;
    // Links are left out here and checked again below, so a link to a parent folder cannot make
    // the recursion endless.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    const QString current_suffix = QString::fromLatin1(PROJECT_EXTENSION);
    const QString legacy_suffix = QString::fromLatin1(LEGACY_PROJECT_EXTENSION);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        if (name.endsWith(current_suffix, Qt::CaseSensitive))
            current.append(dir.filePath(name));
        else if (name.endsWith(legacy_suffix, Qt::CaseSensitive))
            legacy.append(dir.filePath(name));
    }
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink() && !scan_folder(dir.filePath(entry.fileName()), current, legacy))
            return false;
    }
    return true;
}

QString resolved_path(const QString& path)
{
    const QFileInfo info(path);
    // The canonical path is empty when the file does not exist. The cleaned absolute path then
    // stands in, with its links unresolved.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    // C++ division rounds towards zero, so a negative value with a remainder needs one less: -1 by
    // 1000000 gives 0 and becomes -1, while -2000000 gives exactly -2. The divisor must be
    // positive.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

QString GalleryMetadata::searchable_text() const
{
    // The text is lower case, so a search term has to be lowered too. The two flags take part as
    // words: "true" matches every project whose file exists.
    const QString flag_exists = exists ? QStringLiteral("true") : QStringLiteral("false");
    const QString flag_thumbnail = thumbnail ? QStringLiteral("true") : QStringLiteral("false");
    const QStringList values{name, width,    height, fps,  start,       end,           current,
                             layers, modified, size, path, flag_exists, flag_thumbnail};
    return values.join(QLatin1Char(' ')).toLower();
}

QStringList settings_path_list(const QSettings& settings, const QString& key)
{
    // QSettings can return a list of one entry as a plain string, so a string becomes a one-entry
    // list. A missing key gives an empty list.
    const QVariant value = settings.value(key);
    QStringList entries;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        entries.append(value.toString());
    else if (value.canConvert<QStringList>())
        entries = value.toStringList();
    entries.removeIf([](const QString& entry) { return entry.isEmpty(); });
    return entries;
}

// Only the tilde is replaced: with the home /home/u, "~/art" becomes "/home/u/art". "~other/art"
// is returned unchanged, as is any path when no home is known.
QString expand_home(const QString& path)
{
    // The home folder of the resolver: never "/" for want of HOME.
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")))
        return path;
    const QString home = user_home_text();
    return home.isEmpty() ? path : home + path.mid(1);
}

QString normal_path(const QString& path)
{
    // cleanPath() works on forward slashes, hence the conversion before and after. This handles
    // text only: "a//b/../c" becomes "a/c" without a look at the disk, and links stay unresolved.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

QString path_suffix(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // "walk.v2.png" gives ".png". A dot at the start (".hidden") or at the end ("walk.") makes no
    // suffix.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 && dot < name.size() - 1) ? name.mid(dot) : QString();
}

QString path_stem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Stem and suffix always join up to the file name again, so ".hidden" is all stem.
    return name.left(name.size() - path_suffix(path).size());
}

QString size_text(std::int64_t bytes)
{
    constexpr double MEGABYTE = 1048576.0;
    // 1572864 bytes read "1.5 MB". One byte below the limit still reads "1024 KB", and 300 bytes
    // round to "0 KB".
    if (bytes >= 1048576)
        return QString::number(round_to_decimals(static_cast<double>(bytes) / MEGABYTE, 1), 'f', 1)
            + QStringLiteral(" MB");
    return QString::number(round_to_int(static_cast<double>(bytes) / 1024.0)) + QStringLiteral(" KB");
}

QString modified_text(std::int64_t modified_ns)
{
    // Rounding down keeps times before 1970 in the right millisecond. The text is in local time.
    return QDateTime::fromMSecsSinceEpoch(floor_div(modified_ns, 1'000'000), Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QStringList candidate_paths(const QStringList& recent, const QStringList& folders)
{
    // paths keeps the order of discovery and position maps a file's key to its index there. A file
    // met again keeps its place but takes the newer spelling: a recent entry reached through a
    // link is replaced by the path that the folder scan finds.
    std::vector<QString> paths;
    QHash<QString, std::size_t> position;
    const auto add = [&](const QString& key, const QString& path) {
        const auto seen = position.constFind(key);
        if (seen != position.constEnd()) {
            paths[*seen] = path;
            return;
        }
        position.insert(key, paths.size());
        paths.push_back(path);
    };
    for (const QString& entry : recent) {
        const QString path = expand_home(entry);
        // A missing recent file stays in the list under its own text, so the gallery can still
        // show it as missing.
        add(QFileInfo::exists(path) ? resolved_path(path) : path, path);
    }
    for (const QString& entry : folders) {
        const QString folder = expand_home(entry);
        if (!QFileInfo(folder).isDir())
            continue;
        QStringList current;
        QStringList legacy;
        // The result is not needed, because a scan that stops early still leaves its finds in the
        // lists.
        scan_folder(folder, current, legacy);
        for (const QString& path : current + legacy)
            add(resolved_path(path), path);
    }

    std::vector<std::pair<std::int64_t, QString>> timed;
    timed.reserve(paths.size());
    for (QString& path : paths) {
        // Times are read once before sorting, so a file saved meanwhile cannot make the
        // comparisons contradict each other. A file without a state counts as time 0 and sorts
        // after those with later times.
        const auto state = gallery_platform::file_state(path);
        timed.emplace_back(state ? state->modified_ns : 0, std::move(path));
    }
    // Newest first. The stable sort leaves files of equal time in the order they were found.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(timed.size()));
    for (auto& [time, path] : timed)
        sorted.append(std::move(path));
    return sorted;
}

GalleryMetadata default_metadata(const QString& path)
{
    GalleryMetadata metadata;
    metadata.name = shown_line(path_stem(path), MAX_SHOWN_NAME_UNITS);
    metadata.path = path;
    // A folder at this path counts as missing, since only a file can be a project.
    metadata.exists = QFileInfo(path).isFile();
    return metadata;
}

GalleryMetadata read_metadata(const QString& path, const gallery_platform::FileState& state)
{
    // Filled in stages: each early return hands back what is known so far. Time and size come from
    // the caller's state, not from a second look at the disk.
    GalleryMetadata metadata = default_metadata(path);
    metadata.modified = modified_text(state.modified_ns);
    metadata.size = size_text(state.size);

    const auto archive = GalleryArchive::open(path);
    if (!archive)
        return metadata;
    const auto bytes = archive->description();
    if (!bytes)
        return metadata;
    const auto description = parse_json(*bytes);
    if (!description)
        return metadata;
    // Set before the description's shape is checked, so a project with an unusable description
    // still reports its thumbnail.
    metadata.thumbnail = archive->has_thumbnail();
    if (!description->is_object())
        return metadata;

    const auto width = whole_field(*description, "width", 0);
    const auto height = whole_field(*description, "height", 0);
    const auto fps = whole_field(*description, "fps", 0);
    const auto start = whole_field(*description, "frameStart", 1);
    const auto end = whole_field(*description, "frameEnd", 1);
    const auto current = shown_frame(*description);
    // All numbers must be readable before one is stored, so a card does not mix values of a
    // damaged description with defaults. The stored name is then left out as well.
    if (!width || !height || !fps || !start || !end || !current)
        return metadata;
    const Json& stored_name = json_member(*description, "projectName");
    if (stored_name.is_string()) {
        // Only the start of a huge name can be shown, so only the start is decoded.
        const std::string& bytes = stored_name.get_ref<const std::string&>();
        // The cut may split a multi-byte character; fromUtf8() turns the broken end into a
        // replacement character instead of failing. A name with nothing to show leaves the file's
        // stem in place.
        const auto head = static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), MAX_NAME_BYTES_READ));
        const QString name = shown_line(QString::fromUtf8(bytes.data(), head), MAX_SHOWN_NAME_UNITS);
        if (!name.isEmpty())
            metadata.name = name;
    }
    metadata.width = QString::number(*width);
    metadata.height = QString::number(*height);
    metadata.fps = QString::number(*fps);
    metadata.start = QString::number(*start);
    metadata.end = QString::number(*end);
    metadata.current = QString::number(*current);
    const Json& layers = json_member(*description, "layers");
    metadata.layers = QString::number(layers.is_array() ? layers.size() : 0);
    return metadata;
}

QString gallery_cache_folder()
{
    const QString base = user_folder_text(UserFolder::Cache);
    // Without this test the result would be a folder at the root of the file system. Callers have
    // to take an empty text as no cache.
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/Morvane/") + QString::fromUtf8(APP_NAME) + QStringLiteral("/project_gallery");
}

QString cache_key_text(const QString& path)
{
    // Time and size are part of the key, so a saved change leads to a new cache file and the old
    // picture is no longer matched. The bars keep the parts distinct: 12 and 3 do not read like 1
    // and 23. A file without a state is known by its path alone.
    const QString resolved = resolved_path(path);
    const auto state = gallery_platform::file_state(path);
    if (!state)
        return resolved;
    return resolved + QLatin1Char('|') + QString::number(state->modified_ns) + QLatin1Char('|')
        + QString::number(state->size);
}

QString cache_file_name(const QString& path)
{
    // The hash turns a path of any length into 64 hexadecimal digits, free of separators and other
    // characters a file name may not hold.
    const QByteArray digest = QCryptographicHash::hash(cache_key_text(path).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()) + QStringLiteral(".png");
}

QImage decode_bounded_png(const QByteArray& bytes, QSize scaled)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // The format is fixed and detection is off, so the bytes are not offered to Qt's other image
    // decoders.
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // decoded. The product is formed in 64 bits because two large sides could overflow an int.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > MAX_DECODED_IMAGE_SIDE || declared.height() > MAX_DECODED_IMAGE_SIDE
        || static_cast<std::int64_t>(declared.width()) * declared.height() > MAX_DECODED_IMAGE_PIXELS)
        return {};
    reader.setAutoTransform(true);
    // Scaling here does not keep proportions; the caller has to pass a fitting size. An invalid
    // size leaves the picture at its own.
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QImage composed_preview(const GalleryArchive& archive, const Json& description)
{
    if (!description.is_object())
        return {};
    const auto width = whole_field(description, "width", 1);
    const auto height = whole_field(description, "height", 1);
    const auto frame = shown_frame(description);
    if (!width || !height || !frame)
        return {};
    const double w = static_cast<double>(std::max<std::int64_t>(1, *width));
    const double h = static_cast<double>(std::max<std::int64_t>(1, *height));
    // The smaller factor makes both sides fit. Small canvases are enlarged as well, and a side
    // that rounds to 0 becomes 1.
    const double scale = std::min(THUMBNAIL_WIDTH / w, THUMBNAIL_HEIGHT / h);
    const QSize size(static_cast<int>(std::max<std::int64_t>(1, round_to_int(w * scale))),
                     static_cast<int>(std::max<std::int64_t>(1, round_to_int(h * scale))));

    const bool transparent = json_truthy(json_member(description, "transparentBackground"));
    QImage canvas(size, argb32());
    // A new QImage has undefined pixels, so both cases have to fill it.
    if (transparent)
        canvas.fill(Qt::transparent);
    else
        canvas.fill(QColor::fromString(_valid_color(json_member(description, "backgroundColor"), QStringLiteral("#FFFFFF"))));

    const Json& layers = json_member(description, "layers");
    const Json& keys = json_member(description, "keys");
    // Counts layers actually painted, so hidden, text and empty ones do not use up the limit.
    int drawn = 0;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (layers.is_array()) {
        for (const Json& layer : layers) {
            if (drawn >= MAX_LEGACY_PREVIEW_LAYERS || !layer.is_object())
                break;
            const Json& type = layer.contains("type") ? layer.at("type") : json_member(layer, "layerType");
            if (json_text(type) == QLatin1String("text"))
                continue;
            // A layer without "visible" counts as shown.
            if (layer.contains("visible") && !json_truthy(layer.at("visible")))
                continue;
            const QString id = json_text(json_member(layer, "id"));
            if (id.isEmpty())
                continue;
            const Json& frames = json_member(keys, id.toStdString());
            if (!frames.is_array())
                continue;
            // A drawing holds until the next key, so the last key at or before the frame is
            // wanted. Keys 1, 5 and 9 at frame 7 give 5; at frame 0 there is none and the layer is
            // skipped. The array need not be sorted.
            std::optional<std::int64_t> key;
            for (const Json& value : frames) {
                if (!is_whole_number(value))
                    continue;
                const auto number = read_integer(value);
                if (number && *number <= *frame && (!key || *number > *key))
                    key = number;
            }
            // drawing() takes an int, so a key outside that range is skipped rather than cut to
            // another frame's number.
            if (!key || *key < std::numeric_limits<int>::min() || *key > std::numeric_limits<int>::max())
                continue;
            const auto bytes = archive.drawing(static_cast<int>(*key), id);
            if (!bytes)
                continue;
            // Each drawing is scaled to the whole preview, so all of them line up at the top left
            // corner. Later layers cover earlier ones.
            const QImage drawing = decode_bounded_png(*bytes, size);
            if (drawing.isNull())
                continue;
            // A missing or unreadable opacity means fully opaque; 1.5 is limited to 1.
            double opacity = 1.0;
            if (layer.contains("opacity")) {
                if (const auto value = read_number(layer.at("opacity")))
                    opacity = *value;
            }
            painter.setOpacity(clamp(opacity, 0.0, 1.0));
            painter.drawImage(QPoint(0, 0), drawing);
            ++drawn;
        }
    }
    painter.end();
    // With nothing painted a transparent canvas would look empty, so a null image tells the caller
    // there is no picture. An opaque one still shows its background colour.
    if (transparent && drawn == 0)
        return {};
    return canvas;
}

QImage archive_picture(const QString& path)
{
    const auto archive = GalleryArchive::open(path);
    if (!archive)
        return {};
    // A thumbnail that is absent or cannot be decoded leads on to the composed picture.
    if (const auto bytes = archive->thumbnail()) {
        QImage stored = decode_bounded_png(*bytes);
        if (!stored.isNull())
            return stored;
    }
    const auto bytes = archive->description();
    if (!bytes)
        return {};
    const auto description = parse_json(*bytes);
    if (!description)
        return {};
    return composed_preview(*archive, *description);
}

QImage fitted_to_card(const QImage& image)
{
    // Small pictures keep their size. A null image has sides of 0 and also leaves here, before the
    // divisions below.
    if (image.width() <= THUMBNAIL_WIDTH && image.height() <= THUMBNAIL_HEIGHT)
        return image;
    const double scale = std::min(static_cast<double>(THUMBNAIL_WIDTH) / image.width(),
                                  static_cast<double>(THUMBNAIL_HEIGHT) / image.height());
    // A sliver keeps one pixel across rather than vanishing.
    const int width = clamp(static_cast<int>(round_to_int(image.width() * scale)), 1, THUMBNAIL_WIDTH);
    const int height = clamp(static_cast<int>(round_to_int(image.height() * scale)), 1, THUMBNAIL_HEIGHT);
    // Both sides are already worked out, so Qt must not adjust them again.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage placeholder_picture(const GalleryMetadata& metadata)
{
    QImage image(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, argb32());
    image.fill(QColor(0x1A, 0x1E, 0x25));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x45, 0x50, 0x5E), 2));
    painter.setBrush(QColor(0x25, 0x2B, 0x34));
    const QRectF frame(38, 24, 196, 116);
    painter.drawRoundedRect(frame, 10, 10);
    QFont font = painter.font();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x9A, 0xA7, 0xB5));
    // A project that exists but could not be read shows the default width and height of its
    // metadata.
    const QString text = metadata.exists ? metadata.width + QStringLiteral(" \u00D7 ") + metadata.height
                                         : QStringLiteral("Project Missing");
    painter.drawText(frame, Qt::AlignCenter, text);
    return image;
}

QImage card_picture(const QImage& image)
{
    QImage card(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, argb32());
    card.fill(QColor(0x16, 0x1A, 0x20));
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!image.isNull()) {
        // Unlike fitted_to_card(), this enlarges small pictures too. The picture is centred and
        // the background fills the rest; a null image leaves an empty framed card.
        const QImage scaled =
            image.scaled(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPoint((THUMBNAIL_WIDTH - scaled.width()) / 2, (THUMBNAIL_HEIGHT - scaled.height()) / 2),
                          scaled);
    }
    // Drawn last so that the frame lies over the picture's edge. Its line is 2 wide, and starting
    // at 1 keeps the left and top strokes whole.
    painter.setPen(QPen(QColor(0x41, 0x4A, 0x57), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1, 1, 270, 162), 8, 8);
    return card;
}

QIcon card_icon(const QPixmap& picture)
{
    QIcon icon;
    // For a mode without its own pixmap Qt derives one, and a style may tint the selected picture.
    // Giving the same pixmap three times keeps the colours unchanged.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Selected, QIcon::Active})
        icon.addPixmap(picture, mode);
    return icon;
}

QString card_tooltip(const GalleryMetadata& m)
{
    const QString dot = QStringLiteral("  \u2022  ");
    const QStringList lines{
        m.name,
        m.width + QStringLiteral(" \u00D7 ") + m.height + dot + m.fps + QStringLiteral(" FPS") + dot
            + QStringLiteral("Frames ") + m.start + QLatin1Char('-') + m.end,
        m.layers + QStringLiteral(" layers") + dot + m.size + dot + QStringLiteral("Modified ") + m.modified,
        shown_line(m.path, MAX_SHOWN_PATH_UNITS),
    };
    // The tooltip is rich text, so a name such as "a<b" must be escaped to appear as written. The
    // line breaks are added afterwards or they would be escaped too, and the "pre" style keeps
    // double spaces and stops wrapping.
    QStringList escaped;
    for (const QString& line : lines)
        escaped.append(line.toHtmlEscaped());
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped.join(QStringLiteral("<br>"))
        + QStringLiteral("</p>");
}

QString folder_to_reveal(const QString& path)
{
    // Decided by the name alone, so it also works for a file that is gone: "/p/walk.png" gives
    // "/p", while "/p/shots" counts as a folder and is returned itself.
    if (path_suffix(path).isEmpty())
        return path;
    return QFileInfo(path).path();
}

} // namespace morvane
