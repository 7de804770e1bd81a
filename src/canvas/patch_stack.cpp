#include "canvas/patch_stack.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/common/background_jobs.h"
#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/render/byte_mul.h"
#include "core/render/scanline_blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// Source-over of one drawing pixel at full opacity onto the pixel under it: byte_mul by 255 keeps
// a pixel and by 0 clears it, so transparent and opaque pixels need no case of their own.
inline std::uint32_t over(std::uint32_t s, std::uint32_t under)
{
    return s + byte_mul(under, 255u - (s >> 24));
}

#if defined(__SSE2__)
// Four pixels of over() at once, channel by channel in 16-bit lanes, where x * a + (x * a >> 8)
// + 0x80 stays below 65536; the sum with the source is taken on whole pixels as over() takes it.
inline __m128i over4(__m128i s, __m128i under)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    const __m128i pairs = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    const __m128i a_low = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i a_high = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(under, zero), a_low);
    __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(under, zero), a_high);
    low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), half), 8);
    high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), half), 8);
    return _mm_add_epi32(s, _mm_packus_epi16(low, high));
}
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define MORVANE_PATCH_AVX2 1
#include <immintrin.h>

// Eight pixels of over() at once, as over4.
__attribute__((target("avx2"))) inline __m256i over8(__m256i s, __m256i under)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inverse = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
    const __m256i pairs = _mm256_or_si256(inverse, _mm256_slli_epi32(inverse, 16));
    const __m256i a_low = _mm256_unpacklo_epi32(pairs, pairs);
    const __m256i a_high = _mm256_unpackhi_epi32(pairs, pairs);
    const __m256i half = _mm256_set1_epi16(0x80);
    __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(under, zero), a_low);
    __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(under, zero), a_high);
    low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(low, _mm256_srli_epi16(low, 8)), half), 8);
    high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(high, 8)), half), 8);
    return _mm256_add_epi32(s, _mm256_packus_epi16(low, high));
}

template <bool Stream>
__attribute__((target("avx2"))) inline void store8(std::uint32_t* at, __m256i pixels)
{
    if constexpr (Stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(at), pixels);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
}

template <bool Stream>
__attribute__((target("avx2"))) void over_rows_avx2(uchar* target_row, qsizetype target_stride,
                                                    const uchar* below_row, qsizetype below_stride,
                                                    const uchar* drawing_row, qsizetype drawing_stride, int width,
                                                    int height)
{
    const __m256i colour_bits = _mm256_set1_epi32(0x00ffffff);
    const __m256i ones = _mm256_set1_epi32(-1);
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target_row);
        const auto* under = reinterpret_cast<const std::uint32_t*>(below_row);
        const auto* src = reinterpret_cast<const std::uint32_t*>(drawing_row);
        int x = 0;
        if constexpr (Stream) {
            for (; x < width && (reinterpret_cast<std::uintptr_t>(dst + x) & 31) != 0; ++x)
                dst[x] = over(src[x], under[x]);
        }
        for (; x + 16 <= width; x += 16) {
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 8));
            // Sixteen opaque drawing pixels hide the layers under them, whose line is not read.
            const __m256i opaque = _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_and_si256(s0, s1), colour_bits), ones);
            if (_mm256_movemask_epi8(opaque) == -1) {
                store8<Stream>(dst + x, s0);
                store8<Stream>(dst + x + 8, s1);
                continue;
            }
            const __m256i u0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
            const __m256i u1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x + 8));
            store8<Stream>(dst + x, over8(s0, u0));
            store8<Stream>(dst + x + 8, over8(s1, u1));
        }
        for (; x + 8 <= width; x += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
            store8<Stream>(dst + x, over8(s, u));
        }
        for (; x < width; ++x)
            dst[x] = over(src[x], under[x]);
        target_row += target_stride;
        below_row += below_stride;
        drawing_row += drawing_stride;
    }
    // Streamed lines reach memory before whoever reads the target next.
    if constexpr (Stream)
        _mm_sfence();
}
#endif

