#include "canvas/patch_stack.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <QThreadPool>

#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/render/byte_mul.h"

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

__attribute__((target("avx2"))) void over_rows_avx2(uchar* target_row, qsizetype target_stride,
                                                    const uchar* below_row, qsizetype below_stride,
                                                    const uchar* drawing_row, qsizetype drawing_stride, int width,
                                                    int height)
{
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target_row);
        const auto* under = reinterpret_cast<const std::uint32_t*>(below_row);
        const auto* src = reinterpret_cast<const std::uint32_t*>(drawing_row);
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), over8(s, u));
        }
        for (; x < width; ++x)
            dst[x] = over(src[x], under[x]);
        target_row += target_stride;
        below_row += below_stride;
        drawing_row += drawing_stride;
    }
}
#endif

// over() along rows, four pixels at a time where SSE2 is there.
void over_rows(uchar* target_row, qsizetype target_stride, const uchar* below_row, qsizetype below_stride,
               const uchar* drawing_row, qsizetype drawing_stride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target_row);
        const auto* under = reinterpret_cast<const std::uint32_t*>(below_row);
        const auto* src = reinterpret_cast<const std::uint32_t*>(drawing_row);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), over4(s, u));
        }
#endif
        for (; x < width; ++x)
            dst[x] = over(src[x], under[x]);
        target_row += target_stride;
        below_row += below_stride;
        drawing_row += drawing_stride;
    }
}

// The drawing over the layers under it at full opacity, read from both and written once; a
// frame-sized area (a fill) goes in bands side by side.
void drawing_over_below(QImage& target, const QImage& below, const QImage& drawing, const QRect& area)
{
    const int width = area.width();
    const qsizetype target_stride = target.bytesPerLine();
    const qsizetype below_stride = below.bytesPerLine();
    const qsizetype drawing_stride = drawing.bytesPerLine();
    uchar* target_row = target.bits() + area.top() * target_stride + area.left() * 4; // detached once, here
    const uchar* below_row = below.constBits() + area.top() * below_stride + area.left() * 4;
    const uchar* drawing_row = drawing.constBits() + area.top() * drawing_stride + area.left() * 4;
#if defined(MORVANE_PATCH_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const auto rows = avx2 ? over_rows_avx2 : over_rows;
#else
    const auto rows = over_rows;
#endif
    constexpr int BAND_ROWS = 32;
    const int height = area.height();
    const bool large = qsizetype(width) * height >= (qsizetype(1) << 18);
    parallel_for(
        std::size_t((height + BAND_ROWS - 1) / BAND_ROWS),
        [&](std::size_t band) {
            const int first = int(band) * BAND_ROWS;
            rows(target_row + first * target_stride, target_stride, below_row + first * below_stride, below_stride,
                 drawing_row + first * drawing_stride, drawing_stride, width, std::min(BAND_ROWS, height - first));
        },
        large ? MAX_PASS_THREADS : 1);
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
              int width)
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
        over_rows(dst, stride, under, stride, src, stride, width, 1);
        return;
    case OverRows::avx2:
#if defined(MORVANE_PATCH_AVX2)
        over_rows_avx2(dst, stride, under, stride, src, stride, width, 1);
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

void PatchStack::prepare_below_in_background(std::vector<BlendInput> below)
{
    if (preparation_settled() || _canvas.isEmpty())
        return;
    auto preparation = std::make_shared<Preparation>();
    _preparation = preparation;
    const QSize canvas = _canvas;
    QThreadPool::globalInstance()->start([preparation, canvas, layers = std::move(below)] {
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
    if (preparation->below.isNull() || preparation->below.size() != _canvas)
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

bool PatchStack::patch(QImage& target, const QImage& drawing, const QRect& area)
{
    const QRect canvas(QPoint(0, 0), _canvas);
    if (!_has_layers || target.size() != _canvas || target.format() != argb32() || !canvas.contains(area)
        || (_layer && (drawing.size() != _canvas || drawing.format() != argb32())))
        return false;
    if (area.isEmpty())
        return true;
    prepare_below(area);
    _over.clear();
    for (std::size_t i = 0; i < _above.size(); ++i)
        if (above_covers(i, area))
            _over.push_back(_above[i]);
    if (_layer && _over.empty() && _layer->mode == QPainter::CompositionMode_SourceOver && _layer->opacity >= 1.0) {
        drawing_over_below(target, _below, drawing, area);
        return true;
    }
    const std::size_t bytes = std::size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(target.scanLine(y) + area.left() * 4, _below.constScanLine(y) + area.left() * 4, bytes);
    if (_layer)
        _over.insert(_over.begin(), BlendInput{drawing, _layer->mode, _layer->opacity});
    const bool blended = blend_stack(target, _over, area);
    _over.clear(); // the drawing's share of the key's image ends with the patch
    return blended;
}

} // namespace morvane
