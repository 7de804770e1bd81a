#include "core/fill/fill_brush.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <new>

#include "core/common/background_jobs.h"
#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/fill/sse2.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

std::vector<FillSeed> _bounded_seed_points(const QList<QPointF>& points, int width, int height)
{
    std::vector<FillSeed> seeds;
    const qsizetype n = points.size();
    if (n == 0)
        return seeds;
    std::vector<qsizetype> picked;
    if (n > MAX_FILL_SEEDS) {
        const qsizetype stride = std::max<qsizetype>(1, (n + MAX_FILL_SEEDS - 1) / MAX_FILL_SEEDS);
        for (qsizetype i = 0; i < n; i += stride)
            picked.push_back(i);
        // Both ends of the gesture always count.
        if (picked.back() != n - 1) {
            if (picked.size() >= std::size_t(MAX_FILL_SEEDS))
                picked.back() = n - 1;
            else
                picked.push_back(n - 1);
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            picked.push_back(i);
    }
    for (const qsizetype i : picked) {
        const QPointF& p = points[i];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        const std::int64_t x = round_to_int(p.x());
        const std::int64_t y = round_to_int(p.y());
        if (x < 0 || y < 0 || x >= width || y >= height)
            continue;
        const FillSeed seed{int(x), int(y)};
        if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end())
            seeds.push_back(seed);
    }
    return seeds;
}

