#include "core/fill/region_fill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/fill/sse2.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr int kMaxGapClose = 8;
constexpr int kMaxGrowSteps = 16;
constexpr int kMaxNearestRadius = 24;
constexpr int kTransparentSeedAlpha = 16;
constexpr std::size_t kCandidateCacheSize = 8;
// Planes are worked out lazily in tiles of one word (64 columns) by 64 rows.
constexpr int kTileShift = 6;

constexpr std::uint64_t kAll = ~std::uint64_t(0);

int clamp_to_int(std::int64_t v, int low, int high)
{
    return int(clamp<std::int64_t>(v, low, high));
}

// Rows y0..y1 and words w0..w1 (inclusive) outside which a plane is known to be all false.
struct Box {
    int y0 = 0;
    int y1 = -1;
    int w0 = 0;
    int w1 = -1;
    bool empty() const { return y1 < y0; }
};

Box full_box(const BoolPlane& p)
{
    return Box{0, p.height() - 1, 0, p.words_per_row() - 1};
}

// The smallest box holding every true bit of `p` inside `window`.
Box tight_box(const BoolPlane& p, const Box& window)
{
    Box box{window.y1 + 1, window.y1, window.w1 + 1, window.w0 - 1};
    bool found = false;
    for (int y = window.y0; y <= window.y1; ++y) {
        const std::uint64_t* row = p.row(y);
        int first = window.w0;
        while (first <= window.w1 && row[first] == 0)
            ++first;
        if (first > window.w1)
            continue;
        int last = window.w1;
        while (row[last] == 0)
            --last;
        if (!found)
            box.y0 = y;
        found = true;
        box.y1 = y;
        box.w0 = std::min(box.w0, first);
        box.w1 = std::max(box.w1, last);
    }
    return found ? box : Box{};
}

// Word access to a finished plane. The sources below share this interface:
// width(), height(), words_per_row(), word(y, w).
class PlaneWords {
public:
    explicit PlaneWords(const BoolPlane& p) : _p(p) { }
    int width() const { return _p.width(); }
    int height() const { return _p.height(); }
    int words_per_row() const { return _p.words_per_row(); }
    std::uint64_t word(int y, int w) const { return _p.row(y)[w]; }

private:
    const BoolPlane& _p;
};

template <class Source>
bool source_at(Source& s, int x, int y)
{
    return (s.word(y, x >> 6) >> (x & 63)) & 1u;
}

// The similarity test of one seed colour, a word of pixels at a time.
class CandidateTest {
public:
    CandidateTest(const std::uint8_t* seed, int threshold)
        : _sr(seed[0]), _sg(seed[1]), _sb(seed[2]), _sa(seed[3]), _transparent(seed[3] <= kTransparentSeedAlpha)
    {
        const CandidateLimits limits = candidate_limits(threshold);
        // floor(d / 100) <= L^2 exactly when d < 100 (L^2 + 1), for d >= 0: no division.
        _rgb_bound = 100 * (limits.rgb * limits.rgb + 1);
        _alpha_limit = limits.alpha;
        _transparent_limit = limits.transparent_alpha;
#if MORVANE_FILL_SSE2
        _seed16 = _mm_setr_epi16(short(_sr), short(_sg), short(_sb), short(_sa), short(_sr), short(_sg), short(_sb),
                                 short(_sa));
        _weights16 = _mm_setr_epi16(30, 59, 11, 0, 30, 59, 11, 0);
        _bound32 = _mm_set1_epi32(_rgb_bound);
        _seed_alpha32 = _mm_set1_epi32(_sa);
        _alpha_high32 = _mm_set1_epi32(_alpha_limit + 1);
        _alpha_low32 = _mm_set1_epi32(-_alpha_limit - 1);
        _transparent_high32 = _mm_set1_epi32(_transparent_limit + 1);
#endif
    }

    bool transparent() const { return _transparent; }

    bool matches(const std::uint8_t* p) const
    {
        if (_transparent)
            return int(p[3]) <= _transparent_limit;
        const std::int32_t dr = std::int32_t(p[0]) - _sr;
        const std::int32_t dg = std::int32_t(p[1]) - _sg;
        const std::int32_t db = std::int32_t(p[2]) - _sb;
        const std::int32_t da = std::int32_t(p[3]) - _sa;
        const std::int32_t d = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        return d < _rgb_bound && da <= _alpha_limit && da >= -_alpha_limit;
    }

