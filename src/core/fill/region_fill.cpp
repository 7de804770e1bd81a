#include "core/fill/region_fill.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr int kMaxGapClose = 8;
constexpr int kMaxGrowSteps = 16;
constexpr int kMaxNearestRadius = 24;
constexpr int kTransparentSeedAlpha = 16;
constexpr std::size_t kCandidateCacheSize = 8;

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
    Box box;
    box.y0 = window.y1 + 1;
    box.w0 = window.w1 + 1;
    box.w1 = window.w0 - 1;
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
        if (box.y0 > window.y1)
            box.y0 = y;
        box.y1 = y;
        box.w0 = std::min(box.w0, first);
        box.w1 = std::max(box.w1, last);
    }
    if (box.y0 > window.y1)
        return Box{};
    return box;
}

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

// Up to `steps` dilations of `plane`, each kept within `allowed` (or within the grid when
// `allowed` is null); stops at the first pass that changes nothing. Only the box around the
// true pixels (grown by one pixel a pass) is visited, so a small region costs little.
// Returns the box of the result.
Box grow_in_place(BoolPlane& plane, Box box, const BoolPlane* allowed, int steps)
{
    const int h = plane.height();
    const int words = plane.words_per_row();
    const std::uint64_t tail = plane.tail_mask();
    std::vector<std::uint64_t> next;
    for (int pass = 0; pass < steps && !box.empty(); ++pass) {
        const Box win{std::max(0, box.y0 - 1), std::min(h - 1, box.y1 + 1), std::max(0, box.w0 - 1),
                      std::min(words - 1, box.w1 + 1)};
        const int span = win.w1 - win.w0 + 1;
        next.resize(std::size_t(win.y1 - win.y0 + 1) * std::size_t(span));
        bool changed = false;
        for (int y = win.y0; y <= win.y1; ++y) {
            const std::uint64_t* cur = plane.row(y);
            std::uint64_t* out = next.data() + std::size_t(y - win.y0) * std::size_t(span) - win.w0;
            const std::uint64_t* keep = allowed ? allowed->row(y) : nullptr;
            for (int w = win.w0; w <= win.w1; ++w) {
                std::uint64_t v = dilated_word(plane, y, w);
                v &= keep ? keep[w] : (w + 1 == words ? tail : ~std::uint64_t(0));
                out[w] = v;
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

inline std::uint64_t avail_word(const std::uint64_t* plane_row, const std::uint64_t* taken_row, int w)
{
    return plane_row[w] & ~taken_row[w];
}

// The flood fill of `plane` from (x, y) into `out` (all false on entry); returns the box of
// the component. Runs are found a word at a time and each stretch of the rows above and
// below pushes one entry, so the stack grows with the region's outline, not its area.
Box flood_into(const BoolPlane& plane, int x, int y, BoolPlane& out)
{
    if (!plane.contains(x, y) || !plane.at(x, y))
        return Box{};
    const int h = plane.height();
    const int width = plane.width();
    const int words = plane.words_per_row();
    int y0 = y, y1 = y, x0 = x, x1 = x;
    std::vector<FillSeed> stack;
    stack.push_back({x, y});
    while (!stack.empty()) {
        const FillSeed p = stack.back();
        stack.pop_back();
        const std::uint64_t* prow = plane.row(p.y);
        std::uint64_t* srow = out.row(p.y);
        const int pw = p.x >> 6;
        const int pb = p.x & 63;
        if (!((avail_word(prow, srow, pw) >> pb) & 1u))
            continue;

        // Left end: one past the last unavailable pixel before p.x.
        int left = 0;
        {
            std::uint64_t blocked = ~avail_word(prow, srow, pw) & ((std::uint64_t(1) << pb) - 1);
            int w = pw;
            while (blocked == 0 && w > 0) {
                --w;
                blocked = ~avail_word(prow, srow, w);
            }
            if (blocked != 0)
                left = w * 64 + (63 - std::countl_zero(blocked)) + 1;
        }
        // Right end: one before the first unavailable pixel after p.x.
        int right = width - 1;
        {
            std::uint64_t blocked = pb == 63 ? 0 : ~avail_word(prow, srow, pw) & (~std::uint64_t(0) << (pb + 1));
            int w = pw;
            while (blocked == 0 && w + 1 < words) {
                ++w;
                blocked = ~avail_word(prow, srow, w);
            }
            if (blocked != 0)
                right = std::min(width - 1, w * 64 + std::countr_zero(blocked) - 1);
        }

        const int lw = left >> 6;
        const int rw = right >> 6;
        const auto range_mask = [&](int w) {
            std::uint64_t m = ~std::uint64_t(0);
            if (w == lw)
                m &= ~std::uint64_t(0) << (left & 63);
            if (w == rw && (right & 63) != 63)
                m &= (std::uint64_t(1) << ((right & 63) + 1)) - 1;
            return m;
        };
        for (int w = lw; w <= rw; ++w)
            srow[w] |= range_mask(w);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);

        for (const int ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const std::uint64_t* nprow = plane.row(ny);
            const std::uint64_t* nsrow = out.row(ny);
            std::uint64_t carry = 0;
            for (int w = lw; w <= rw; ++w) {
                const std::uint64_t a = avail_word(nprow, nsrow, w) & range_mask(w);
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

void or_into(BoolPlane& target, const BoolPlane& source, const Box& box)
{
    for (int y = box.y0; y <= box.y1; ++y) {
        std::uint64_t* t = target.row(y);
        const std::uint64_t* s = source.row(y);
        for (int w = box.w0; w <= box.w1; ++w)
            t[w] |= s[w];
    }
}

// Packs 64 flags of 0 or 1 into one word, flag i to bit i.
inline std::uint64_t pack_flags(const std::uint8_t* flags)
{
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k) {
        const std::uint8_t* f = flags + 8 * k;
        // Flag j in byte j whatever the machine's byte order (one load on little-endian ones).
        const std::uint64_t v = std::uint64_t(f[0]) | (std::uint64_t(f[1]) << 8) | (std::uint64_t(f[2]) << 16) |
                                (std::uint64_t(f[3]) << 24) | (std::uint64_t(f[4]) << 32) |
                                (std::uint64_t(f[5]) << 40) | (std::uint64_t(f[6]) << 48) |
                                (std::uint64_t(f[7]) << 56);
        // Each byte's low bit lands on a distinct bit of the top byte; no carries can meet.
        word |= ((v * 0x0102040810204080ULL) >> 56) << (8 * k);
    }
    return word;
}

using Plane = std::shared_ptr<const BoolPlane>;

struct CacheEntry {
    std::uint32_t key = 0;
    Plane candidate;
    Plane safe;
    bool transparent = false;
};

std::uint32_t colour_key(const std::uint8_t* px)
{
    return std::uint32_t(px[0]) | (std::uint32_t(px[1]) << 8) | (std::uint32_t(px[2]) << 16) |
           (std::uint32_t(px[3]) << 24);
}

int clamp_to_int(std::int64_t v, int low, int high)
{
    return int(clamp<std::int64_t>(v, low, high));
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
    const int width = rgba.width;
    const int height = rgba.height;
    CandidatePlane result;
    if (!rgba.valid() || x < 0 || y < 0 || x >= width || y >= height)
        return result;
    const std::uint8_t* seed = rgba.pixel(x, y);
    const int sr = seed[0], sg = seed[1], sb = seed[2], sa = seed[3];
    const CandidateLimits limits = candidate_limits(threshold);

    result.transparent = sa <= kTransparentSeedAlpha;
    result.plane = BoolPlane(width, height);
    const int words = result.plane.words_per_row();
    std::vector<std::uint8_t> flags(std::size_t(words) * 64, 0);
    // floor(d / 100) <= L^2 exactly when d < 100 (L^2 + 1), for d >= 0: no division per pixel.
    const std::int32_t rgb_bound = 100 * (limits.rgb * limits.rgb + 1);
    const int alpha_limit = limits.alpha;
    const int transparent_limit = limits.transparent_alpha;

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* px = rgba.data + row * rgba.bytes_per_line;
        std::uint8_t* out = flags.data();
        if (result.transparent) {
            for (int i = 0; i < width; ++i)
                out[i] = std::uint8_t(int(px[4 * i + 3]) <= transparent_limit);
        } else {
            for (int i = 0; i < width; ++i) {
                const std::int32_t dr = std::int32_t(px[4 * i]) - sr;
                const std::int32_t dg = std::int32_t(px[4 * i + 1]) - sg;
                const std::int32_t db = std::int32_t(px[4 * i + 2]) - sb;
                const std::int32_t da = std::int32_t(px[4 * i + 3]) - sa;
                const std::int32_t d = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
                out[i] = std::uint8_t((d < rgb_bound) & (da <= alpha_limit) & (da >= -alpha_limit));
            }
        }
        std::uint64_t* bits = result.plane.row(row);
        for (int w = 0; w < words; ++w)
            bits[w] = pack_flags(out + 64 * w);
    }
    return result;
}

BoolPlane _erode_against_barriers(const BoolPlane& candidate, int radius)
{
    const int r = clamp(radius, 0, kMaxGapClose);
    if (r == 0 || candidate.empty())
        return candidate;
    // Dilating the barriers r times marks every pixel within city-block distance r of one.
    BoolPlane barrier(candidate.width(), candidate.height());
    const std::uint64_t tail = candidate.tail_mask();
    const int words = candidate.words_per_row();
    for (int y = 0; y < candidate.height(); ++y) {
        const std::uint64_t* c = candidate.row(y);
        std::uint64_t* b = barrier.row(y);
        for (int w = 0; w < words; ++w)
            b[w] = ~c[w] & (w + 1 == words ? tail : ~std::uint64_t(0));
    }
    grow_in_place(barrier, tight_box(barrier, full_box(barrier)), nullptr, r);
    BoolPlane safe(candidate.width(), candidate.height());
    for (int y = 0; y < candidate.height(); ++y) {
        const std::uint64_t* c = candidate.row(y);
        const std::uint64_t* b = barrier.row(y);
        std::uint64_t* s = safe.row(y);
        for (int w = 0; w < words; ++w)
            s[w] = c[w] & ~b[w];
    }
    return safe;
}

std::optional<FillSeed> _nearest_true(const BoolPlane& plane, int x, int y, int radius)
{
    if (plane.empty())
        return std::nullopt;
    if (plane.contains(x, y) && plane.at(x, y))
        return FillSeed{x, y};
    const int limit = clamp(radius, 1, kMaxNearestRadius);
    const int w = plane.width();
    const int h = plane.height();
    for (int d = 1; d <= limit; ++d) {
        // Widened: a seed far outside the grid must not overflow the ring bounds.
        const int left = clamp_to_int(std::int64_t(x) - d, 0, w - 1);
        const int right = clamp_to_int(std::int64_t(x) + d, 0, w - 1);
        const int top = clamp_to_int(std::int64_t(y) - d, 0, h - 1);
        const int bottom = clamp_to_int(std::int64_t(y) + d, 0, h - 1);
        // A ring that misses the grid altogether has nothing to offer.
        if (std::int64_t(x) + d < 0 || std::int64_t(x) - d > w - 1 || std::int64_t(y) + d < 0 ||
            std::int64_t(y) - d > h - 1)
            continue;
        for (const int row : {top, bottom}) {
            for (int cx = left; cx <= right; ++cx)
                if (plane.at(cx, row))
                    return FillSeed{cx, row};
        }
        if (bottom - top > 1) {
            for (const int col : {left, right}) {
                for (int cy = top + 1; cy <= bottom - 1; ++cy)
                    if (plane.at(col, cy))
                        return FillSeed{col, cy};
            }
        }
    }
    return std::nullopt;
}

BoolPlane _connected_component(const BoolPlane& plane, int x, int y)
{
    BoolPlane out(plane.width(), plane.height());
    flood_into(plane, x, y, out);
    return out;
}

BoolPlane _grow_within(const BoolPlane& selected, const BoolPlane& allowed, int steps)
{
    BoolPlane grown = selected;
    const int n = clamp(steps, 0, kMaxGrowSteps);
    if (n == 0 || grown.empty() || allowed.width() != grown.width() || allowed.height() != grown.height())
        return grown;
    grow_in_place(grown, tight_box(grown, full_box(grown)), &allowed, n);
    return grown;
}

std::optional<FillKernelResult> build_region_mask(const RgbaGrid& rgba, const std::vector<FillSeed>& seeds,
                                                  int threshold, int gap_close, bool contiguous, int expand)
{
    if (!rgba.valid())
        return std::nullopt;
    const int width = rgba.width;
    const int height = rgba.height;
    const int radius = clamp(gap_close, 0, kMaxGapClose);
    const int search_radius = clamp_to_int(std::max<std::int64_t>(2, std::int64_t(gap_close) + 2), 1, kMaxNearestRadius);
    const int grow_steps = clamp_to_int(std::int64_t(gap_close) + expand, 0, kMaxGrowSteps);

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
        const std::uint32_t key = colour_key(rgba.pixel(seed.x, seed.y));
        const bool seen = std::find(processed.begin(), processed.end(), key) != processed.end();
        if (!contiguous && seen)
            continue;
        if (!seen)
            processed.push_back(key);

        CacheEntry entry;
        const auto cached = std::find_if(cache.begin(), cache.end(), [key](const CacheEntry& e) { return e.key == key; });
        if (cached != cache.end()) {
            entry = *cached;
        } else {
            CandidatePlane cand = _candidate_mask(rgba, seed.x, seed.y, threshold);
            entry.key = key;
            entry.transparent = cand.transparent;
            entry.candidate = std::make_shared<const BoolPlane>(std::move(cand.plane));
            entry.safe = radius == 0 ? entry.candidate
                                     : std::make_shared<const BoolPlane>(_erode_against_barriers(*entry.candidate, radius));
            if (cache.size() < kCandidateCacheSize)
                cache.push_back(entry);
        }

        Box box;
        if (contiguous) {
            component.clear();
            if (const auto start = _nearest_true(*entry.safe, seed.x, seed.y, search_radius))
                box = flood_into(*entry.safe, start->x, start->y, component);
            if (box.empty() && entry.candidate->at(seed.x, seed.y))
                box = flood_into(*entry.candidate, seed.x, seed.y, component);
        } else {
            component = *entry.candidate;
            box = tight_box(component, full_box(component));
        }
        if (box.empty())
            continue;

        box = grow_in_place(component, box, entry.candidate.get(), grow_steps);
        or_into(result.selected, component, box);
        result.transparent_target = result.transparent_target || entry.transparent;
        ++result.accepted_seed_count;
    }
    if (!result.selected.any())
        return std::nullopt;
    return result;
}

} // namespace morvane