namespace {

// Below this many pixels a pass over an image stays on the calling thread.
constexpr qsizetype PARALLEL_PIXELS = qsizetype(1) << 18;
// Rows a band of a pass takes: a band's own converted rows stay small enough for the cache.
constexpr int BAND_ROWS = 16;

// Runs work(top, end) for each band of rows first..end-1 of a pass `width` pixels wide, side by
// side when the pass covers enough pixels.
template <typename Work>
void for_each_band(int first, int end, int width, const Work& work)
{
    const int rows = end - first;
    parallel_for(
        std::size_t((rows + BAND_ROWS - 1) / BAND_ROWS),
        [&](std::size_t b) {
            const int top = first + int(b) * BAND_ROWS;
            work(top, std::min(end, top + BAND_ROWS));
        },
        qsizetype(width) * rows < PARALLEL_PIXELS ? 1 : MAX_PASS_THREADS);
}

RgbaGrid grid_of(const QImage& converted)
{
    RgbaGrid grid;
    if (!converted.isNull()) {
        grid.data = converted.constBits();
        grid.width = converted.width();
        grid.height = converted.height();
        grid.channels = 4;
        grid.bytes_per_line = converted.bytesPerLine();
    }
    return grid;
}

// Qt's conversion of premultiplied ARGB32 to straight RGBA8888, channel by channel: entry
// 256 a + v is the straight value of a colour channel v under alpha a (0 under alpha 0). Made by
// that conversion itself, once, so that rows converted through it are exactly Qt's: its result
// for a pixel depends on that pixel alone.
const std::uint8_t* straight_table()
{
    static const std::vector<std::uint8_t> table = [] {
        QImage probe(256, 256, argb32());
        if (probe.isNull())
            throw std::bad_alloc();
        for (int a = 0; a < 256; ++a) {
            auto* row = reinterpret_cast<QRgb*>(probe.scanLine(a));
            for (int v = 0; v < 256; ++v)
                row[v] = (QRgb(a) << 24) | (QRgb(v) << 16) | (QRgb(v) << 8) | QRgb(v);
        }
        const QImage straight = probe.convertToFormat(QImage::Format_RGBA8888);
        if (straight.isNull())
            throw std::bad_alloc();
        std::vector<std::uint8_t> t(65536);
        for (int a = 0; a < 256; ++a) {
            const uchar* row = straight.constScanLine(a);
            for (int v = 0; v < 256; ++v)
                t[std::size_t(a) * 256 + std::size_t(v)] = row[4 * v];
        }
        return t;
    }();
    return table.data();
}

// One premultiplied ARGB32 pixel as straight RGBA8888 bytes, through the table.
inline void straight_pixel(QRgb p, std::uint8_t* out, const std::uint8_t* table)
{
    const std::uint8_t* t = table + std::size_t(p >> 24) * 256;
    out[0] = t[(p >> 16) & 0xFF];
    out[1] = t[(p >> 8) & 0xFF];
    out[2] = t[p & 0xFF];
    out[3] = std::uint8_t(p >> 24);
}

// One row of premultiplied ARGB32 as straight RGBA8888. Opaque pixels only change byte order
// and clear ones become 0, four at a time where all four are alike; the others take the table.
void straight_row(const QRgb* in, std::uint8_t* out, int width, const std::uint8_t* table)
{
    int x = 0;
#if MORVANE_FILL_SSE2
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i green_alpha = _mm_set1_epi32(int(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i a = _mm_and_si128(v, alpha);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 4 * x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xFFFF) {
            const __m128i swapped = _mm_or_si128(
                _mm_and_si128(v, green_alpha),
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
            _mm_storeu_si128(dst, swapped);
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) {
            _mm_storeu_si128(dst, zero);
        } else {
            for (int i = x; i < x + 4; ++i)
                straight_pixel(in[i], out + 4 * i, table);
        }
    }
#endif
    for (; x < width; ++x)
        straight_pixel(in[x], out + 4 * x, table);
}

// The grid of `image`; with `seed`, also the candidate plane of the seed pixel's colour at
// `threshold`, each row tested just after it is converted, while it is in the cache. The plane
// stays empty when the image is converted in one piece.
std::pair<QImage, RgbaGrid> rgba_array(const QImage& image, const FillSeed* seed, int threshold,
                                       CandidateAhead* ahead)
{
    QImage converted;
    if (image.depth() != 32 || image.format() == QImage::Format_RGBA8888
        || qsizetype(image.width()) * image.height() < PARALLEL_PIXELS) {
        converted = image.convertToFormat(QImage::Format_RGBA8888);
        return {converted, grid_of(converted)};
    }
    converted = QImage(image.size(), QImage::Format_RGBA8888);
    if (converted.isNull())
        return {QImage(), RgbaGrid()};
    // Band by band, side by side: the conversion works pixel by pixel, so each band's is the
    // whole image's on its rows.
    uchar* out = converted.bits();
    const qsizetype out_stride = converted.bytesPerLine();
    const std::size_t row_bytes = std::size_t(image.width()) * 4;
    const bool premultiplied = image.format() == argb32();
    const std::uint8_t* table = premultiplied ? straight_table() : nullptr;
    const auto convert_row = [&](int y) {
        straight_row(reinterpret_cast<const QRgb*>(image.constScanLine(y)), out + y * out_stride, image.width(),
                     table);
    };
    // Other 32-bit formats go through Qt a band at a time.
    const auto convert_band = [&](int top, int rows) {
        const QImage band(image.constScanLine(top), image.width(), rows, image.bytesPerLine(), image.format());
        const QImage done = band.convertToFormat(QImage::Format_RGBA8888);
        if (done.isNull())
            throw std::bad_alloc();
        for (int y = 0; y < rows; ++y)
            std::memcpy(out + (top + y) * out_stride, done.constScanLine(y), row_bytes);
    };
    const RgbaGrid grid = grid_of(converted);
    const bool test = seed && ahead && grid.valid() && grid.width > seed->x && grid.height > seed->y
        && seed->x >= 0 && seed->y >= 0;
    // The seed's own row goes first: its converted colour is what the others are tested against.
    if (test) {
        if (premultiplied)
            convert_row(seed->y);
        else
            convert_band(seed->y, 1);
        ahead->colour = colour_key(grid.pixel(seed->x, seed->y));
        ahead->threshold = threshold;
        ahead->plane = BoolPlane(grid.width, grid.height);
    }
    for_each_band(0, image.height(), image.width(), [&](int top, int end) {
        if (!premultiplied)
            convert_band(top, end - top);
        for (int y = top; y < end; ++y) {
            if (premultiplied && !(test && y == seed->y))
                convert_row(y);
            if (test)
                candidate_row(grid.pixel(0, y), *ahead, y);
        }
    });
    return {std::move(converted), grid};
}

// The straight colour of the pixel at `seed` of a premultiplied ARGB32 image, as its colour_key.
std::uint32_t straight_colour(const QImage& image, const FillSeed& seed)
{
    std::uint8_t px[4];
    straight_row(reinterpret_cast<const QRgb*>(image.constScanLine(seed.y)) + seed.x, px, 1, straight_table());
    return colour_key(px);
}

// The candidate plane of `ahead`'s colour and threshold over a premultiplied ARGB32 image: its
// rows tested from the image's own rows, as straight colour only while they are tested, and as
// they are when the test reads alpha alone (the conversion keeps alpha). False when `stop`,
// asked before each band, said to stop: the plane is then incomplete.
bool candidate_plane(const QImage& image, CandidateAhead& ahead, const FillStop& stop = {})
{
    const std::uint8_t* table = straight_table();
    ahead.plane = BoolPlane(image.width(), image.height());
    const bool as_they_are = candidate_alpha_only(ahead.colour);
    const std::size_t row_bytes = std::size_t(image.width()) * 4;
    std::atomic<bool> stopped{false};
    for_each_band(0, image.height(), image.width(), [&](int top, int end) {
        if (stopped.load(std::memory_order_relaxed) || (stop && stop())) {
            stopped.store(true, std::memory_order_relaxed);
            return;
        }
        std::vector<std::uint8_t> line(as_they_are ? 0 : row_bytes);
        for (int y = top; y < end; ++y) {
            const uchar* row = image.constScanLine(y);
            if (!as_they_are) {
                straight_row(reinterpret_cast<const QRgb*>(row), line.data(), image.width(), table);
                row = line.data();
            }
            candidate_row(row, ahead, y);
        }
    });
    return !stopped.load();
}

// When every seed of a premultiplied ARGB32 `image` lies on one colour, the candidate plane of
// that colour for the kernel without the grid. False, and `ahead` untouched, otherwise.
bool one_colour_candidates(const QImage& image, const std::vector<FillSeed>& seeds, int threshold,
                           CandidateAhead& ahead)
{
    if (image.format() != argb32() || seeds.empty())
        return false;
    const std::uint32_t colour = straight_colour(image, seeds.front());
    for (const FillSeed& s : seeds)
        if (straight_colour(image, s) != colour)
            return false;
    ahead.colour = colour;
    ahead.threshold = threshold;
    candidate_plane(image, ahead);
    return true;
}

} // namespace

std::pair<QImage, RgbaGrid> _rgba_array(const QImage& image)
{
    return rgba_array(image, nullptr, 0, nullptr);
}

namespace {

// The bounding box of the selected pixels and their count; an empty box and 0 when none is.
std::pair<QRect, int> selected_box(const BoolPlane& selected)
{
    int left = selected.width(), right = -1, top = -1, bottom = -1;
    std::int64_t count = 0;
    const int words = selected.words_per_row();
    for (int y = 0; y < selected.height(); ++y) {
        const std::uint64_t* row = selected.row(y);
        int first = 0;
        while (first < words && row[first] == 0)
            ++first;
        if (first == words)
            continue;
        int last = words - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first * 64 + std::countr_zero(row[first]));
        right = std::max(right, last * 64 + 63 - std::countl_zero(row[last]));
        if (top < 0)
            top = y;
        bottom = y;
        // Most words of a large region are full or empty: they skip the bit count, a library
        // call on the baseline instruction set.
        for (int w = first; w <= last; ++w) {
            const std::uint64_t word = row[w];
            count += word == ~std::uint64_t(0) ? 64 : word == 0 ? 0 : std::popcount(word);
        }
    }
    if (count == 0)
        return {QRect(), 0};
    return {QRect(QPoint(left, top), QPoint(right, bottom)), int(count)};
}

// The hard-edged mask of `selected` over `dirty` (inside the plane, not empty); null when its
// memory cannot be had.
QImage hard_mask(const BoolPlane& selected, const QRect& dirty)
{
    QImage mask(dirty.size(), QImage::Format_RGBA8888);
    if (mask.isNull())
        return QImage();
    // Every pixel of the box is written, a word of 64 at a time where the word is all one way,
    // so a frame-sized region costs about one pass over the mask's memory, in bands side by side.
    uchar* bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    const int left = dirty.left(), right = dirty.right(), top = dirty.top(), bottom = dirty.bottom();
    for_each_band(top, bottom + 1, dirty.width(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const std::uint64_t* row = selected.row(y);
            auto* out = reinterpret_cast<std::uint32_t*>(bits + (y - top) * stride);
            int x = left;
            while (x <= right) {
                const std::uint64_t word = row[x >> 6];
                const int word_end = std::min(right + 1, ((x >> 6) + 1) * 64);
                if (word == 0 || word == ~std::uint64_t(0)) {
                    std::fill(out + (x - left), out + (word_end - left), word == 0 ? 0u : 0xFFFFFFFFu);
                } else {
                    for (; x < word_end; ++x)
                        out[x - left] = 0u - std::uint32_t((word >> (x & 63)) & 1u);
                }
                x = word_end;
            }
        }
    });
    return mask;
}