    // The test of `count` (at most 64) pixels from p: pixel i gives bit i.
    std::uint64_t word(const std::uint8_t* p, int count) const
    {
        std::uint64_t bits = 0;
        int i = 0;
#if MORVANE_FILL_SSE2
        for (; i + 16 <= count; i += 16)
            bits |= std::uint64_t(group16(p + 4 * i)) << i;
#endif
        for (; i < count; ++i)
            bits |= std::uint64_t(matches(p + 4 * i)) << i;
        return bits;
    }

private:
#if MORVANE_FILL_SSE2
    // Four pixels: all-ones lanes where they match.
    __m128i group4(__m128i v) const
    {
        const __m128i alpha = _mm_srli_epi32(v, 24);
        if (_transparent)
            return _mm_cmpgt_epi32(_transparent_high32, alpha);
        const __m128i zero = _mm_setzero_si128();
        // Differences as 16-bit lanes; weighted squares summed in pairs by madd: lane pairs
        // (30 dR^2 + 59 dG^2, 11 dB^2) per pixel, then added across the pair.
        const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), _seed16);
        const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), _seed16);
        const __m128 plo = _mm_castsi128_ps(_mm_madd_epi16(dlo, _mm_mullo_epi16(dlo, _weights16)));
        const __m128 phi = _mm_castsi128_ps(_mm_madd_epi16(dhi, _mm_mullo_epi16(dhi, _weights16)));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(plo, phi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(plo, phi, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i close = _mm_cmpgt_epi32(_bound32, _mm_add_epi32(even, odd));
        const __m128i da = _mm_sub_epi32(alpha, _seed_alpha32);
        const __m128i alpha_ok = _mm_and_si128(_mm_cmpgt_epi32(_alpha_high32, da), _mm_cmpgt_epi32(da, _alpha_low32));
        return _mm_and_si128(close, alpha_ok);
    }

    int group16(const std::uint8_t* p) const
    {
        const __m128i m0 = group4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m128i m1 = group4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        const __m128i m2 = group4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        const __m128i m3 = group4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        const __m128i m = _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
        return _mm_movemask_epi8(m);
    }

    __m128i _seed16, _weights16, _bound32, _seed_alpha32, _alpha_high32, _alpha_low32, _transparent_high32;
#endif
    int _sr, _sg, _sb, _sa;
    bool _transparent;
    std::int32_t _rgb_bound = 0;
    int _alpha_limit = 0;
    int _transparent_limit = 0;
};

// A plane worked out lazily in tiles of one word by 64 rows: the first read of a word has
// `Derived::work_out(ty, w)` write every word of its tile.
template <class Derived>
class LazyTiles {
public:
    int width() const { return _bits.width(); }
    int height() const { return _bits.height(); }
    int words_per_row() const { return _bits.words_per_row(); }

    std::uint64_t word(int y, int w)
    {
        ensure(y >> kTileShift, w);
        return _bits.row(y)[w];
    }

protected:
    // `worked_out` when the plane handed in holds every tile already.
    LazyTiles(BoolPlane&& bits, bool worked_out)
        : _bits(std::move(bits)),
          _done(std::size_t((_bits.height() + 63) >> kTileShift) * std::size_t(_bits.words_per_row()),
                worked_out ? 1 : 0)
    {
    }

    void ensure_all()
    {
        for (int ty = 0; ty <= (height() - 1) >> kTileShift; ++ty)
            for (int w = 0; w < words_per_row(); ++w)
                ensure(ty, w);
    }

    BoolPlane _bits;

private:
    void ensure(int ty, int w)
    {
        std::uint8_t& done = _done[std::size_t(ty) * std::size_t(words_per_row()) + std::size_t(w)];
        if (done)
            return;
        done = 1;
        static_cast<Derived&>(*this).work_out(ty, w);
    }

    std::vector<std::uint8_t> _done;
};

// The candidate plane of one seed colour, worked out tile by tile as the fill reaches it, so
// a contiguous fill costs about its region, not the whole image.
class CandidateWords : public LazyTiles<CandidateWords> {
public:
    CandidateWords(const RgbaGrid& grid, int x, int y, int threshold)
        : LazyTiles(BoolPlane(grid.width, grid.height), false), _grid(grid), _test(grid.pixel(x, y), threshold)
    {
    }
    // With every tile already worked out in `ready`; `colour` is the seed pixel's bytes in grid order.
    CandidateWords(const RgbaGrid& grid, const std::uint8_t* colour, int threshold, BoolPlane&& ready)
        : LazyTiles(std::move(ready), true), _grid(grid), _test(colour, threshold), _complete(true)
    {
    }

