#include "core/fill/fill_brush.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include <QThreadPool>

#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MORVANE_FILL_SSE2 1
#else
#define MORVANE_FILL_SSE2 0
#endif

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

std::size_t band_count(int rows)
{
    return std::size_t((rows + BAND_ROWS - 1) / BAND_ROWS);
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
            for (int i = x; i < x + 4; ++i) {
                const QRgb p = in[i];
                const std::uint8_t* t = table + std::size_t(p >> 24) * 256;
                out[4 * i] = t[(p >> 16) & 0xFF];
                out[4 * i + 1] = t[(p >> 8) & 0xFF];
                out[4 * i + 2] = t[p & 0xFF];
                out[4 * i + 3] = std::uint8_t(p >> 24);
            }
        }
    }
#endif
    for (; x < width; ++x) {
        const QRgb p = in[x];
        const std::uint8_t* t = table + std::size_t(p >> 24) * 256;
        out[4 * x] = t[(p >> 16) & 0xFF];
        out[4 * x + 1] = t[(p >> 8) & 0xFF];
        out[4 * x + 2] = t[p & 0xFF];
        out[4 * x + 3] = std::uint8_t(p >> 24);
    }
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
        const std::uint8_t* px = grid.pixel(seed->x, seed->y);
        ahead->colour = std::uint32_t(px[0]) | (std::uint32_t(px[1]) << 8) | (std::uint32_t(px[2]) << 16)
            | (std::uint32_t(px[3]) << 24);
        ahead->threshold = threshold;
        ahead->plane = BoolPlane(grid.width, grid.height);
    }
    parallel_for(band_count(image.height()), [&](std::size_t b) {
        const int top = int(b) * BAND_ROWS;
        const int end = std::min(image.height(), top + BAND_ROWS);
        if (!premultiplied)
            convert_band(top, end - top);
        for (int y = top; y < end; ++y) {
            if (premultiplied && !(test && y == seed->y))
                convert_row(y);
            if (test)
                candidate_rows(grid, *ahead, y, y + 1);
        }
    });
    return {std::move(converted), grid};
}

// When every seed of a premultiplied ARGB32 `image` lies on one colour, the candidate plane of
// that colour for the kernel without the grid: its rows tested from the image's own rows, as
// straight colour only while they are tested, and as they are when the test reads alpha alone
// (the conversion keeps alpha). False, and `ahead` untouched, otherwise.
bool one_colour_candidates(const QImage& image, const std::vector<FillSeed>& seeds, int threshold,
                           CandidateAhead& ahead)
{
    if (image.format() != argb32() || seeds.empty())
        return false;
    const std::uint8_t* table = straight_table();
    const auto straight = [&](const FillSeed& s) {
        std::uint8_t px[4];
        straight_row(reinterpret_cast<const QRgb*>(image.constScanLine(s.y)) + s.x, px, 1, table);
        return std::uint32_t(px[0]) | (std::uint32_t(px[1]) << 8) | (std::uint32_t(px[2]) << 16)
            | (std::uint32_t(px[3]) << 24);
    };
    const std::uint32_t colour = straight(seeds.front());
    for (const FillSeed& s : seeds)
        if (straight(s) != colour)
            return false;
    ahead.colour = colour;
    ahead.threshold = threshold;
    ahead.plane = BoolPlane(image.width(), image.height());
    const bool as_they_are = candidate_alpha_only(colour);
    const std::size_t row_bytes = std::size_t(image.width()) * 4;
    parallel_for(
        band_count(image.height()),
        [&](std::size_t b) {
            const int top = int(b) * BAND_ROWS;
            const int end = std::min(image.height(), top + BAND_ROWS);
            std::vector<std::uint8_t> line(as_they_are ? 0 : row_bytes);
            for (int y = top; y < end; ++y) {
                const uchar* row = image.constScanLine(y);
                if (!as_they_are) {
                    straight_row(reinterpret_cast<const QRgb*>(row), line.data(), image.width(), table);
                    row = line.data();
                }
                candidate_row(row, ahead, y);
            }
        },
        qsizetype(image.width()) * image.height() < PARALLEL_PIXELS ? 1 : MAX_PASS_THREADS);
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
    const auto write_rows = [&](std::size_t b) {
        const int first = top + int(b) * BAND_ROWS;
        const int end = std::min(bottom + 1, first + BAND_ROWS);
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
    };
    parallel_for(band_count(dirty.height()), write_rows,
                 qsizetype(dirty.width()) * dirty.height() < PARALLEL_PIXELS ? 1 : MAX_PASS_THREADS);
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

std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     int threshold, int gap_close, bool contiguous, int expand,
                                                     int feather)
{
    if (reference.isNull())
        return std::nullopt;
    const std::vector<FillSeed> seeds = _bounded_seed_points(points, reference.width(), reference.height());
    if (seeds.empty())
        return std::nullopt;
    // Seeds of one colour need only that colour's candidate plane, not the grid. Else `pixels`
    // owns the memory that `grid` views; the first seed is always the kernel's first, and its
    // colour's candidate plane is tested along with the conversion.
    CandidateAhead ahead;
    std::optional<FillKernelResult> kernel;
    if (one_colour_candidates(reference, seeds, threshold, ahead)) {
        kernel = build_region_mask(reference.width(), reference.height(), seeds, threshold, gap_close, contiguous,
                                   expand, ahead);
    } else {
        const auto [pixels, grid] = rgba_array(reference, &seeds.front(), threshold, &ahead);
        kernel = build_region_mask(grid, seeds, threshold, gap_close, contiguous, expand, &ahead);
    }
    if (!kernel)
        return std::nullopt;
    const auto [dirty, count] = selected_box(kernel->selected);
    if (count <= 0)
        return std::nullopt;
    FillBrushResult result;
    if (feathers(feather, dirty.size())) {
        const QImage hard = hard_mask(kernel->selected, dirty);
        if (hard.isNull())
            return std::nullopt;
        QImage soft = feathered(hard, feather);
        if (soft.isNull())
            return std::nullopt;
        result.mask = std::move(soft);
    } else {
        // Hard-edged: the bits go along, and the image is made only for a caller that reads it.
        result.selected = std::make_shared<const BoolPlane>(std::move(kernel->selected));
        result.mask = FillMask(result.selected, dirty);
    }
    result.dirty = dirty;
    result.transparent_target = kernel->transparent_target;
    result.pixel_count = count;
    result.threshold = clamp(threshold, 0, 100);
    result.seed_count = kernel->accepted_seed_count;
    return result;
}