// Whether the feather (clamped to 0..12) softens a mask of this size.
bool feathers(int feather, QSize size)
{
    return clamp(feather, 0, 12) > 0 && size.width() > 2 && size.height() > 2;
}

// The mask's edges softened by shrinking and re-enlarging it, as premultiplied ARGB32.
QImage feathered(const QImage& mask, int feather)
{
    const int divisor = std::max(2, clamp(feather, 0, 12) + 1);
    const int w = mask.width();
    const int h = mask.height();
    const QImage small = mask.scaled(std::max(1, w / divisor), std::max(1, h / divisor), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    return small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(argb32());
}

} // namespace

struct FillMask::Pending {
    std::shared_ptr<const BoolPlane> selected;
    QRect dirty;
    std::once_flag made;
    QImage image;
};

FillMask::FillMask(QImage image) : _made(std::move(image)) { }

FillMask::FillMask(std::shared_ptr<const BoolPlane> selected, const QRect& dirty)
{
    if (!selected || dirty.isEmpty() || dirty.left() < 0 || dirty.top() < 0 || dirty.right() >= selected->width()
        || dirty.bottom() >= selected->height())
        return;
    _pending = std::make_shared<Pending>();
    _pending->selected = std::move(selected);
    _pending->dirty = dirty;
}