    bool transparent() const { return _test.transparent(); }
    // Every tile worked out already, as when the plane was handed in.
    bool completed() const { return _complete; }

    // The plane, moved out; the words are not read again.
    BoolPlane take() { return std::move(_bits); }

    const BoolPlane& complete()
    {
        if (!_complete) {
            ensure_all();
            _complete = true;
        }
        return _bits;
    }

private:
    friend class LazyTiles<CandidateWords>;
    void work_out(int ty, int w)
    {
        const int count = std::min(64, width() - 64 * w);
        const int y1 = std::min(height(), (ty + 1) << kTileShift);
        for (int y = ty << kTileShift; y < y1; ++y)
            _bits.row(y)[w] = _test.word(_grid.pixel(64 * w, y), count);
    }

    RgbaGrid _grid;
    CandidateTest _test;
    bool _complete = false;
};

// Candidate pixels more than r city-block steps from every non-candidate pixel (outside the
// grid is no barrier), tile by tile: the barriers of a tile's window (one word either side,
// r rows above and below) are dilated r times, which is exact in the tile itself since no
// step reaches further than r pixels.
template <class Candidate>
class SafeWords : public LazyTiles<SafeWords<Candidate>> {
    using Base = LazyTiles<SafeWords<Candidate>>;

public:
    SafeWords(Candidate& candidate, int radius)
        : Base(BoolPlane(candidate.width(), candidate.height()), false), _cand(candidate), _r(radius)
    {
    }

    const BoolPlane& complete()
    {
        this->ensure_all();
        return this->_bits;
    }

private:
    friend Base;
    void work_out(int ty, int w)
    {
        BoolPlane& bits = this->_bits;
        const int h = bits.height();
        const int words = bits.words_per_row();
        const std::uint64_t tail = bits.tail_mask();
        const int ty0 = ty << kTileShift;
        const int ty1 = std::min(h, ty0 + 64) - 1;
        const int y0 = std::max(0, ty0 - _r);
        const int y1 = std::min(h - 1, ty1 + _r);
        const int w0 = std::max(0, w - 1);
        const int w1 = std::min(words - 1, w + 1);
        const int span = w1 - w0 + 1;
        const int rows = y1 - y0 + 1;
        // Barrier window with a zero border of one word and one row all round.
        const int stride = span + 2;
        _a.assign(std::size_t(stride) * std::size_t(rows + 2), 0);
        _b.assign(_a.size(), 0);
        const auto at = [stride](std::vector<std::uint64_t>& v, int row, int col) -> std::uint64_t& {
            return v[std::size_t(row + 1) * std::size_t(stride) + std::size_t(col + 1)];
        };
        for (int y = y0; y <= y1; ++y)
            for (int k = 0; k < span; ++k) {
                const int ww = w0 + k;
                at(_a, y - y0, k) = ~_cand.word(y, ww) & (ww + 1 == words ? tail : kAll);
            }
        for (int pass = 0; pass < _r; ++pass) {
            for (int row = 0; row < rows; ++row)
                for (int k = 0; k < span; ++k) {
                    const std::uint64_t c = at(_a, row, k);
                    at(_b, row, k) = c | (c << 1) | (c >> 1) | (at(_a, row, k - 1) >> 63) | (at(_a, row, k + 1) << 63) |
                                     at(_a, row - 1, k) | at(_a, row + 1, k);
                }
            std::swap(_a, _b);
        }
        for (int y = ty0; y <= ty1; ++y)
            bits.row(y)[w] = _cand.word(y, w) & ~at(_a, y - y0, w - w0);
    }

    Candidate& _cand;
    int _r;
    std::vector<std::uint64_t> _a, _b;
};

// One word of the 4-neighbour dilation of `p`.
inline std::uint64_t dilated_word(const BoolPlane& p, int y, int w)
{
    const std::uint64_t* row = p.row(y);
    const std::uint64_t c = row[w];
    std::uint64_t v = c | (c << 1) | (c >> 1);
    if (w > 0)
        v |= row[w - 1] >> 63;
    if (w + 1 < p.words_per_row())
        v |= row[w + 1] << 63;
    if (y > 0)
        v |= p.row(y - 1)[w];
    if (y + 1 < p.height())
        v |= p.row(y + 1)[w];
    return v;
}