std::optional<FillBrushResult> build_fill_brush_mask(const QImage& reference, const QList<QPointF>& points,
                                                     const FillBrushOptions& options)
{
    return build_fill_brush_mask(reference, points, options.threshold, options.gap_close, options.contiguous,
                                 options.expand, options.feather);
}

// One request: its own copies of the inputs, a weak reference to the controller and the
// object whose signals carry the outcome back. Shared by the controller's table and the
// pool's runnable, so it outlives whichever of the two lets go first.
class FillTask {
public:
    int request_id = 0;
    QImage reference;
    QList<QPointF> points;
    FillBrushOptions options;
    std::weak_ptr<int> controller;
    FillBrushController::MaskBuilder builder;
    std::unique_ptr<FillTaskSignals> carrier;

    // Runs on the pool thread; nothing escapes it.
    void run() noexcept
    {
        try {
            if (controller.expired())
                return;
            std::optional<FillBrushResult> result;
            QString error;
            bool ok = false;
            try {
                result = builder(reference, points, options);
                ok = true;
            } catch (const MorvaneError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            } catch (...) {
                error = QStringLiteral("unknown error");
            }
            // The reference is let go before the outcome goes out: the caller's image may be
            // painted as soon as it arrives, and a copy still held here would have to be detached.
            reference = QImage();
            // Work finished after the controller went away has no one to go to.
            if (controller.expired())
                return;
            if (ok)
                Q_EMIT carrier->finished(request_id, result);
            else
                Q_EMIT carrier->failed(request_id, error);
        } catch (...) {
            // Out of memory while reporting: the request stays pending, the thread lives on.
        }
    }
};

FillBrushController::FillBrushController(QObject* parent)
    : FillBrushController(
          [](const QImage& reference, const QList<QPointF>& points, const FillBrushOptions& options) {
              return build_fill_brush_mask(reference, points, options);
          },
          parent)
{
}

FillBrushController::FillBrushController(MaskBuilder builder, QObject* parent)
    : QObject(parent), _builder(std::move(builder)), _pool(new QThreadPool(this)), _alive(std::make_shared<int>(0))
{
    qRegisterMetaType<std::optional<FillBrushResult>>();
    _pool->setMaxThreadCount(1);
}

FillBrushController::~FillBrushController()
{
    _alive.reset();
    _pool->clear();
    _pool->waitForDone();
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
    task->controller = _alive;
    task->builder = _builder;
    task->carrier = std::make_unique<FillTaskSignals>();
    connect(task->carrier.get(), &FillTaskSignals::finished, this, &FillBrushController::_task_finished,
            Qt::QueuedConnection);
    connect(task->carrier.get(), &FillTaskSignals::failed, this, &FillBrushController::_task_failed,
            Qt::QueuedConnection);
    // The carrier only sends; without a thread of its own it may be destroyed on whichever
    // thread drops the task last.
    task->carrier->moveToThread(nullptr);

    _tasks.emplace(id, task);
    _pool->start([task] { task->run(); });
    return id;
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