bool FillMask::isNull() const
{
    return _pending ? false : _made.isNull();
}

QSize FillMask::size() const
{
    return _pending ? _pending->dirty.size() : _made.size();
}

QImage::Format FillMask::format() const
{
    return _pending ? QImage::Format_RGBA8888 : _made.format();
}

int FillMask::depth() const
{
    return _pending ? 32 : _made.depth();
}

const QImage& FillMask::image() const
{
    if (!_pending)
        return _made;
    // An exception leaves the flag unset, so the next caller tries again.
    std::call_once(_pending->made, [this] {
        QImage image = hard_mask(*_pending->selected, _pending->dirty);
        if (image.isNull())
            throw std::bad_alloc();
        _pending->image = std::move(image);
    });
    return _pending->image;
}

std::tuple<QImage, QRect, int> _mask_image(const BoolPlane& selected, int feather)
{
    const auto [dirty, count] = selected_box(selected);
    if (count == 0)
        return {QImage(), QRect(), 0};
    QImage mask = hard_mask(selected, dirty);
    if (mask.isNull())
        return {QImage(), QRect(), 0};
    if (feathers(feather, mask.size()))
        mask = feathered(mask, feather);
    return {mask, dirty, count};
}

namespace {

// The kernel's region of `seeds` in a premultiplied ARGB32 reference (or any other) as
// build_fill_brush_mask finds it: the candidates of one colour alone when every seed has it, else
// the grid with the first seed's colour tested along with the conversion.
std::optional<FillKernelResult> kernel_region(const QImage& reference, const std::vector<FillSeed>& seeds,
                                              int threshold, int gap_close, bool contiguous, int expand)
{
    CandidateAhead ahead;
    if (one_colour_candidates(reference, seeds, threshold, ahead))
        return build_region_mask(reference.width(), reference.height(), seeds, threshold, gap_close, contiguous,
                                 expand, ahead);
    // `pixels` owns the memory that `grid` views; the first seed is always the kernel's first.
    const auto [pixels, grid] = rgba_array(reference, &seeds.front(), threshold, &ahead);
    return build_region_mask(grid, seeds, threshold, gap_close, contiguous, expand, &ahead);
}

// The result of a region: hard-edged, its bits go along and the image is made only for a caller
// that reads it.
std::optional<FillBrushResult> result_of(std::shared_ptr<const BoolPlane> selected, const QRect& dirty, int count,
                                         bool transparent, int seeds, int threshold, int feather)
{
    if (count <= 0)
        return std::nullopt;
    FillBrushResult result;
    if (feathers(feather, dirty.size())) {
        const QImage hard = hard_mask(*selected, dirty);
        if (hard.isNull())
            return std::nullopt;
        QImage soft = feathered(hard, feather);
        if (soft.isNull())
            return std::nullopt;
        result.mask = std::move(soft);
    } else {
        result.selected = std::move(selected);
        result.mask = FillMask(result.selected, dirty);
    }
    result.dirty = dirty;
    result.transparent_target = transparent;
    result.pixel_count = count;
    result.threshold = clamp(threshold, 0, 100);
    result.seed_count = seeds;
    return result;
}

std::optional<FillBrushResult> result_of(FillKernelResult&& kernel, int threshold, int feather)
{
    const auto [dirty, count] = selected_box(kernel.selected);
    if (count <= 0)
        return std::nullopt;
    return result_of(std::make_shared<const BoolPlane>(std::move(kernel.selected)), dirty, count,
                     kernel.transparent_target, kernel.accepted_seed_count, threshold, feather);
}

} // namespace