// Up to `steps` dilations of `plane`, each kept within `allowed`; stops at the first pass
// that changes nothing. Only the box around the true pixels (grown by one pixel a pass) is
// visited, and `allowed` is asked only next to them. Returns the box of the result.
// `stop`, when given, is asked before each pass.
template <class Allowed>
Box grow_in_place(BoolPlane& plane, Box box, Allowed& allowed, int steps, const FillStop* stop = nullptr)
{
    const int h = plane.height();
    const int words = plane.words_per_row();
    std::vector<std::uint64_t> next;
    for (int pass = 0; pass < steps && !box.empty(); ++pass) {
        if (stop && (*stop)())
            break;
        const Box win{std::max(0, box.y0 - 1), std::min(h - 1, box.y1 + 1), std::max(0, box.w0 - 1),
                      std::min(words - 1, box.w1 + 1)};
        const int span = win.w1 - win.w0 + 1;
        next.resize(std::size_t(win.y1 - win.y0 + 1) * std::size_t(span));
        bool changed = false;
        for (int y = win.y0; y <= win.y1; ++y) {
            const std::uint64_t* cur = plane.row(y);
            std::uint64_t* out = next.data() + std::size_t(y - win.y0) * std::size_t(span);
            for (int w = win.w0; w <= win.w1; ++w) {
                std::uint64_t v = dilated_word(plane, y, w);
                if (v != 0)
                    v &= allowed.word(y, w);
                out[w - win.w0] = v;
                changed |= v != cur[w];
            }
        }
        if (!changed)
            break;
        for (int y = win.y0; y <= win.y1; ++y)
            std::memcpy(plane.row(y) + win.w0, next.data() + std::size_t(y - win.y0) * std::size_t(span),
                        std::size_t(span) * sizeof(std::uint64_t));
        box = tight_box(plane, win);
    }
    return box;
}

// The flood fill of `plane` from (x, y) into `out` (all false on entry); returns the box of
// the component. Runs are found a word at a time and each stretch of the rows above and
// below pushes one entry, so the stack grows with the region's outline, not its area.
template <class Source>
Box flood_into(Source& plane, int x, int y, BoolPlane& out)
{
    if (x < 0 || y < 0 || x >= plane.width() || y >= plane.height() || !source_at(plane, x, y))
        return Box{};
    const int h = plane.height();
    const int width = plane.width();
    const int words = plane.words_per_row();
    const auto avail = [&plane, &out](int row, int w) { return plane.word(row, w) & ~out.row(row)[w]; };
    int y0 = y, y1 = y, x0 = x, x1 = x;
    std::vector<FillSeed> stack;
    stack.push_back({x, y});
    while (!stack.empty()) {
        const FillSeed p = stack.back();
        stack.pop_back();
        const int pw = p.x >> 6;
        const int pb = p.x & 63;
        if (!((avail(p.y, pw) >> pb) & 1u))
            continue;

        // Left end: one past the last unavailable pixel before p.x.
        int left = 0;
        {
            std::uint64_t blocked = ~avail(p.y, pw) & ((std::uint64_t(1) << pb) - 1);
            int w = pw;
            while (blocked == 0 && w > 0) {
                --w;
                blocked = ~avail(p.y, w);
            }
            if (blocked != 0)
                left = w * 64 + (63 - std::countl_zero(blocked)) + 1;
        }
        // Right end: one before the first unavailable pixel after p.x.
        int right = width - 1;
        {
            std::uint64_t blocked = pb == 63 ? 0 : ~avail(p.y, pw) & (kAll << (pb + 1));
            int w = pw;
            while (blocked == 0 && w + 1 < words) {
                ++w;
                blocked = ~avail(p.y, w);
            }
            if (blocked != 0)
                right = std::min(width - 1, w * 64 + std::countr_zero(blocked) - 1);
        }

        const int lw = left >> 6;
        const int rw = right >> 6;
        const auto range_mask = [&](int w) {
            std::uint64_t m = kAll;
            if (w == lw)
                m &= kAll << (left & 63);
            if (w == rw && (right & 63) != 63)
                m &= (std::uint64_t(1) << ((right & 63) + 1)) - 1;
            return m;
        };
        std::uint64_t* srow = out.row(p.y);
        for (int w = lw; w <= rw; ++w)
            srow[w] |= range_mask(w);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);

        for (const int ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            std::uint64_t carry = 0;
            for (int w = lw; w <= rw; ++w) {
                const std::uint64_t a = avail(ny, w) & range_mask(w);
                std::uint64_t starts = a & ~((a << 1) | carry);
                carry = a >> 63;
                while (starts != 0) {
                    stack.push_back({w * 64 + std::countr_zero(starts), ny});
                    starts &= starts - 1;
                }
            }
        }
    }
    return Box{y0, y1, x0 >> 6, x1 >> 6};
}