#if defined(__SSE2__)
template <bool Stream>
inline void store4(std::uint32_t* at, __m128i pixels)
{
    if constexpr (Stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(at), pixels);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels);
}
#endif

// over() along rows, four pixels at a time where SSE2 is there.
template <bool Stream>
void over_rows(uchar* target_row, qsizetype target_stride, const uchar* below_row, qsizetype below_stride,
               const uchar* drawing_row, qsizetype drawing_stride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target_row);
        const auto* under = reinterpret_cast<const std::uint32_t*>(below_row);
        const auto* src = reinterpret_cast<const std::uint32_t*>(drawing_row);
        int x = 0;
#if defined(__SSE2__)
        if constexpr (Stream) {
            for (; x < width && (reinterpret_cast<std::uintptr_t>(dst + x) & 15) != 0; ++x)
                dst[x] = over(src[x], under[x]);
        }
        const __m128i colour_bits = _mm_set1_epi32(0x00ffffff);
        const __m128i ones = _mm_set1_epi32(-1);
        for (; x + 16 <= width; x += 16) {
            __m128i s[4];
            for (int k = 0; k < 4; ++k)
                s[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4 * k));
            // As in the AVX2 rows: sixteen opaque drawing pixels leave the layers under unread.
            const __m128i all = _mm_and_si128(_mm_and_si128(s[0], s[1]), _mm_and_si128(s[2], s[3]));
            const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(all, colour_bits), ones)) == 0xffff;
            for (int k = 0; k < 4; ++k) {
                const __m128i blended =
                    opaque ? s[k] : over4(s[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x + 4 * k)));
                store4<Stream>(dst + x + 4 * k, blended);
            }
        }
        for (; x + 4 <= width; x += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
            store4<Stream>(dst + x, over4(s, u));
        }
#endif
        for (; x < width; ++x)
            dst[x] = over(src[x], under[x]);
        target_row += target_stride;
        below_row += below_stride;
        drawing_row += drawing_stride;
    }
#if defined(__SSE2__)
    if constexpr (Stream)
        _mm_sfence();
#endif
}

using OverRowsFunction = void (*)(uchar*, qsizetype, const uchar*, qsizetype, const uchar*, qsizetype, int, int);

// The widest rows the machine has; `stream` writes the target past the cache, for areas so large
// that their lines would only push out what is read next.
OverRowsFunction widest_over_rows(bool stream)
{
#if defined(MORVANE_PATCH_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return stream ? over_rows_avx2<true> : over_rows_avx2<false>;
#endif
    return stream ? over_rows<true> : over_rows<false>;
}

// Areas from this many pixels on are frame-sized edits: passed in bands side by side, and a fill's
// bands stream the target.
constexpr qsizetype LARGE_AREA = qsizetype(1) << 18;

bool large_area(const QRect& area)
{
    return qsizetype(area.width()) * area.height() >= LARGE_AREA;
}

// The drawing over the layers under it at full opacity in `area` of `target` (its pixels at
// `target_bits`), read from both and written once.
void drawing_over_below_rows(uchar* target_bits, qsizetype target_stride, const QImage& below, const QImage& drawing,
                             const QRect& area, bool stream)
{
    const qsizetype below_stride = below.bytesPerLine();
    const qsizetype drawing_stride = drawing.bytesPerLine();
    widest_over_rows(stream)(target_bits + area.top() * target_stride + area.left() * 4, target_stride,
                             below.constBits() + area.top() * below_stride + area.left() * 4, below_stride,
                             drawing.constBits() + area.top() * drawing_stride + area.left() * 4, drawing_stride,
                             area.width(), area.height());
}