// The prepared region of one press. Made on the GUI thread, which then reads only what is fixed
// at its making and may set `cancelled` while the worker runs it; once `finished` is set, the
// request that took it may use the rest on its own thread, the worker no longer touching it.
class FillPreparation {
public:
    FillPreparation(const QImage& image, FillSeed first, const FillBrushOptions& given)
        : key(image.cacheKey()), size(image.size()), options(given), seed(first),
          colour(straight_colour(image, first)), reference(image)
    {
    }

    const qint64 key;
    const QSize size;
    const FillBrushOptions options;
    const FillSeed seed;
    const std::uint32_t colour;
    std::atomic<bool> cancelled{false};
    // Set by the worker as its last step.
    std::atomic<bool> finished{false};

    // What the worker made; no region when the work was cancelled or failed.
    std::unique_ptr<PreparedRegion> region;
    QRect dirty;
    int count = 0;

    // How far a request for `image` and `seeds` may use it: not at all unless the pixels and the
    // threshold are the same and the first seed lies on the prepared colour; wholly when every
    // seed does.
    enum class Serves { no, first_seed, every_seed };
    Serves serves(const QImage& image, const std::vector<FillSeed>& seeds, int threshold) const
    {
        if (image.cacheKey() != key || image.size() != size || image.format() != argb32()
            || threshold != options.threshold || seeds.empty() || straight_colour(image, seeds.front()) != colour)
            return Serves::no;
        const bool every = std::all_of(seeds.begin() + 1, seeds.end(),
                                       [&](const FillSeed& s) { return straight_colour(image, s) == colour; });
        return every ? Serves::every_seed : Serves::first_seed;
    }