template <class Source>
std::optional<FillSeed> nearest_true(Source& plane, int x, int y, int radius)
{
    const int w = plane.width();
    const int h = plane.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    if (x >= 0 && y >= 0 && x < w && y < h && source_at(plane, x, y))
        return FillSeed{x, y};
    const int limit = clamp(radius, 1, kMaxNearestRadius);
    for (int d = 1; d <= limit; ++d) {
        // A ring that misses the grid altogether has nothing to offer (and would index outside).
        if (std::int64_t(x) + d < 0 || std::int64_t(x) - d > w - 1 || std::int64_t(y) + d < 0 ||
            std::int64_t(y) - d > h - 1)
            continue;
        const int left = clamp_to_int(std::int64_t(x) - d, 0, w - 1);
        const int right = clamp_to_int(std::int64_t(x) + d, 0, w - 1);
        const int top = clamp_to_int(std::int64_t(y) - d, 0, h - 1);
        const int bottom = clamp_to_int(std::int64_t(y) + d, 0, h - 1);
        for (const int row : {top, bottom}) {
            for (int cx = left; cx <= right; ++cx)
                if (source_at(plane, cx, row))
                    return FillSeed{cx, row};
        }
        if (bottom - top > 1) {
            for (const int col : {left, right}) {
                for (int cy = top + 1; cy <= bottom - 1; ++cy)
                    if (source_at(plane, col, cy))
                        return FillSeed{col, cy};
            }
        }
    }
    return std::nullopt;
}

void or_into(BoolPlane& target, const BoolPlane& source, const Box& box)
{
    for (int y = box.y0; y <= box.y1; ++y) {
        std::uint64_t* t = target.row(y);
        const std::uint64_t* s = source.row(y);
        for (int w = box.w0; w <= box.w1; ++w)
            t[w] |= s[w];
    }
}

struct CacheEntry {
    std::uint32_t key = 0;
    std::shared_ptr<CandidateWords> candidate;
    std::shared_ptr<SafeWords<CandidateWords>> safe; // none without gap closing
};

// The kernel's radii and steps for the options.
struct KernelSteps {
    int radius = 0;        // gap closing: the erosion against barriers
    int search_radius = 0; // rings searched around a seed for its start
    int grow_steps = 0;
};

KernelSteps kernel_steps(int gap_close, int expand)
{
    KernelSteps steps;
    steps.radius = clamp(gap_close, 0, kMaxGapClose);
    steps.search_radius =
        clamp_to_int(std::max<std::int64_t>(2, std::int64_t(gap_close) + 2), 1, kMaxNearestRadius);
    steps.grow_steps = clamp_to_int(std::int64_t(gap_close) + expand, 0, kMaxGrowSteps);
    return steps;
}

// Where a seed's component starts: found by the search (in the eroded plane with gap closing,
// else in the candidate plane), or, with gap closing, the seed's own pixel when the search finds
// nothing there.
enum class StartOrigin { none, searched, own_pixel };
struct ComponentStart {
    FillSeed at;
    StartOrigin origin = StartOrigin::none;
};

// `safe` is the eroded plane with gap closing, else none.
std::optional<ComponentStart> component_start(CandidateWords& candidate, SafeWords<CandidateWords>* safe,
                                              FillSeed seed, int search_radius)
{
    std::optional<FillSeed> start;
    if (safe) {
        start = nearest_true(*safe, seed.x, seed.y, search_radius);
    } else if (candidate.completed()) {
        // A plane worked out already is read as it is, without asking for each word whether it is ready.
        PlaneWords ready(candidate.complete());
        start = nearest_true(ready, seed.x, seed.y, search_radius);
    } else {
        start = nearest_true(candidate, seed.x, seed.y, search_radius);
    }
    if (start)
        return ComponentStart{*start, StartOrigin::searched};
    if (safe && source_at(candidate, seed.x, seed.y))
        return ComponentStart{seed, StartOrigin::own_pixel};
    return std::nullopt;
}