// The pixels of `from` outside `area` into `to`, an image of the same size and format.
void copy_outside(QImage& to, const QImage& from, const QRect& area)
{
    const int width = from.width();
    for (int y = 0; y < from.height(); ++y) {
        uchar* out = to.scanLine(y);
        const uchar* in = from.constScanLine(y);
        if (y < area.top() || y > area.bottom()) {
            std::memcpy(out, in, std::size_t(width) * 4);
            continue;
        }
        std::memcpy(out, in, std::size_t(area.left()) * 4);
        std::memcpy(out + (area.right() + 1) * 4, in + (area.right() + 1) * 4, std::size_t(width - 1 - area.right()) * 4);
    }
}

} // namespace

namespace detail {

bool over_rows_available(OverRows variant)
{
    switch (variant) {
    case OverRows::scalar:
        return true;
    case OverRows::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case OverRows::avx2:
#if defined(MORVANE_PATCH_AVX2)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

void over_row(OverRows variant, std::uint32_t* target, const std::uint32_t* below, const std::uint32_t* drawing,
              int width, bool stream)
{
    auto* dst = reinterpret_cast<uchar*>(target);
    const auto* under = reinterpret_cast<const uchar*>(below);
    const auto* src = reinterpret_cast<const uchar*>(drawing);
    const qsizetype stride = qsizetype(width) * 4;
    switch (variant) {
    case OverRows::scalar:
        for (int x = 0; x < width; ++x)
            target[x] = over(drawing[x], below[x]);
        return;
    case OverRows::sse2:
        (stream ? over_rows<true> : over_rows<false>)(dst, stride, under, stride, src, stride, width, 1);
        return;
    case OverRows::avx2:
#if defined(MORVANE_PATCH_AVX2)
        (stream ? over_rows_avx2<true> : over_rows_avx2<false>)(dst, stride, under, stride, src, stride, width, 1);
#endif
        return;
    }
}

} // namespace detail

// One background blend of the layers under the painted one. Whoever claims it first does it: the
// worker, or the patch that needs it before the worker has started (which then builds tiles as
// usual and leaves the worker nothing to do).
struct PatchStack::Preparation {
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    QImage below; // null when the blend failed
};

PatchStack::PatchStack(int frame, const QString& layer_id, QSize canvas)
    : _frame(frame), _layer_id(layer_id), _canvas(canvas), _columns((canvas.width() + TILE - 1) / TILE)
{
    _ready.assign(std::size_t(_columns) * std::size_t((canvas.height() + TILE - 1) / TILE), false);
}

void PatchStack::take_layers(SceneRenderer::StackSplit split)
{
    _below_layers = std::move(split.below);
    _layer = std::move(split.layer);
    _above = std::move(split.above);
    _above_marks.assign(_above.size(), std::vector<std::uint8_t>(_ready.size(), 0));
    _has_layers = true;
}

void PatchStack::release_layers()
{
    _below_layers.clear();
    _layer.reset();
    _above.clear();
    _above_marks.clear();
    _over.clear();
    _has_layers = false;
}

void PatchStack::prepare_below_in_background(std::vector<BlendInput> below, BackgroundJobs& jobs)
{
    if (preparation_settled() || _canvas.isEmpty())
        return;
    auto preparation = std::make_shared<Preparation>();
    _preparation = preparation;
    const QSize canvas = _canvas;
    jobs.submit([preparation, canvas, layers = std::move(below)] {
        if (preparation->claimed.exchange(true))
            return;
        QImage image;
        try {
            image = QImage(canvas, argb32());
            if (!image.isNull()) {
                image.fill(Qt::transparent);
                if (!blend_stack(image, layers))
                    image = QImage();
            }
        } catch (...) {
            // Out of memory: the patches build their tiles themselves.
            image = QImage();
        }
        const std::lock_guard lock(preparation->mutex);
        preparation->below = std::move(image);
        preparation->finished = true;
        preparation->finished_signal.notify_all();
    });
}

void PatchStack::take_preparation()
{
    const std::shared_ptr<Preparation> preparation = std::move(_preparation);
    _preparation.reset();
    // Not started yet: the tiles the strokes reach cost less than the whole canvas.
    if (!preparation->claimed.exchange(true))
        return;
    std::unique_lock lock(preparation->mutex);
    preparation->finished_signal.wait(lock, [&] { return preparation->finished; });
    if (!fits_canvas(preparation->below))
        return;
    // Tiles blended before the result came are the same pixels.
    _below = std::move(preparation->below);
    _ready.assign(_ready.size(), true);
    _all_ready = true;
}

void PatchStack::prepare_below(const QRect& area)
{
    if (_preparation)
        take_preparation();
    if (_all_ready)
        return;
    if (_below.isNull())
        _below = QImage(_canvas, argb32()); // filled tile by tile below
    const QRect canvas(QPoint(0, 0), _canvas);
    for (int row = area.top() / TILE; row <= area.bottom() / TILE; ++row) {
        int column = area.left() / TILE;
        const int last = area.right() / TILE;
        while (column <= last) {
            if (_ready[std::size_t(row * _columns + column)]) {
                ++column;
                continue;
            }
            // A run of missing tiles is blended at once.
            const int first = column;
            while (column <= last && !_ready[std::size_t(row * _columns + column)])
                _ready[std::size_t(row * _columns + column++)] = true;
            const QRect run = QRect(first * TILE, row * TILE, (column - first) * TILE, TILE).intersected(canvas);
            for (int y = run.top(); y <= run.bottom(); ++y)
                std::memset(_below.scanLine(y) + run.left() * 4, 0, std::size_t(run.width()) * 4);
            blend_stack(_below, _below_layers, run);
        }
    }
}

bool PatchStack::above_covers(std::size_t index, const QRect& area)
{
    const QImage& image = _above[index].image;
    std::vector<std::uint8_t>& marks = _above_marks[index];
    const QRect canvas(QPoint(0, 0), _canvas);
    bool covers = false;
    for (int row = area.top() / TILE; row <= area.bottom() / TILE; ++row) {
        for (int column = area.left() / TILE; column <= area.right() / TILE; ++column) {
            std::uint8_t& mark = marks[std::size_t(row * _columns + column)];
            if (mark == 0) {
                const QRect tile = QRect(column * TILE, row * TILE, TILE, TILE).intersected(canvas);
                std::uint32_t any = 0;
                for (int y = tile.top(); y <= tile.bottom() && any == 0; ++y) {
                    const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + tile.left();
                    for (int x = 0; x < tile.width(); ++x)
                        any |= line[x];
                }
                mark = any == 0 ? 1 : 2;
            }
            // Every tile is marked on the way, so that the next patch finds them known.
            covers = covers || mark == 2;
        }
    }
    return covers;
}

bool PatchStack::fits_canvas(const QImage& image) const
{
    return image.size() == _canvas && image.format() == argb32();
}

bool PatchStack::lays_plainly() const
{
    return _layer && _layer->mode == QPainter::CompositionMode_SourceOver && _layer->opacity >= 1.0;
}

std::optional<bool> PatchStack::ready(const QImage& target, const QImage& drawing, const QRect& area)
{
    // The bands cannot refuse an input half-way, so what the blend would refuse is refused here,
    // before anything is written.
    const QRect canvas(QPoint(0, 0), _canvas);
    if (!_has_layers || !fits_canvas(target) || !canvas.contains(area)
        || (_layer && (!fits_canvas(drawing) || !stack_blend_mode(_layer->mode))))
        return std::nullopt;
    _over.clear();
    if (area.isEmpty())
        return true;
    prepare_below(area);
    for (std::size_t i = 0; i < _above.size(); ++i) {
        // A layer is read only when it fits the canvas, and blended only where it has pixels.
        if (!fits_canvas(_above[i].image))
            return std::nullopt;
        if (!above_covers(i, area))
            continue;
        if (!stack_blend_mode(_above[i].mode))
            return std::nullopt;
        _over.push_back(_above[i]);
    }
    return _over.empty() && lays_plainly();
}

bool PatchStack::compose(uchar* target_bits, qsizetype target_stride, const QImage& drawing, const QRect& rows,
                         bool stream, bool side_by_side) const
{
    const bool laid = lays_plainly();
    const bool blended_over = !_over.empty() || (_layer && !laid);
    // Rows that the layers over the drawing read back stay in the cache.
    if (laid) {
        drawing_over_below_rows(target_bits, target_stride, _below, drawing, rows, stream && !blended_over);
    } else {
        const std::size_t bytes = std::size_t(rows.width()) * 4;
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            std::memcpy(target_bits + y * target_stride + rows.left() * 4, _below.constScanLine(y) + rows.left() * 4,
                        bytes);
    }
    if (!blended_over)
        return true;
    // Views of their own over the target's and the drawing's pixels: bands side by side share
    // neither QImage, and the drawing's image, written by the edit, gains no second owner.
    QImage target(target_bits, _canvas.width(), _canvas.height(), target_stride, argb32());
    std::vector<BlendInput> inputs;
    inputs.reserve(_over.size() + 1);
    if (_layer && !laid)
        inputs.push_back(BlendInput{QImage(drawing.constBits(), drawing.width(), drawing.height(),
                                           drawing.bytesPerLine(), argb32()),
                                    _layer->mode, _layer->opacity});
    inputs.insert(inputs.end(), _over.begin(), _over.end());
    return side_by_side ? blend_stack(target, inputs, rows) : blend_stack_here(target, inputs, rows);
}

bool PatchStack::patch(QImage& target, const QImage& drawing, const QRect& area)
{
    const std::optional<bool> plain = ready(target, drawing, area);
    if (!plain)
        return false;
    if (area.isEmpty())
        return true;
    uchar* target_bits = target.bits(); // detached once, here
    const qsizetype target_stride = target.bytesPerLine();
    // The layers over the drawing blend the area in bands side by side as they see fit.
    if (!*plain)
        return compose(target_bits, target_stride, drawing, area, /*stream=*/false, /*side_by_side=*/true);
    // In bands, side by side when the area is frame-sized, through the cache: a stroke's patch is
    // shown next.
    constexpr int BAND_ROWS = 32;
    parallel_for(
        std::size_t((area.height() + BAND_ROWS - 1) / BAND_ROWS),
        [&](std::size_t band) {
            const int first = area.top() + int(band) * BAND_ROWS;
            const QRect rows(area.left(), first, area.width(), std::min(BAND_ROWS, area.bottom() + 1 - first));
            compose(target_bits, target_stride, drawing, rows, /*stream=*/false, /*side_by_side=*/false);
        },
        large_area(area) ? MAX_PASS_THREADS : 1);
    return true;
}

bool PatchStack::begin_bands(QImage& target, QImage& spare, const QImage& drawing, const QRect& area)
{
    _bands.reset();
    const bool shared = !target.isDetached();
    if (shared && 2 * qint64(area.width()) * area.height() < qint64(_canvas.width()) * _canvas.height())
        return false;
    if (!ready(target, drawing, area))
        return false;
    if (shared) {
        if (!spare.isDetached() || !fits_canvas(spare))
            spare = QImage(_canvas, argb32());
        if (spare.isNull())
            return false;
        copy_outside(spare, target, area);
        std::swap(target, spare);
    }
    _bands = Bands{target.bits(), target.bytesPerLine(), large_area(area)}; // no copy: its own
    return true;
}

void PatchStack::patch_band(const QImage& drawing, const QRect& band) const
{
    if (band.isEmpty())
        return;
    const Bands& bands = *_bands;
    // ready() refused at begin_bands whatever compose could refuse.
    compose(bands.target, bands.stride, drawing, band, bands.large, /*side_by_side=*/false);
}

void PatchStack::end_bands()
{
    _bands.reset();
    _over.clear();
}

} // namespace morvane