    // `also_stop`, when given, is asked at every check beside `cancelled`; for tests.
    void run(const FillStop& also_stop = {}) noexcept
    {
        try {
            // A cancelled preparation stops at the next band or kernel stage, not at the end of one.
            const FillStop stop = [this, &also_stop] {
                return cancelled.load(std::memory_order_relaxed) || (also_stop && also_stop());
            };
            if (!stop()) {
                CandidateAhead ahead;
                ahead.colour = colour;
                ahead.threshold = options.threshold;
                if (candidate_plane(reference, ahead, stop) && !stop()) {
                    region = PreparedRegion::make(size.width(), size.height(), seed, options.threshold,
                                                  options.gap_close, options.contiguous, options.expand,
                                                  std::move(ahead), stop);
                    if (region)
                        std::tie(dirty, count) = selected_box(*region->region());
                }
            }
        } catch (...) {
            // Out of memory: the request works the region out itself.
            region.reset();
        }
        // The caller's image may be painted once the gesture ends; a copy kept here would detach it.
        reference = QImage();
        finished.store(true, std::memory_order_release);
    }

private:
    QImage reference;
};

namespace {

std::shared_ptr<FillPreparation> make_preparation(const QImage& reference, QPointF first,
                                                  const FillBrushOptions& options)
{
    if (reference.isNull() || reference.format() != argb32())
        return nullptr;
    const std::vector<FillSeed> seeds = _bounded_seed_points(QList<QPointF>{first}, reference.width(),
                                                             reference.height());
    if (seeds.empty())
        return nullptr;
    return std::make_shared<FillPreparation>(reference, seeds.front(), options);
}

using Serves = FillPreparation::Serves;

// The prepared region as the answer to a request for `seeds` (the request's result, which may be
// none), when the preparation serves every seed, the options match and the kernel's walk ends in
// that region; no value otherwise. Feathering aside, this is a few bit lookups.
std::optional<std::optional<FillBrushResult>> prepared_answer(const std::vector<FillSeed>& seeds,
                                                              const FillBrushOptions& o, FillPreparation& prepared,
                                                              Serves serving)
{
    if (!prepared.region || serving != Serves::every_seed)
        return std::nullopt;
    const FillBrushOptions& p = prepared.options;
    if (p.gap_close != o.gap_close || p.contiguous != o.contiguous || p.expand != o.expand)
        return std::nullopt;
    PreparedRegion& ready = *prepared.region;
    const std::optional<int> accepted = ready.accepted_seeds(seeds);
    if (!accepted)
        return std::nullopt;
    if (*accepted == 0)
        return std::optional<FillBrushResult>();
    return result_of(ready.region(), prepared.dirty, prepared.count, candidate_alpha_only(prepared.colour), *accepted,
                     o.threshold, o.feather);
}

// The work of one request; with a preparation that ran on the same reference and threshold,
// whatever of it fits.
std::optional<FillBrushResult> fill_mask(const QImage& reference, const QList<QPointF>& points,
                                         const FillBrushOptions& o, FillPreparation* prepared, PreparedUse* use)
{
    if (use)
        *use = PreparedUse::none;
    if (reference.isNull())
        return std::nullopt;
    const std::vector<FillSeed> seeds = _bounded_seed_points(points, reference.width(), reference.height());
    if (seeds.empty())
        return std::nullopt;
    const Serves serving =
        prepared && prepared->region ? prepared->serves(reference, seeds, o.threshold) : Serves::no;
    if (serving == Serves::no) {
        std::optional<FillKernelResult> kernel =
            kernel_region(reference, seeds, o.threshold, o.gap_close, o.contiguous, o.expand);
        return kernel ? result_of(std::move(*kernel), o.threshold, o.feather) : std::nullopt;
    }
    if (std::optional<std::optional<FillBrushResult>> answer = prepared_answer(seeds, o, *prepared, serving)) {
        if (use)
            *use = PreparedUse::region;
        return std::move(*answer);
    }
    // Seeds off the prepared colour, another region or other options: the kernel, on the prepared
    // colour's candidates.
    if (use)
        *use = PreparedUse::candidates;
    CandidateAhead ahead = prepared->region->take_candidates();
    prepared->region.reset(); // spent
    std::optional<FillKernelResult> kernel;
    if (serving == Serves::every_seed) {
        kernel = build_region_mask(reference.width(), reference.height(), seeds, o.threshold, o.gap_close,
                                   o.contiguous, o.expand, ahead);
    } else {
        const auto [pixels, grid] = rgba_array(reference, nullptr, 0, nullptr);
        kernel = build_region_mask(grid, seeds, o.threshold, o.gap_close, o.contiguous, o.expand, &ahead);
    }
    return kernel ? result_of(std::move(*kernel), o.threshold, o.feather) : std::nullopt;
}

} // namespace