// The component of a seed before growth, flooded into `out` (all false on entry) from its
// start in the plane the start was found in; returns its box.
Box flood_component(CandidateWords& candidate, SafeWords<CandidateWords>* safe, const ComponentStart& start,
                    BoolPlane& out)
{
    if (safe && start.origin == StartOrigin::searched)
        return flood_into(*safe, start.at.x, start.at.y, out);
    if (candidate.completed()) {
        PlaneWords ready(candidate.complete());
        return flood_into(ready, start.at.x, start.at.y, out);
    }
    return flood_into(candidate, start.at.x, start.at.y, out);
}

// The bytes of a colour_key, in grid order.
std::array<std::uint8_t, 4> colour_bytes(std::uint32_t key)
{
    return {std::uint8_t(key), std::uint8_t(key >> 8), std::uint8_t(key >> 16), std::uint8_t(key >> 24)};
}

} // namespace

BoolPlane::BoolPlane(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    _width = width;
    _height = height;
    _words = (width + 63) / 64;
    _bits.assign(std::size_t(_words) * std::size_t(height), 0);
}

void BoolPlane::set(int x, int y, bool value)
{
    const std::uint64_t bit = std::uint64_t(1) << (x & 63);
    std::uint64_t& word = row(y)[x >> 6];
    word = value ? (word | bit) : (word & ~bit);
}

std::uint64_t BoolPlane::tail_mask() const
{
    const int used = _width & 63;
    return used == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << used) - 1;
}

bool BoolPlane::any() const
{
    return std::any_of(_bits.begin(), _bits.end(), [](std::uint64_t w) { return w != 0; });
}

std::int64_t BoolPlane::count() const
{
    std::int64_t n = 0;
    for (const std::uint64_t w : _bits)
        n += std::popcount(w);
    return n;
}

void BoolPlane::clear()
{
    std::fill(_bits.begin(), _bits.end(), 0);
}

CandidateLimits candidate_limits(int threshold)
{
    const int t = clamp(threshold, 0, 100);
    CandidateLimits limits;
    limits.transparent_alpha = clamp(int(round_to_int(0.75 * t)), 0, 80);
    limits.rgb = std::max(0, int(round_to_int(2.55 * t)));
    limits.alpha = int(round_to_int(2.0 * t));
    return limits;
}

CandidatePlane _candidate_mask(const RgbaGrid& rgba, int x, int y, int threshold)
{
    CandidatePlane result;
    if (!rgba.valid() || x < 0 || y < 0 || x >= rgba.width || y >= rgba.height)
        return result;
    CandidateWords words(rgba, x, y, threshold);
    result.transparent = words.transparent();
    result.plane = words.complete();
    return result;
}

BoolPlane _erode_against_barriers(const BoolPlane& candidate, int radius)
{
    const int r = clamp(radius, 0, kMaxGapClose);
    if (r == 0 || candidate.empty())
        return candidate;
    PlaneWords source(candidate);
    SafeWords<PlaneWords> safe(source, r);
    return safe.complete();
}

std::optional<FillSeed> _nearest_true(const BoolPlane& plane, int x, int y, int radius)
{
    PlaneWords source(plane);
    return nearest_true(source, x, y, radius);
}

BoolPlane _connected_component(const BoolPlane& plane, int x, int y)
{
    BoolPlane out(plane.width(), plane.height());
    PlaneWords source(plane);
    flood_into(source, x, y, out);
    return out;
}

BoolPlane _grow_within(const BoolPlane& selected, const BoolPlane& allowed, int steps)
{
    BoolPlane grown = selected;
    const int n = clamp(steps, 0, kMaxGrowSteps);
    if (n == 0 || grown.empty() || allowed.width() != grown.width() || allowed.height() != grown.height())
        return grown;
    PlaneWords keep(allowed);
    grow_in_place(grown, tight_box(grown, full_box(grown)), keep, n);
    return grown;
}

void _candidate_rows(const RgbaGrid& rgba, CandidateAhead& ahead, int first, int end)
{
    for (int y = std::max(0, first); y < std::min(end, ahead.plane.height()); ++y)
        candidate_row(rgba.pixel(0, y), ahead, y);
}

bool candidate_alpha_only(std::uint32_t colour)
{
    return int(colour >> 24) <= kTransparentSeedAlpha;
}

