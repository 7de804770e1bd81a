#include "core/brush/tile_undo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include "core/common/constants.h"
#include "core/common/image.h"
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

// Below this many tiles a capture or a comparison stays on the calling thread: a dab touches a
// few tiles, and handing them out would cost more than copying them.
constexpr std::size_t PARALLEL_TILES = 8;

// Runs work(0) .. work(count - 1), side by side on the global pool (the caller helping) when
// there are many; each call touches its own index only.
template <typename Work>
void for_each_tile(std::size_t count, const Work& work)
{
    if (count < PARALLEL_TILES) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    // A few contiguous runs rather than one item per tile: every hand-over wakes a thread.
    const std::size_t runs = std::min<std::size_t>(
        {count / (PARALLEL_TILES / 2), static_cast<std::size_t>(std::max(1, QThread::idealThreadCount())), 8});
    std::vector<std::size_t> firsts(runs);
    for (std::size_t r = 0; r < runs; ++r)
        firsts[r] = count * r / runs;
    QtConcurrent::blockingMap(firsts, [&](const std::size_t& first) {
        const std::size_t r = static_cast<std::size_t>(&first - firsts.data());
        const std::size_t end = count * (r + 1) / runs;
        for (std::size_t i = first; i < end; ++i)
            work(i);
    });
}

} // namespace

TileUndo::TileUndo(QSize canvas_size, int frame, QString layer_id, QImage& image)
    : _canvas(QPoint(0, 0), canvas_size.expandedTo(QSize(0, 0))), _frame(frame), _layer_id(std::move(layer_id)),
      _image(&image)
{
    _columns = (_canvas.width() + TILE_SIZE - 1) / TILE_SIZE;
    _rows = (_canvas.height() + TILE_SIZE - 1) / TILE_SIZE;
    _slot.assign(static_cast<std::size_t>(_columns) * static_cast<std::size_t>(_rows), -1);
}

void TileUndo::capture(const QRectF& rect)
{
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.bottom()))
        return;
    // Outward to whole pixels, as QRectF::toAlignedRect: a rectangle spanned from its far corner
    // covers the same pixels, and one of no width between pixel edges still lies in one column.
    // Every edge is saturated so that huge rectangles cannot overflow.
    const QRectF area = rect.normalized();
    const auto saturated = [](double v) { return static_cast<int>(clamp(v, -1e9, 1e9)); };
    const int left = saturated(std::floor(area.left()));
    const int top = saturated(std::floor(area.top()));
    const int right = saturated(std::ceil(area.right()));
    const int bottom = saturated(std::ceil(area.bottom()));
    capture(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TileUndo::capture(const QRect& rect)
{
    const QRect area = rect.intersected(_canvas);
    if (area.isEmpty())
        return;
    const int first_column = area.left() / TILE_SIZE;
    const int last_column = std::min(_columns - 1, area.right() / TILE_SIZE);
    const int first_row = area.top() / TILE_SIZE;
    const int last_row = std::min(_rows - 1, area.bottom() / TILE_SIZE);
    std::vector<TileKey> fresh;
    for (int ty = first_row; ty <= last_row; ++ty) {
        for (int tx = first_column; tx <= last_column; ++tx) {
            int& slot = _slot[static_cast<std::size_t>(ty) * static_cast<std::size_t>(_columns) + tx];
            if (slot >= 0)
                continue;
            slot = static_cast<int>(_before.size() + fresh.size());
            fresh.push_back(TileKey{tx, ty});
        }
    }
    // The copies only read the image, so they may be taken side by side; they join the record in
    // the order found.
    std::vector<QImage> copies(fresh.size());
    const QImage& image = *_image;
    for_each_tile(fresh.size(), [&](std::size_t i) { copies[i] = copy_tile(image, fresh[i]); });
    for (std::size_t i = 0; i < fresh.size(); ++i)
        _before.append_new(fresh[i], std::move(copies[i]));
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

std::optional<RasterUndoCommand> TileUndo::finish()
{
    TileImageMap captured;
    std::swap(captured, _before);
    std::fill(_slot.begin(), _slot.end(), -1);
    if (captured.empty())
        return std::nullopt;
    RasterUndoCommand command;
    command.frame = _frame;
    command.layer = _layer_id;
    // Each tile is compared, and copied again when changed, on its own; the record keeps the
    // capture order.
    const std::vector<TileImageMap::Entry> entries(captured.begin(), captured.end());
    std::vector<QImage> after(entries.size());
    std::vector<char> changed(entries.size(), 0);
    const QImage& image = *_image;
    for_each_tile(entries.size(), [&](std::size_t i) {
        const auto& [key, tile] = entries[i];
        if (!tile_changed(tile, image, key))
            return;
        changed[i] = 1;
        after[i] = copy_tile(image, key);
    });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!changed[i])
            continue;
        command.before.append_new(entries[i].first, entries[i].second);
        command.after.append_new(entries[i].first, std::move(after[i]));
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
