#include "core/brush/tile_undo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QPainter>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/common/vector_state.h"
#include "core/util/numeric.h"

namespace morvane {

const QImage* TileImageMap::find(TileKey key) const
{
    for (const Entry& entry : _entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

void TileImageMap::insert(TileKey key, QImage tile)
{
    for (Entry& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(tile);
            return;
        }
    }
    _entries.emplace_back(key, std::move(tile));
}

void TileImageMap::append_new(TileKey key, QImage tile)
{
    _entries.emplace_back(key, std::move(tile));
}

std::vector<TileKey> TileImageMap::keys() const
{
    std::vector<TileKey> result;
    result.reserve(_entries.size());
    for (const Entry& entry : _entries)
        result.push_back(entry.first);
    return result;
}

QImage copy_tile(const QImage& image, TileKey key)
{
    const QRect area(key.tile_x * TILE_SIZE, key.tile_y * TILE_SIZE, TILE_SIZE, TILE_SIZE);
    if (image.format() == argb32())
        return image.copy(area); // areas beyond the image come out as zero: transparent
    return image.convertToFormat(argb32()).copy(area);
}

namespace {

// Below this many tiles a capture or a paint by bands stays on the calling thread: a dab touches
// a few tiles, and handing them out would cost more than copying them.
constexpr std::size_t PARALLEL_TILES = 8;

// Below this many tiles the comparison of a whole stroke stays on the calling thread: for the 25
// to 40 tiles of a stroke across the frame, handing them to the pool made the release slower, and
// more so on a busy machine; from about 48 on it pays, a frame-sized edit two to three times.
constexpr std::size_t PARALLEL_FINISH_TILES = 48;

// Runs work(0) .. work(count - 1), side by side on the pool (the caller helping) when there are
// at least `threshold`; each call touches its own index only.
template <typename Work>
void for_each_tile(std::size_t count, const Work& work, std::size_t threshold = PARALLEL_TILES)
{
    parallel_for(count, work, count < threshold ? 1 : MAX_PASS_THREADS);
}

// Whether every pixel of the rows holds `value`. Every new tile of a stroke is scanned so.
MORVANE_ROW_CLONES bool rows_hold(const uchar* first_row, qsizetype stride, int width, int height, quint32 value)
{
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(first_row + y * stride);
        quint32 differs = 0;
        for (int x = 0; x < width; ++x)
            differs |= row[x] ^ value;
        if (differs)
            return false;
    }
    return true;
}

// The value every pixel of the tile holds (transparent beyond the image), when they all hold one.
std::optional<quint32> uniform_value(const QImage& image, TileKey key)
{
    if (image.format() != argb32())
        return std::nullopt;
    const int x0 = key.tile_x * TILE_SIZE;
    const int y0 = key.tile_y * TILE_SIZE;
    const int inside_w = std::clamp(image.width() - x0, 0, TILE_SIZE);
    const int inside_h = std::clamp(image.height() - y0, 0, TILE_SIZE);
    if (inside_w == 0 || inside_h == 0)
        return 0u;
    const uchar* first = image.constBits() + y0 * image.bytesPerLine() + x0 * qsizetype(sizeof(quint32));
    const quint32 value = *reinterpret_cast<const quint32*>(first);
    if (value != 0 && (inside_w < TILE_SIZE || inside_h < TILE_SIZE))
        return std::nullopt;
    if (!rows_hold(first, image.bytesPerLine(), inside_w, inside_h, value))
        return std::nullopt;
    return value;
}

// The columns and rows of the tiles that `area` (inside the canvas, not empty) touches.
struct TileSpan {
    int first_column;
    int last_column;
    int first_row;
    int last_row;
};

TileSpan tile_span(const QRect& area, int columns, int rows)
{
    return TileSpan{area.left() / TILE_SIZE, std::min(columns - 1, area.right() / TILE_SIZE), area.top() / TILE_SIZE,
                    std::min(rows - 1, area.bottom() / TILE_SIZE)};
}

// Whether the tile at `key` reaches past the image's right or bottom edge.
bool reaches_past(const QImage& image, TileKey key)
{
    return (key.tile_x + 1) * TILE_SIZE > image.width() || (key.tile_y + 1) * TILE_SIZE > image.height();
}

} // namespace

// Tiles of one value (most often transparent) as one image each, shared by the records.
class TileUndo::UniformTiles {
public:
    QImage tile(quint32 value)
    {
        const std::lock_guard lock(_lock);
        for (const auto& [held, image] : _tiles)
            if (held == value)
                return image;
        QImage image(TILE_SIZE, TILE_SIZE, argb32());
        image.fill(value);
        // A few values are all an edit meets; beyond them each tile has its own.
        if (_tiles.size() < 16)
            _tiles.emplace_back(value, image);
        return image;
    }

private:
    std::mutex _lock;
    std::vector<std::pair<quint32, QImage>> _tiles;
};

TileUndo::TileUndo(QSize canvas_size, int frame, QString layer_id, QImage& image)
    : _canvas(QPoint(0, 0), canvas_size.expandedTo(QSize(0, 0))), _frame(frame), _layer_id(std::move(layer_id)),
      _image(&image), _uniform(std::make_unique<UniformTiles>())
{
    _columns = (_canvas.width() + TILE_SIZE - 1) / TILE_SIZE;
    _rows = (_canvas.height() + TILE_SIZE - 1) / TILE_SIZE;
    _slot.assign(static_cast<std::size_t>(_columns) * static_cast<std::size_t>(_rows), -1);
}

TileUndo::~TileUndo() = default;

QImage TileUndo::take_tile(const QImage& image, TileKey key, std::optional<quint32>* uniform) const
{
    const std::optional<quint32> value = uniform_value(image, key);
    if (uniform)
        *uniform = value;
    return value ? _uniform->tile(*value) : copy_tile(image, key);
}

void TileUndo::capture_outward(const QRectF& rect)
{
    // As QRectF::normalized and then outward to whole pixels, as QRectF::toAlignedRect: a
    // rectangle spanned from its far corner covers the same pixels, and one of no width between
    // pixel edges still lies in one column. Every edge is saturated so that huge rectangles cannot
    // overflow. Worked inline: a stroke comes here once per segment.
    double x = rect.x();
    double y = rect.y();
    double w = rect.width();
    double h = rect.height();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x + w) || !std::isfinite(y + h))
        return;
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // floor and ceil of a value within the saturation limits, which are whole: the truncation
    // stepped once towards the side wanted.
    const auto saturated = [](double v) { return clamp(v, -1e9, 1e9); };
    const auto floor_of = [](double v) {
        const int t = static_cast<int>(v);
        return t > v ? t - 1 : t;
    };
    const auto ceil_of = [](double v) {
        const int t = static_cast<int>(v);
        return t < v ? t + 1 : t;
    };
    const int left = floor_of(saturated(x));
    const int top = floor_of(saturated(y));
    const int right = ceil_of(saturated(x + w));
    const int bottom = ceil_of(saturated(y + h));
    capture(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TileUndo::set_claimed(const QRect& tiles)
{
    _claimed = tiles;
    if (tiles.isEmpty()) {
        _claimed_pixels = {};
        return;
    }
    _claimed_pixels = {double(tiles.left()) * TILE_SIZE, double(tiles.top()) * TILE_SIZE,
                       double(tiles.right() + 1) * TILE_SIZE, double(tiles.bottom() + 1) * TILE_SIZE};
}

std::vector<TileKey> TileUndo::claim_tiles(const QRect& area)
{
    const TileSpan span = tile_span(area, _columns, _rows);
    const QRect tiles(QPoint(span.first_column, span.first_row), QPoint(span.last_column, span.last_row));
    std::vector<TileKey> fresh;
    if (_claimed.contains(tiles))
        return fresh;
    for (int ty = span.first_row; ty <= span.last_row; ++ty) {
        for (int tx = span.first_column; tx <= span.last_column; ++tx) {
            int& slot = _slot[static_cast<std::size_t>(ty) * static_cast<std::size_t>(_columns) + tx];
            if (slot >= 0)
                continue;
            slot = static_cast<int>(_before.size() + fresh.size());
            fresh.push_back(TileKey{tx, ty});
        }
    }
    set_claimed(tiles);
    return fresh;
}

void TileUndo::capture(const QRect& rect)
{
    // A stroke captures an area per segment, nearly always within tiles it has already taken:
    // that is told from the tiles last claimed whole, before anything else.
    const int left = std::max(rect.left(), _canvas.left());
    const int top = std::max(rect.top(), _canvas.top());
    const int right = std::min(rect.right(), _canvas.right());
    const int bottom = std::min(rect.bottom(), _canvas.bottom());
    if (left > right || top > bottom)
        return;
    // The tiles last claimed form a block, so its two far corners tell; the edges are inside
    // the canvas here, not negative.
    if (left / TILE_SIZE >= _claimed.left() && right / TILE_SIZE <= _claimed.right()
        && top / TILE_SIZE >= _claimed.top() && bottom / TILE_SIZE <= _claimed.bottom())
        return;
    const std::vector<TileKey> fresh = claim_tiles(QRect(QPoint(left, top), QPoint(right, bottom)));
    // The copies only read the image, so they may be taken side by side; they join the record in
    // the order found.
    std::vector<QImage> copies(fresh.size());
    const QImage& image = *_image;
    for_each_tile(fresh.size(), [&](std::size_t i) { copies[i] = take_tile(image, fresh[i]); });
    for (std::size_t i = 0; i < fresh.size(); ++i)
        _before.append_new(fresh[i], std::move(copies[i]));
    // A tile of one value is made by Qt's fill, which leaves the vector registers dirty for the
    // painting that follows.
    settle_vector_state();
}

namespace {

// True when the tile copy differs from the image's pixels at that tile (beyond the image the
// copy of the current state would be transparent).
bool tile_changed(const QImage& tile, const QImage& image, TileKey key)
{
    if (image.format() != argb32() || tile.format() != argb32() || tile.width() != TILE_SIZE
        || tile.height() != TILE_SIZE)
        return tile != copy_tile(image, key);
    const int x0 = key.tile_x * TILE_SIZE;
    const int y0 = key.tile_y * TILE_SIZE;
    const int inside_w = std::clamp(image.width() - x0, 0, TILE_SIZE);
    for (int y = 0; y < TILE_SIZE; ++y) {
        const auto* old_row = reinterpret_cast<const quint32*>(tile.constScanLine(y));
        const int iy = y0 + y;
        int from = 0;
        if (iy < image.height() && inside_w > 0) {
            const auto* now_row = reinterpret_cast<const quint32*>(image.constScanLine(iy)) + x0;
            if (std::memcmp(old_row, now_row, static_cast<std::size_t>(inside_w) * 4) != 0)
                return true;
            from = inside_w;
        }
        for (int x = from; x < TILE_SIZE; ++x)
            if (old_row[x] != 0)
                return true;
    }
    return false;
}

} // namespace

// Appends to the record each captured tile that differs from the image now, with its copy of
// now; each tile is compared on its own, and the record keeps the capture order.
void TileUndo::record_changed(const TileImageMap& captured, RasterUndoCommand& command) const
{
    const QImage& image = *_image;
    const std::vector<TileImageMap::Entry> entries(captured.begin(), captured.end());
    std::vector<QImage> after(entries.size());
    std::vector<char> changed(entries.size(), 0);
    for_each_tile(entries.size(), [&](std::size_t i) {
        const auto& [key, tile] = entries[i];
        if (!tile_changed(tile, image, key))
            return;
        changed[i] = 1;
        after[i] = take_tile(image, key);
    }, PARALLEL_FINISH_TILES);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!changed[i])
            continue;
        command.before.append_new(entries[i].first, entries[i].second);
        command.after.append_new(entries[i].first, std::move(after[i]));
    }
}