void candidate_row(const std::uint8_t* pixels, CandidateAhead& ahead, int y)
{
    const CandidateTest test(colour_bytes(ahead.colour).data(), ahead.threshold);
    BoolPlane& plane = ahead.plane;
    std::uint64_t* row = plane.row(y);
    for (int w = 0; w < plane.words_per_row(); ++w)
        row[w] = test.word(pixels + 4 * 64 * std::ptrdiff_t(w), std::min(64, plane.width() - 64 * w));
}

namespace {

// The kernel over width x height pixels. Without a grid every seed's colour is the one of
// `ahead`, whose plane is then all there is to read.
std::optional<FillKernelResult> region_mask(const RgbaGrid* grid, int width, int height,
                                            const std::vector<FillSeed>& seeds, int threshold, int gap_close,
                                            bool contiguous, int expand, CandidateAhead* ahead)
{
    const RgbaGrid none;
    const RgbaGrid& rgba = grid ? *grid : none;
    const KernelSteps steps = kernel_steps(gap_close, expand);

    FillKernelResult result;
    result.selected = BoolPlane(width, height);
    std::vector<CacheEntry> cache;
    std::vector<std::uint32_t> processed;
    BoolPlane component(width, height);

    for (const FillSeed& seed : seeds) {
        if (seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height)
            continue;
        if (result.selected.at(seed.x, seed.y))
            continue;
        const std::uint32_t key = grid ? colour_key(rgba.pixel(seed.x, seed.y)) : ahead->colour;
        const bool seen = std::find(processed.begin(), processed.end(), key) != processed.end();
        if (!contiguous && seen)
            continue;
        if (!seen)
            processed.push_back(key);

        CacheEntry entry;
        const auto cached =
            std::find_if(cache.begin(), cache.end(), [key](const CacheEntry& e) { return e.key == key; });
        if (cached != cache.end()) {
            entry = *cached;
        } else {
            entry.key = key;
            if (ahead && ahead->colour == key && ahead->threshold == threshold && ahead->plane.width() == width
                && ahead->plane.height() == height) {
                entry.candidate = std::make_shared<CandidateWords>(rgba, colour_bytes(key).data(), threshold,
                                                                   std::move(ahead->plane));
                ahead->plane = BoolPlane();
            } else if (grid) {
                entry.candidate = std::make_shared<CandidateWords>(rgba, seed.x, seed.y, threshold);
            } else {
                return std::nullopt; // the plane handed in does not fit
            }
            if (steps.radius > 0)
                entry.safe = std::make_shared<SafeWords<CandidateWords>>(*entry.candidate, steps.radius);
            if (cache.size() < kCandidateCacheSize)
                cache.push_back(entry);
        }
        CandidateWords& candidate = *entry.candidate;

        Box box;
        if (contiguous) {
            component.clear();
            if (const auto start = component_start(candidate, entry.safe.get(), seed, steps.search_radius))
                box = flood_component(candidate, entry.safe.get(), *start, component);
            // Without gap closing the component is a whole 4-connected part of the candidate
            // plane: growing it within that plane adds nothing.
            if (entry.safe)
                box = grow_in_place(component, box, candidate, steps.grow_steps);
        } else {
            // The whole candidate plane, which growth within itself cannot change.
            component = candidate.complete();
            box = tight_box(component, full_box(component));
        }
        if (box.empty())
            continue;

        or_into(result.selected, component, box);
        result.transparent_target = result.transparent_target || candidate.transparent();
        ++result.accepted_seed_count;
    }
    if (!result.selected.any())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<FillKernelResult> build_region_mask(const RgbaGrid& rgba, const std::vector<FillSeed>& seeds,
                                                  int threshold, int gap_close, bool contiguous, int expand,
                                                  CandidateAhead* ahead)
{
    if (!rgba.valid())
        return std::nullopt;
    return region_mask(&rgba, rgba.width, rgba.height, seeds, threshold, gap_close, contiguous, expand, ahead);
}

std::optional<FillKernelResult> build_region_mask(int width, int height, const std::vector<FillSeed>& seeds,
                                                  int threshold, int gap_close, bool contiguous, int expand,
                                                  CandidateAhead& ahead)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return region_mask(nullptr, width, height, seeds, threshold, gap_close, contiguous, expand, &ahead);
}

struct PreparedRegion::State {
    int width = 0;
    int height = 0;
    int threshold = 0;
    int search_radius = 0;
    bool contiguous = true;
    std::uint32_t colour = 0;
    std::unique_ptr<CandidateWords> candidate;
    std::unique_ptr<SafeWords<CandidateWords>> safe; // gap closing only
    BoolPlane component;                             // before growth
    // How the prepared seed found its component, which a later seed must find the same way.
    StartOrigin origin = StartOrigin::none;
    std::shared_ptr<const BoolPlane> region;
    bool any = false;
};

PreparedRegion::PreparedRegion(std::unique_ptr<State> state) : _state(std::move(state)) { }

PreparedRegion::~PreparedRegion() = default;

std::unique_ptr<PreparedRegion> PreparedRegion::make(int width, int height, FillSeed seed, int threshold,
                                                     int gap_close, bool contiguous, int expand,
                                                     CandidateAhead&& ahead, const FillStop& stop)
{
    // Once told to stop, `stop` is not asked again.
    bool halted = false;
    const FillStop stopped = [&stop, &halted] { return halted || (halted = stop && stop()); };
    if (width <= 0 || height <= 0 || seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height
        || ahead.plane.width() != width || ahead.plane.height() != height || ahead.threshold != threshold)
        return nullptr;
    auto state = std::make_unique<State>();
    State& s = *state;
    s.width = width;
    s.height = height;
    s.threshold = threshold;
    s.contiguous = contiguous;
    s.colour = ahead.colour;
    const KernelSteps steps = kernel_steps(gap_close, expand);
    s.search_radius = steps.search_radius;
    s.candidate = std::make_unique<CandidateWords>(RgbaGrid(), colour_bytes(s.colour).data(), threshold,
                                                   std::move(ahead.plane));
    ahead.plane = BoolPlane();
    CandidateWords& candidate = *s.candidate;

    auto region = std::make_shared<BoolPlane>(width, height);
    if (!contiguous) {
        *region = candidate.complete();
    } else {
        s.component = BoolPlane(width, height);
        if (steps.radius > 0)
            s.safe = std::make_unique<SafeWords<CandidateWords>>(candidate, steps.radius);
        if (stopped())
            return nullptr;
        Box box;
        if (const auto start = component_start(candidate, s.safe.get(), seed, s.search_radius)) {
            box = flood_component(candidate, s.safe.get(), *start, s.component);
            s.origin = start->origin;
        }
        *region = s.component;
        if (s.safe) {
            grow_in_place(*region, box, candidate, steps.grow_steps, &stopped);
            if (halted)
                return nullptr;
        }
    }
    s.any = region->any();
    s.region = std::move(region);
    return std::unique_ptr<PreparedRegion>(new PreparedRegion(std::move(state)));
}

const std::shared_ptr<const BoolPlane>& PreparedRegion::region() const
{
    return _state->region;
}

std::optional<int> PreparedRegion::accepted_seeds(const std::vector<FillSeed>& seeds)
{
    State& s = *_state;
    if (!s.candidate)
        return std::nullopt;
    const auto inside = [&s](const FillSeed& p) { return p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height; };
    if (!s.contiguous) {
        // The first seed takes every candidate pixel; the others are of a colour seen already.
        const bool one = std::any_of(seeds.begin(), seeds.end(), inside);
        return one && s.any ? 1 : 0;
    }
    enum class Reach { none, prepared, other };
    CandidateWords& candidate = *s.candidate;
    // A start found the prepared seed's way inside its component floods that same component.
    const auto reach = [&](const FillSeed& p) {
        const auto start = component_start(candidate, s.safe.get(), p, s.search_radius);
        if (!start)
            return Reach::none;
        return start->origin == s.origin && s.component.at(start->at.x, start->at.y) ? Reach::prepared
                                                                                     : Reach::other;
    };
    // The kernel's walk: a seed already selected is skipped, one that finds no region adds nothing.
    int accepted = 0;
    for (const FillSeed& p : seeds) {
        if (!inside(p) || (accepted > 0 && s.region->at(p.x, p.y)))
            continue;
        switch (reach(p)) {
        case Reach::none:
            break;
        case Reach::prepared:
            ++accepted;
            break;
        case Reach::other:
            return std::nullopt;
        }
    }
    return accepted;
}

CandidateAhead PreparedRegion::take_candidates()
{
    State& s = *_state;
    CandidateAhead ahead;
    ahead.colour = s.colour;
    ahead.threshold = s.threshold;
    if (s.candidate) {
        s.safe.reset();
        ahead.plane = s.candidate->take();
        s.candidate.reset();
    }
    return ahead;
}

} // namespace morvane