std::shared_ptr<FillPreparation> _prepare_fill(const QImage& reference, QPointF first, const FillBrushOptions& options,
                                               const FillStop& stop)
{
    std::shared_ptr<FillPreparation> prepared = make_preparation(reference, first, options);
    if (prepared)
        prepared->run(stop);
    return prepared;
}

bool _prepared_region_found(const FillPreparation& prepared)
{
    return prepared.finished.load(std::memory_order_acquire) && prepared.region != nullptr;
}

std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     const FillBrushOptions& options, FillPreparation* prepared,
                                                     PreparedUse* use)
{
    return fill_mask(reference, points, options, prepared, use);
}

std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     int threshold, int gap_close, bool contiguous, int expand,
                                                     int feather)
{
    return fill_mask(reference, points, FillBrushOptions{threshold, gap_close, contiguous, expand, feather}, nullptr,
                     nullptr);
}

std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     const FillBrushOptions& options)
{
    return fill_mask(reference, points, options, nullptr, nullptr);
}

// What a task sends back: a result (none when no region was found), or the reason it failed.
struct FillOutcome {
    int request_id = 0;
    bool ok = false;
    std::optional<FillBrushResult> result;
    QString error;
};

// One request: its own copies of the inputs. Shared by the controller's table and the job, so it
// outlives whichever of the two lets go first.
class FillTask {
public:
    int request_id = 0;
    QImage reference;
    QList<QPointF> points;
    FillBrushOptions options;
    FillBrushController::MaskBuilder builder;
    // Made at the gesture's press and run before this task; the builder's work is then done here.
    std::shared_ptr<FillPreparation> prepared;

    // Runs on the worker; failures come back in the outcome.
    FillOutcome run()
    {
        FillOutcome outcome{request_id, false, std::nullopt, {}};
        try {
            outcome.result = prepared ? build_fill_brush_mask(reference, points, options, prepared.get())
                                      : builder(reference, points, options);
            outcome.ok = true;
        } catch (const MorvaneError& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
        }
        // The reference is let go before the outcome goes out: the caller's image may be painted
        // as soon as it arrives, and a copy still held here would have to be detached.
        reference = QImage();
        prepared.reset();
        return outcome;
    }
};

FillBrushController::FillBrushController(QObject* parent)
    : FillBrushController(
          [](const QImage& reference, const QList<QPointF>& points, const FillBrushOptions& options) {
              return build_fill_brush_mask(reference, points, options);
          },
          parent)
{
    _prepares = true;
}