RasterUndoCommand TileUndo::take_record()
{
    TileImageMap captured;
    std::swap(captured, _before);
    std::fill(_slot.begin(), _slot.end(), -1);
    set_claimed(QRect());
    RasterUndoCommand command;
    command.frame = _frame;
    command.layer = _layer_id;
    record_changed(captured, command);
    return command;
}

std::optional<RasterUndoCommand> TileUndo::finish()
{
    RasterUndoCommand command = take_record();
    if (command.before.empty())
        return std::nullopt;
    return command;
}

std::optional<RasterUndoCommand> TileUndo::edit_and_finish(const QRect& rect, const BandEdit& edit,
                                                           const TileKnown& known, Bands band_shape)
{
    QImage& image = *_image;
    const QRect area = rect.intersected(_canvas);
    const QRect paintable = area.intersected(image.rect());
    if (image.format() != argb32() || area.isEmpty()) {
        // Not the project's format: the plain way, the whole area as one band.
        capture(rect);
        if (!paintable.isEmpty() && image.depth() % 8 == 0) {
            QImage view(image.bits() + paintable.top() * image.bytesPerLine() + paintable.left() * (image.depth() / 8),
                        paintable.width(), paintable.height(), image.bytesPerLine(), image.format());
            edit(view, paintable);
        }
        return finish();
    }

    // The tiles of the area not captured yet, in the order capture() records them.
    struct Fresh {
        TileKey key;
        QImage before;
        QImage after;
        std::optional<quint32> before_value; // when every pixel held it
        bool changed = false;
    };
    const auto [first_column, last_column, first_row, last_row] = tile_span(area, _columns, _rows);
    const std::size_t earlier = _before.size();
    const std::vector<TileKey> keys = claim_tiles(area);
    std::vector<Fresh> fresh;
    fresh.reserve(keys.size());
    for (const TileKey key : keys)
        fresh.push_back(Fresh{key, {}, {}, std::nullopt, false});

    // Bands of a few tiles of one row, about four per thread, so that threads finishing early
    // find more to do.
    const bool parallel = fresh.size() >= PARALLEL_TILES;
    const int tile_rows = last_row - first_row + 1;
    const int tile_columns = last_column - first_column + 1;
    const int per_row = parallel && band_shape == Bands::tile_runs
        ? std::clamp((4 * MAX_PASS_THREADS + tile_rows - 1) / tile_rows, 1, tile_columns)
        : 1;
    const int run = (tile_columns + per_row - 1) / per_row;
    struct Band {
        int tile_row;
        int first_column;
        int end_column;
    };
    std::vector<Band> bands;
    for (int ty = first_row; ty <= last_row; ++ty)
        for (int tx = first_column; tx <= last_column; tx += run)
            bands.push_back(Band{ty, tx, std::min(last_column + 1, tx + run)});

    uchar* bits = image.bits(); // detached once, here, before the bands share its memory
    const qsizetype stride = image.bytesPerLine();
    const auto fresh_at = [&](int tx, int ty) -> Fresh* {
        const int slot = _slot[static_cast<std::size_t>(ty) * static_cast<std::size_t>(_columns) + tx];
        return static_cast<std::size_t>(slot) >= earlier ? &fresh[static_cast<std::size_t>(slot) - earlier] : nullptr;
    };
    const QImage& source = image;
    parallel_for(
        bands.size(),
        [&](std::size_t b) {
            const Band& band = bands[b];
            for (int tx = band.first_column; tx < band.end_column; ++tx) {
                if (Fresh* tile = fresh_at(tx, band.tile_row))
                    tile->before = take_tile(source, tile->key, &tile->before_value);
            }
            const QRect pixels = QRect(band.first_column * TILE_SIZE, band.tile_row * TILE_SIZE,
                                       (band.end_column - band.first_column) * TILE_SIZE, TILE_SIZE)
                                     .intersected(paintable);
            if (!pixels.isEmpty()) {
                QImage view(bits + pixels.top() * stride + pixels.left() * qsizetype(sizeof(quint32)), pixels.width(),
                            pixels.height(), stride, argb32());
                edit(view, pixels);
            }
            for (int tx = band.first_column; tx < band.end_column; ++tx) {
                Fresh* tile = fresh_at(tx, band.tile_row);
                if (!tile)
                    continue;
                const TileOutcome outcome = known ? known(tile->key, tile->before_value) : TileOutcome{};
                switch (outcome.kind) {
                case TileOutcome::Kind::unchanged:
                    continue;
                case TileOutcome::Kind::uniform:
                    // A tile reaching past the image holds transparency there, so only that is
                    // one value across it.
                    if (outcome.value == 0 || !reaches_past(source, tile->key)) {
                        if (tile->before_value == outcome.value)
                            continue;
                        tile->changed = true;
                        tile->after = _uniform->tile(outcome.value);
                        continue;
                    }
                    break;
                case TileOutcome::Kind::mixed:
                    tile->changed = true;
                    tile->after = copy_tile(source, tile->key);
                    continue;
                case TileOutcome::Kind::unknown:
                    break;
                }
                if (!tile_changed(tile->before, source, tile->key))
                    continue;
                tile->changed = true;
                tile->after = take_tile(source, tile->key);
            }
        },
        parallel ? MAX_PASS_THREADS : 1);

    // Tiles captured before this edit come first, compared as finish() compares them.
    RasterUndoCommand command = take_record();
    for (Fresh& tile : fresh) {
        if (!tile.changed)
            continue;
        command.before.append_new(tile.key, std::move(tile.before));
        command.after.append_new(tile.key, std::move(tile.after));
    }
    if (command.before.empty())
        return std::nullopt;
    return command;
}

