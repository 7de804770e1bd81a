#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

namespace morvane {

struct TileKey {
    int tile_x = 0;
    int tile_y = 0;
    friend bool operator==(const TileKey&, const TileKey&) = default;
};

// Tile (tile_x, tile_y) to an independent 128 x 128 premultiplied copy of that tile, in
// insertion order. Edge tiles keep the full size; their pixels beyond the image are transparent.
class TileImageMap {
public:
    using Entry = std::pair<TileKey, QImage>;

    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    bool contains(TileKey key) const { return find(key) != nullptr; }
    const QImage* find(TileKey key) const;
    // Adds or replaces, keeping the first position of a key.
    void insert(TileKey key, QImage tile);
    // Adds a key the map does not hold yet, without looking for it.
    void append_new(TileKey key, QImage tile);
    void clear() { _entries.clear(); }
    std::vector<TileKey> keys() const;

    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
};

// The history's record of one raster edit: the changed tiles of one frame image.
struct RasterUndoCommand {
    int frame = 0;
    QString layer;
    TileImageMap before;
    TileImageMap after;
    // Set by editors that can turn a held or empty frame into a key; absent reads as false.
    std::optional<bool> created_key;
    std::optional<bool> duplicate_held;

    bool has_created_key() const { return created_key.value_or(false); }
    bool has_duplicate_held() const { return duplicate_held.value_or(false); }
};

// Records the tiles of one edit of one frame image before they are painted. The image is the
// caller's own (edits happen in place) and must outlive the recorder.
class TileUndo {
public:
    // `canvas_size` bounds the capture (the project's width and height).
    TileUndo(QSize canvas_size, int frame, QString layer_id, QImage& image);
    ~TileUndo();
    TileUndo(const TileUndo&) = delete;
    TileUndo& operator=(const TileUndo&) = delete;

    int frame() const { return _frame; }
    const QString& layer_id() const { return _layer_id; }
    QImage& image() const { return *_image; }
    const TileImageMap& before() const { return _before; }

    // Copies every tile of `rect` not yet recorded; cheap for tiles already recorded.
    void capture(const QRect& rect);
    void capture(const QRectF& rect)
    {
        // A stroke captures an area per segment, nearly always within the tiles it claimed last:
        // that is told here, before any rounding. NaN fails every comparison.
        if (rect.width() >= 0.0 && rect.height() >= 0.0 && rect.x() >= _claimed_pixels.left
            && rect.y() >= _claimed_pixels.top && rect.x() + rect.width() <= _claimed_pixels.right
            && rect.y() + rect.height() <= _claimed_pixels.bottom)
            return;
        capture_outward(rect);
    }

    // The changed tiles before and after, or nothing when no pixel changed. Empties the record.
    std::optional<RasterUndoCommand> finish();

    // Paints one edit of `rect` through `edit` and gives the record capture(rect), that painting
    // and finish() would give, in one pass: band by band (a run of tiles in one tile row), each
    // band captured, painted and compared while it is still in the cache, side by side on the
    // thread pool when there are many. `edit(view, band)` is called once per band, possibly on
    // several threads at once; it paints the pixels of `band` (image coordinates, inside `rect`)
    // through `view`, an image over exactly those pixels (its (0, 0) is band.topLeft()), and
    // touches nothing else of the image. Its pixels may not depend on where a band begins: pixel
    // by pixel blends do not, but Qt's gradients and antialiased outlines step from the start of
    // each span and may come out one level apart. With `Bands::whole_rows` every band spans the
    // area's whole width (one tile row of it), so each row's span starts where it would in one
    // paint of the area: enough for Qt's gradient fills of a whole-pixel rectangle.
    using BandEdit = std::function<void(QImage& view, const QRect& band)>;
    enum class Bands { tile_runs, whole_rows };
    // What an edit can tell of a tile it has painted, so that the record neither compares nor
    // scans it: nothing, that no pixel changed, that every pixel now holds `value`, or that some
    // pixel changed and the pixels now hold more than one value.
    struct TileOutcome {
        enum class Kind { unknown, unchanged, uniform, mixed };
        Kind kind = Kind::unknown;
        quint32 value = 0;
    };
    // Asked once per tile captured by the edit, on the thread of the tile's band right after
    // `edit`, with the value all the tile's pixels held before, when they held one.
    using TileKnown = std::function<TileOutcome(TileKey key, std::optional<quint32> before)>;
    std::optional<RasterUndoCommand> edit_and_finish(const QRect& rect, const BandEdit& edit,
                                                     const TileKnown& known = {}, Bands bands = Bands::tile_runs);

private:
    class UniformTiles;
    // The tile's pixels as the record keeps them: a tile of one value shares one image with the
    // other tiles of that value. With `uniform`, also that value, or none.
    QImage take_tile(const QImage& image, TileKey key, std::optional<quint32>* uniform = nullptr) const;
    void record_changed(const TileImageMap& captured, RasterUndoCommand& command) const;
    // The tiles of `area` (inside the canvas, not empty) not captured yet, in the order they join
    // the record, each given its position there.
    std::vector<TileKey> claim_tiles(const QRect& area);
    // The record of the tiles captured so far that changed; empties the capture.
    RasterUndoCommand take_record();
    // capture() of the whole pixels `rect` touches.
    void capture_outward(const QRectF& rect);
    void set_claimed(const QRect& tiles);

    QRect _canvas;
    int _frame;
    QString _layer_id;
    QImage* _image;
    int _columns = 0;
    int _rows = 0;
    std::vector<int> _slot; // tile index to position in _before, -1 when not captured
    QRect _claimed;         // columns and rows of tiles last found captured, all of them
    struct {
        double left = 0.0, top = 0.0, right = -1.0, bottom = -1.0;
    } _claimed_pixels; // their edges in pixels; none when nothing is claimed
    TileImageMap _before;
    std::unique_ptr<UniformTiles> _uniform;
};

// The 128 x 128 tile of `image` at `key`, as a premultiplied copy (transparent beyond the image).
QImage copy_tile(const QImage& image, TileKey key);

// Writes every tile into the image at (tile_x x 128, tile_y x 128), replacing what is there,
// transparency included; parts beyond the image are clipped.
void restore_tiles(QImage& image, const TileImageMap& tiles);

// What applying a raster record needs of the project: the editable image of a frame's key (made
// a key first when needed, as a copy of the held drawing when `duplicate_held`), taking a key
// back, and marking a key's image as changed. The handle keeps the image alive while it is
// written, whatever the project's cache does meanwhile.
class RasterEditTarget {
public:
    virtual ~RasterEditTarget() = default;
    virtual std::shared_ptr<QImage> edit_image(int frame, const QString& layer_id, bool duplicate_held) = 0;
    virtual void clear_frame_key(int frame, const QString& layer_id) = 0;
    virtual void mark_dirty(int frame, const QString& layer_id) = 0;
};

// Writes one side of a raster record into the project: going back over an edit that created its
// key removes the key; otherwise the side's tiles are pasted into the key's image.
void apply_raster_undo(const RasterUndoCommand& command, bool forward, RasterEditTarget& target);

} // namespace morvane