FillBrushController::FillBrushController(MaskBuilder builder, QObject* parent)
    : QObject(parent), _builder(std::move(builder)), _jobs(std::make_unique<BackgroundJobs>(1))
{
    qRegisterMetaType<std::optional<FillBrushResult>>();
}

FillBrushController::~FillBrushController()
{
    _jobs.reset();
}

int FillBrushController::request_fill(const QImage& reference, const QList<QPointF>& points,
                                      const FillBrushOptions& options)
{
    const int id = ++_last_request_id;
    _active_request_id = id;

    auto task = std::make_shared<FillTask>();
    task->request_id = id;
    // The task's own copy: the worker only reads it, and copy-on-write gives any later painting
    // of the caller's image memory of its own, so the pixels need not be duplicated here.
    task->reference = reference;
    task->points = QList<QPointF>(points.cbegin(), points.cend());
    task->options = options;
    task->builder = _builder;
    // The preparation goes with the request that may use it and is dropped before it waits for it
    // otherwise; it is never offered to a later request.
    std::vector<FillSeed> seeds;
    Serves serving = Serves::no;
    if (std::shared_ptr<FillPreparation> prepared = std::exchange(_preparation, nullptr)) {
        seeds = _bounded_seed_points(points, reference.width(), reference.height());
        serving = prepared->serves(reference, seeds, options.threshold);
        if (serving != Serves::no)
            task->prepared = std::move(prepared);
        else
            prepared->cancelled = true;
    }
    _tasks.emplace(id, task);
    // A finished preparation that holds an unfeathered answer needs no worker (a feather is a
    // blur this thread should not run): the outcome is sent from here, queued like any other,
    // which spares the two thread hops of a release.
    if (task->prepared && task->prepared->finished.load(std::memory_order_acquire)
        && !feathers(options.feather, task->prepared->dirty.size())) {
        std::optional<std::optional<FillBrushResult>> answer;
        try {
            answer = prepared_answer(seeds, options, *task->prepared, serving);
        } catch (...) {
            // Out of memory part way: the worker starts afresh, without the preparation.
            task->prepared.reset();
        }
        if (answer) {
            ++_answered_here_count;
            task->prepared.reset();
            task->reference = QImage();
            QMetaObject::invokeMethod(
                this, [this, id, result = std::move(*answer)] { _task_finished(id, result); },
                Qt::QueuedConnection);
            return id;
        }
    }
    _jobs->submit(
        this, [task] { return task->run(); },
        [this](const FillOutcome& outcome) {
            if (outcome.ok)
                _task_finished(outcome.request_id, outcome.result);
            else
                _task_failed(outcome.request_id, outcome.error);
        });
    return id;
}

void FillBrushController::prepare_fill(const QImage& reference, QPointF first, const FillBrushOptions& options)
{
    cancel_preparation();
    if (!_prepares)
        return;
    std::shared_ptr<FillPreparation> prepared = make_preparation(reference, first, options);
    if (!prepared)
        return;
    _preparation = prepared;
    // Queued before the request, which the single worker then runs after it.
    _jobs->submit([prepared] { prepared->run(); });
}

void FillBrushController::cancel_preparation()
{
    if (std::shared_ptr<FillPreparation> prepared = std::exchange(_preparation, nullptr))
        prepared->cancelled = true;
}

void FillBrushController::_wait_for_worker()
{
    _jobs->wait();
}

void FillBrushController::_task_finished(int request_id, const std::optional<FillBrushResult>& result)
{
    _tasks.erase(request_id);
    if (request_id != _active_request_id)
        return;
    Q_EMIT fill_ready(request_id, result);
}

void FillBrushController::_task_failed(int request_id, const QString& message)
{
    _tasks.erase(request_id);
    if (request_id != _active_request_id)
        return;
    Q_EMIT failed(message);
}

} // namespace morvane