void restore_tiles(QImage& image, const TileImageMap& tiles)
{
    if (image.format() != argb32()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& [key, tile] : tiles)
            painter.drawImage(QPoint(key.tile_x * TILE_SIZE, key.tile_y * TILE_SIZE), tile);
        return;
    }
    for (const auto& [key, tile] : tiles) {
        const QImage source = tile.format() == argb32() ? tile : tile.convertToFormat(argb32());
        const int x0 = key.tile_x * TILE_SIZE;
        const int y0 = key.tile_y * TILE_SIZE;
        const QRect target = QRect(x0, y0, source.width(), source.height()).intersected(image.rect());
        if (target.isEmpty())
            continue;
        const std::size_t bytes = static_cast<std::size_t>(target.width()) * 4;
        for (int y = target.top(); y <= target.bottom(); ++y) {
            const auto* from = reinterpret_cast<const quint32*>(source.constScanLine(y - y0)) + (target.left() - x0);
            auto* to = reinterpret_cast<quint32*>(image.scanLine(y)) + target.left();
            std::memcpy(to, from, bytes);
        }
    }
}

void apply_raster_undo(const RasterUndoCommand& command, bool forward, RasterEditTarget& target)
{
    if (!forward && command.has_created_key()) {
        target.clear_frame_key(command.frame, command.layer);
        return;
    }
    const bool duplicate_held = forward && command.has_duplicate_held();
    const std::shared_ptr<QImage> image = target.edit_image(command.frame, command.layer, duplicate_held);
    restore_tiles(*image, forward ? command.after : command.before);
    target.mark_dirty(command.frame, command.layer);
}

} // namespace morvane
