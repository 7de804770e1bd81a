/*
 * Tests the region fill kernel in two ways: small drawn images whose selected pixels can be
 * counted by hand, and random images whose result must equal that of a slow model kept here. The
 * model follows one path for a seed: find the similar pixels, erode them away from everything
 * dissimilar, flood from the nearest surviving pixel, then grow back within the similar pixels.
 * Images are built in an owned buffer and handed to the kernel as a view; model planes are
 * converted to the kernel's bit planes before they are compared. Since the model repeats the
 * kernel's limits and search order, a deliberate change of behaviour has to be made in both.
 */
#include <QGuiApplication>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "core/fill/region_fill.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// An owned RGBA image for building grids.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    // Pixels are four bytes each in row order without padding, which is what the stride in grid()
    // relies on.
    Pixels(int w, int h, std::array<std::uint8_t, 4> fill = {0, 0, 0, 0}) : width(w), height(h), bytes(std::size_t(w) * h * 4)
    {
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            std::copy(fill.begin(), fill.end(), bytes.begin() + std::ptrdiff_t(i));
    }
    // Does no bounds check, so callers must pass a point inside the image; rect() clips before it
    // gets here.
    void set(int x, int y, std::array<std::uint8_t, 4> c)
    {
        std::copy(c.begin(), c.end(), bytes.begin() + (std::ptrdiff_t(y) * width + x) * 4);
    }
    // Both corners are inclusive and the area is clipped to the image: rect(1, 1, 28, 18) covers
    // 28 * 18 pixels. Shapes may therefore run over the edge, as the random ones do.
    void rect(int x0, int y0, int x1, int y1, std::array<std::uint8_t, 4> c)
    {
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x)
                set(x, y, c);
    }
    // The view borrows the buffer, so it must not outlive this object or be used after the buffer
    // is replaced.
    RgbaGrid grid() const { return RgbaGrid{bytes.data(), width, height, 4, std::ptrdiff_t(width) * 4}; }
};

constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};

// A square outline of the given wall thickness around (x0, y0)-(x1, y1), with an opening of
// `gap` pixels in the middle of its right wall (none when gap is 0).
void draw_ring(Pixels& p, int x0, int y0, int x1, int y1, int wall, int gap)
{
    p.rect(x0, y0, x1, y0 + wall - 1, kBlack);
    p.rect(x0, y1 - wall + 1, x1, y1, kBlack);
    p.rect(x0, y0, x0 + wall - 1, y1, kBlack);
    p.rect(x1 - wall + 1, y0, x1, y1, kBlack);
    // The opening is painted white rather than restored, so it only works as a gap on a white
    // image. For y0 = 10, y1 = 79 and gap 3, mid is 44 and rows 43 to 45 are opened; an even gap
    // of 16 opens rows 36 to 51.
    if (gap > 0) {
        const int mid = (y0 + y1) / 2;
        p.rect(x1 - wall + 1, mid - gap / 2, x1, mid - gap / 2 + gap - 1, kWhite);
    }
}

// ---- The plain definition, one byte per pixel, full planes throughout ----

struct Plain {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> v;
    Plain(int width, int height) : w(width), h(height), v(std::size_t(width) * height, 0) { }
    bool at(int x, int y) const { return v[std::size_t(y) * w + x] != 0; }
    void set(int x, int y, bool b = true) { v[std::size_t(y) * w + x] = b ? 1 : 0; }
    bool any() const { return std::any_of(v.begin(), v.end(), [](std::uint8_t b) { return b != 0; }); }
};

int half_even(double v)
{
    return int(std::nearbyint(v));
}

// Marks the pixels similar to the one at (sx, sy), connected or not, and tells whether that seed
// counts as transparent. The seed must lie inside the image, as its bytes are read at once.
std::pair<Plain, bool> plain_candidate(const Pixels& p, int sx, int sy, int threshold)
{
    const int t = std::min(100, std::max(0, threshold));
    const std::uint8_t* s = &p.bytes[(std::size_t(sy) * p.width + sx) * 4];
    // A seed with alpha up to 16 is matched by alpha alone, since the colour of a nearly invisible
    // pixel says little.
    const bool transparent = s[3] <= 16;
    Plain out(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* q = &p.bytes[(std::size_t(y) * p.width + x) * 4];
            bool c;
            if (transparent) {
                // The seed can fall outside its own candidates here: at threshold 18 the limit is
                // 13.5 rounded to 14, so a seed of alpha 16 is transparent yet not selected by
                // itself. The later steps must cope with that.
                c = q[3] <= std::min(80, std::max(0, half_even(0.75 * t)));
            } else {
                const long dr = long(q[0]) - s[0], dg = long(q[1]) - s[1], db = long(q[2]) - s[2];
                // The weights add up to 100, so the largest distance is 255 * 255. The integer
                // division drops the remainder, which lets small differences pass even at
                // threshold 0: one step of green gives 59 / 100 = 0.
                const long dist = (30 * dr * dr + 59 * dg * dg + 11 * db * db) / 100;
                const long lim = std::max(0, half_even(2.55 * t));
                // The distance is squared, so it is compared with the squared limit and no root is
                // needed. At threshold 18 the limit is 46, so distances up to 2116 pass, and alpha
                // may differ by up to 36.
                c = dist <= lim * lim && std::abs(int(q[3]) - int(s[3])) <= 2 * t;
            }
            out.set(x, y, c);
        }
    return {out, transparent};
}

// One step of city-block growth: a pixel is set if it or one of its four side neighbours is set.
// It writes to a separate plane, because growing in place would let one step run on across the
// row.
Plain plain_dilate(const Plain& p)
{
    Plain out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            out.set(x, y,
                    p.at(x, y) || (x > 0 && p.at(x - 1, y)) || (x + 1 < p.w && p.at(x + 1, y)) ||
                        (y > 0 && p.at(x, y - 1)) || (y + 1 < p.h && p.at(x, y + 1)));
    return out;
}

// Keeps the candidates more than r city-block steps from every non-candidate, by growing the
// non-candidates r times. The grid's edge is not a barrier, so a region touching the edge is not
// eroded from that side. The radius is held to 0 to 8.
Plain plain_erode(const Plain& cand, int radius)
{
    const int r = std::min(8, std::max(0, radius));
    if (r == 0)
        return cand;
    Plain barrier(cand.w, cand.h);
    for (std::size_t i = 0; i < cand.v.size(); ++i)
        barrier.v[i] = cand.v[i] ? 0 : 1;
    for (int i = 0; i < r; ++i)
        barrier = plain_dilate(barrier);
    Plain safe(cand.w, cand.h);
    for (std::size_t i = 0; i < cand.v.size(); ++i)
        safe.v[i] = cand.v[i] && !barrier.v[i];
    return safe;
}

// Looks for a set pixel in square rings around (x, y), so a diagonal step counts as one. The order
// within a ring decides ties and must be the kernel's: top row, bottom row, left column, right
// column.
std::optional<FillSeed> plain_nearest(const Plain& p, int x, int y, int radius)
{
    if (x >= 0 && y >= 0 && x < p.w && y < p.h && p.at(x, y))
        return FillSeed{x, y};
    // Radius 0 still searches one ring, and no search goes past 24.
    const int limit = std::min(24, std::max(1, radius));
    for (int d = 1; d <= limit; ++d) {
        // Sides that would leave the grid are pulled back to its edge, so rows and columns already
        // searched may be read again. That costs time but cannot change the answer, as nothing was
        // found there before.
        const int left = std::max(0, x - d), right = std::min(p.w - 1, x + d);
        const int top = std::max(0, y - d), bottom = std::min(p.h - 1, y + d);
        for (int cx = left; cx <= right; ++cx)
            if (p.at(cx, top))
                return FillSeed{cx, top};
        for (int cx = left; cx <= right; ++cx)
            if (p.at(cx, bottom))
                return FillSeed{cx, bottom};
        // The rows above already covered the corners, so the columns only need the pixels strictly
        // between them; with fewer than three rows there are none.
        if (bottom - top > 1) {
            for (int cy = top + 1; cy <= bottom - 1; ++cy)
                if (p.at(left, cy))
                    return FillSeed{left, cy};
            for (int cy = top + 1; cy <= bottom - 1; ++cy)
                if (p.at(right, cy))
                    return FillSeed{right, cy};
        }
    }
    return std::nullopt;
}

// Pixel by pixel, breadth first: a different walk from the kernel's, the same component.
Plain plain_component(const Plain& p, int x, int y)
{
    Plain out(p.w, p.h);
    // A start outside the plane or on an unset pixel gives an empty component rather than an
    // error.
    if (x < 0 || y < 0 || x >= p.w || y >= p.h || !p.at(x, y))
        return out;
    std::vector<FillSeed> queue{{x, y}};
    out.set(x, y);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // Copied, not referenced: push_back below may move the queue's storage while this pixel's
        // neighbours are still being visited.
        const FillSeed q = queue[i];
        const FillSeed next[4] = {{q.x - 1, q.y}, {q.x + 1, q.y}, {q.x, q.y - 1}, {q.x, q.y + 1}};
        for (const FillSeed n : next)
            if (n.x >= 0 && n.y >= 0 && n.x < p.w && n.y < p.h && p.at(n.x, n.y) && !out.at(n.x, n.y)) {
                // Marked when queued, not when visited, so a pixel reached from two neighbours
                // enters the queue only once.
                out.set(n.x, n.y);
                queue.push_back(n);
            }
    }
    return out;
}

// Grows up to 16 city-block steps, cutting back to the allowed pixels after each one so that
// growth cannot jump a barrier. With no steps the input comes back as it is, even where it lies
// outside the allowed pixels; the first step drops such pixels.
Plain plain_grow(Plain cur, const Plain& allowed, int steps)
{
    const int n = std::min(16, std::max(0, steps));
    for (int i = 0; i < n; ++i) {
        Plain next = plain_dilate(cur);
        for (std::size_t k = 0; k < next.v.size(); ++k)
            next.v[k] = next.v[k] && allowed.v[k];
        // A step that changes nothing means the later ones would not either.
        if (next.v == cur.v)
            break;
        cur = next;
    }
    return cur;
}

struct PlainResult {
    Plain selected;
    bool transparent = false;
    int accepted = 0;
};

// Handles the seeds in order and joins their regions. The order matters, because a seed already
// covered by an earlier region is skipped and not counted. Returns nothing when no pixel was
// selected.
std::optional<PlainResult> plain_region_mask(const Pixels& p, const std::vector<FillSeed>& seeds, int threshold,
                                             int gap_close, bool contiguous, int expand)
{
    PlainResult r{Plain(p.width, p.height)};
    std::vector<std::uint32_t> processed;
    for (const FillSeed s : seeds) {
        if (s.x < 0 || s.y < 0 || s.x >= p.width || s.y >= p.height || r.selected.at(s.x, s.y))
            continue;
        const std::uint8_t* c = &p.bytes[(std::size_t(s.y) * p.width + s.x) * 4];
        const std::uint32_t key = c[0] | (c[1] << 8) | (c[2] << 16) | (std::uint32_t(c[3]) << 24);
        const bool seen = std::find(processed.begin(), processed.end(), key) != processed.end();
        // An opaque seed's colour always matches itself, so a repeat of it is caught by the check
        // above. This one catches faint transparent colours that miss their own limit, such as
        // alpha 10 at threshold 0, which would otherwise be counted again.
        if (!contiguous && seen)
            continue;
        processed.push_back(key);
        auto [cand, transparent] = plain_candidate(p, s.x, s.y, threshold);
        const Plain safe = plain_erode(cand, gap_close);
        Plain comp(p.width, p.height);
        if (contiguous) {
            // The seed may lie in the eroded border or miss its own limit, so the flood starts
            // from a safe pixel close by. With gap_close 3 the search reaches 5 rings.
            if (const auto start = plain_nearest(safe, s.x, s.y, std::max(2, gap_close + 2)))
                comp = plain_component(safe, start->x, start->y);
            // If erosion left nothing near the seed, as in a corridor too narrow for the radius,
            // the flood runs on the uneroded candidates. That gives up gap closing for this seed
            // instead of selecting nothing.
            if (!comp.any() && cand.at(s.x, s.y))
                comp = plain_component(cand, s.x, s.y);
        } else {
            comp = cand;
        }
        if (!comp.any())
            continue;
        // Gives back what the erosion took plus the wanted expansion, but only within the
        // candidates. The sum uses gap_close as passed, while the erosion stops at 8, so gap_close
        // 9 with expand 0 erodes 8 steps and grows 9.
        comp = plain_grow(comp, cand, std::min(16, gap_close + expand));
        for (std::size_t k = 0; k < comp.v.size(); ++k)
            r.selected.v[k] = r.selected.v[k] || comp.v[k];
        r.transparent = r.transparent || transparent;
        ++r.accepted;
    }
    if (!r.selected.any())
        return std::nullopt;
    return r;
}

// ---- conversions and random fixtures ----

BoolPlane to_bits(const Plain& p)
{
    BoolPlane b(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            b.set(x, y, p.at(x, y));
    return b;
}

// Patches of a few colours with near-copies, anti-aliased looking ramps and holes of
// transparency: enough structure for regions, gaps and ties.
Pixels random_pixels(std::mt19937& gen, int w, int h)
{
    const auto u = [&gen](int n) { return int(gen() % std::uint32_t(n)); };
    const std::array<std::array<std::uint8_t, 4>, 5> palette{
        {{255, 255, 255, 255}, {0, 0, 0, 255}, {200, 40, 40, 255}, {0, 0, 0, 0}, {40, 90, 200, 150}}};
    Pixels p(w, h, palette[std::size_t(u(5))]);
    const int shapes = 2 + u(10);
    for (int i = 0; i < shapes; ++i) {
        auto c = palette[std::size_t(u(5))];
        const int x0 = u(w), y0 = u(h);
        const int kind = u(3);
        if (kind == 0) {
            p.rect(x0, y0, x0 + u(std::max(1, w / 2)), y0 + u(std::max(1, h / 2)), c);
        } else if (kind == 1) { // thin line, horizontal or vertical
            if (u(2))
                p.rect(x0, y0, x0 + u(w), y0 + u(2), c);
            else
                p.rect(x0, y0, x0 + u(2), y0 + u(h), c);
        } else { // scattered near-colours
            for (int k = 0; k < w * h / 8; ++k) {
                auto d = c;
                for (int ch = 0; ch < 4; ++ch)
                    d[std::size_t(ch)] = std::uint8_t(std::clamp(int(d[std::size_t(ch)]) + u(41) - 20, 0, 255));
                p.set(u(w), u(h), d);
            }
        }
    }
    return p;
}

// Sets each pixel independently with about the given chance in percent.
Plain random_plain(std::mt19937& gen, int w, int h, int density_percent)
{
    Plain p(w, h);
    for (auto& b : p.v)
        b = int(gen() % 100) < density_percent ? 1 : 0;
    return p;
}

// Walks the size of a, so b must be at least as large.
bool is_subset(const BoolPlane& a, const BoolPlane& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.at(x, y) && !b.at(x, y))
                return false;
    return true;
}

// Names the inputs of a random round, since a bare failure in a loop would not tell which round it
// was.
QString describe(int w, int h, int threshold, int gap, bool contiguous, int expand, std::size_t seeds)
{
    return QStringLiteral("%1x%2 threshold %3 gap %4 contiguous %5 expand %6 seeds %7")
        .arg(w)
        .arg(h)
        .arg(threshold)
        .arg(gap)
        .arg(contiguous)
        .arg(expand)
        .arg(seeds);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// for the slot of the same name without it, so the names of such pairs must stay matched. The moc
// file is included at the end because the class is defined in a source file.
class RegionFillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limits_by_threshold_data();
    void limits_by_threshold();
    void tolerance_edges_at_zero_data();
    void tolerance_edges_at_zero();
    void transparent_seed_at_zero_starts_at_nearest_clear_pixel();
    void closed_ring_keeps_fill_inside();
    void ring_gap_closing_data();
    void ring_gap_closing();
    void growth_restores_border_but_not_outline();
    void seed_near_outline_falls_back_to_plain_candidate();
    void non_contiguous_selects_every_similar_pixel();
    void seeds_in_one_area_count_once_and_transparency_is_any();
    void absent_results_data();
    void absent_results();
    void nearest_ring_order();
    void deep_region_flood_fill();
    void seed_colours_beyond_the_cache_data();
    void seed_colours_beyond_the_cache();
    void steps_match_plain_definition();
    void kernel_matches_plain_definition();
    void plane_worked_out_ahead_gives_the_same_result();
};

// The expected limits are 0.75, 2.55 and 2 times the threshold, the first two rounded with ties to
// even; the threshold is first held to 0 to 100. Most rows sit on a tie or at an end of the range.
void RegionFillTest::limits_by_threshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("transparent_alpha");
    QTest::addColumn<int>("rgb");
    QTest::addColumn<int>("alpha");
    QTest::newRow("0") << 0 << 0 << 0 << 0;
    QTest::newRow("2: 1.5 to even") << 2 << 2 << 5 << 4;
    QTest::newRow("6: 4.5 to even") << 6 << 4 << 15 << 12;
    QTest::newRow("10: 25.5 to even") << 10 << 8 << 26 << 20;
    QTest::newRow("14: 10.5 to even") << 14 << 10 << 36 << 28;
    QTest::newRow("18 default") << 18 << 14 << 46 << 36;
    QTest::newRow("30: 76.5 to even") << 30 << 22 << 76 << 60;
    // On paper 2.55 * 50 is 127.5, which would round to 128. As a double 2.55 is slightly too
    // small and the product falls below the tie, giving 127. The row for 90 depends on the same
    // effect: 229, not 230.
    QTest::newRow("50: product below 127.5") << 50 << 38 << 127 << 100;
    QTest::newRow("70") << 70 << 52 << 178 << 140;
    QTest::newRow("90") << 90 << 68 << 229 << 180;
    QTest::newRow("100") << 100 << 75 << 255 << 200;
    QTest::newRow("below range") << -7 << 0 << 0 << 0;
    QTest::newRow("above range") << 250 << 75 << 255 << 200;
}

void RegionFillTest::limits_by_threshold()
{
    QFETCH(int, threshold);
    const CandidateLimits l = candidate_limits(threshold);
    QTEST(l.transparent_alpha, "transparent_alpha");
    QTEST(l.rgb, "rgb");
    QTEST(l.alpha, "alpha");
}

// At threshold 0 a colour matches only if its weighted distance divides down to 0, so the weighted
// sum must stay below 100. Red 2 gives 4 * 30 = 120 and fails; blue 3 gives 9 * 11 = 99 and
// passes, while blue 4 gives 176. One step in all three channels gives exactly 100 and fails.
void RegionFillTest::tolerance_edges_at_zero_data()
{
    QTest::addColumn<int>("dr");
    QTest::addColumn<int>("dg");
    QTest::addColumn<int>("db");
    QTest::addColumn<int>("da");
    QTest::addColumn<bool>("matches");
    QTest::newRow("red 1") << 1 << 0 << 0 << 0 << true;
    QTest::newRow("red 2") << 2 << 0 << 0 << 0 << false;
    QTest::newRow("green 1") << 0 << 1 << 0 << 0 << true;
    QTest::newRow("green 2") << 0 << 2 << 0 << 0 << false;
    QTest::newRow("blue 3") << 0 << 0 << 3 << 0 << true;
    QTest::newRow("blue 4") << 0 << 0 << 4 << 0 << false;
    QTest::newRow("red 1 and green 1") << 1 << 1 << 0 << 0 << true; // 89 / 100 = 0
    QTest::newRow("red 1 green 1 blue 1") << 1 << 1 << 1 << 0 << false;
    QTest::newRow("alpha 1") << 0 << 0 << 0 << 1 << false;
    QTest::newRow("negative red 1") << -1 << 0 << 0 << 0 << true;
}

void RegionFillTest::tolerance_edges_at_zero()
{
    QFETCH(int, dr);
    QFETCH(int, dg);
    QFETCH(int, db);
    QFETCH(int, da);
    QFETCH(bool, matches);
    // The base values leave room for the offsets in both directions without wrapping, and alpha
    // 200 keeps the seed on the colour branch.
    Pixels p(2, 1, {100, 100, 100, 200});
    p.set(1, 0,
          {std::uint8_t(100 + dr), std::uint8_t(100 + dg), std::uint8_t(100 + db), std::uint8_t(200 + da)});
    const CandidatePlane c = _candidate_mask(p.grid(), 0, 0, 0);
    QVERIFY(!c.transparent);
    QVERIFY(c.plane.at(0, 0));
    QCOMPARE(c.plane.at(1, 0), matches);
}

// At threshold 0 only alpha 0 matches, so the seed itself is no candidate and the fill depends on
// the ring search. The pixel at (6, 2) is in ring 2 and is found; (7, 2) is in ring 3 and is
// selected only because the flood runs on from its neighbour.
void RegionFillTest::transparent_seed_at_zero_starts_at_nearest_clear_pixel()
{
    // Faint pixels (alpha 10) everywhere but one fully clear pixel two steps up-right.
    Pixels p(9, 9, {0, 0, 0, 10});
    p.set(6, 2, kClear);
    p.set(7, 2, kClear);
    const auto hit = build_region_mask(p.grid(), {{4, 4}}, 0, 0, true, 0);
    // QVERIFY leaves the test on failure, so the result is only dereferenced when there is one.
    QVERIFY(hit);
    QVERIFY(hit->transparent_target);
    QCOMPARE(hit->selected.count(), 2);
    QVERIFY(hit->selected.at(6, 2) && hit->selected.at(7, 2));

    // Three steps away is beyond the search radius of 2: nothing.
    Pixels far(9, 9, {0, 0, 0, 10});
    far.set(7, 1, kClear);
    QVERIFY(!build_region_mask(far.grid(), {{4, 4}}, 0, 0, true, 0));
}

void RegionFillTest::closed_ring_keeps_fill_inside()
{
    Pixels p(40, 40, kWhite);
    draw_ring(p, 5, 5, 34, 34, 2, 0);
    const auto r = build_region_mask(p.grid(), {{20, 20}});
    QVERIFY(r);
    QCOMPARE(r->selected.count(), 26 * 26); // the interior 7..32 in both directions
    QVERIFY(r->selected.at(7, 7) && r->selected.at(32, 32));
    QVERIFY(!r->selected.at(6, 20) && !r->selected.at(0, 0));
    QCOMPARE(r->accepted_seed_count, 1);
    QVERIFY(!r->transparent_target);
}

// An opening closes only when the erosion from both sides meets in its middle, so the rows stand
// just below and just at that radius. The last two use 8, the largest erosion: a 17 px opening
// needs 9 and stays open, a 16 px one needs exactly 8.
void RegionFillTest::ring_gap_closing_data()
{
    QTest::addColumn<int>("gap_width");
    QTest::addColumn<int>("gap_close");
    QTest::addColumn<bool>("leaks");
    // The middle of a w-pixel opening is (w + 1) / 2 steps (rounded down) from its sides:
    // closed once the radius reaches that.
    QTest::newRow("3 px open without closing") << 3 << 0 << true;
    QTest::newRow("3 px open at 1") << 3 << 1 << true;
    QTest::newRow("3 px closed at 2") << 3 << 2 << false;
    QTest::newRow("3 px closed at 4") << 3 << 4 << false;
    QTest::newRow("5 px open at 2") << 5 << 2 << true;
    QTest::newRow("5 px closed at 3") << 5 << 3 << false;
    QTest::newRow("5 px closed at 4") << 5 << 4 << false;
    QTest::newRow("17 px open at 8") << 17 << 8 << true;
    QTest::newRow("16 px closed at 8") << 16 << 8 << false;
}

void RegionFillTest::ring_gap_closing()
{
    QFETCH(int, gap_width);
    QFETCH(int, gap_close);
    QFETCH(bool, leaks);
    Pixels p(90, 90, kWhite);
    draw_ring(p, 10, 10, 79, 79, 2, gap_width);
    const auto r = build_region_mask(p.grid(), {{44, 44}}, 18, gap_close, true, 1);
    QVERIFY(r);
    // The image corner stands for everything outside the ring. It can be reached in the leaking
    // cases because the image edge does not erode the margin around the ring.
    QCOMPARE(r->selected.at(0, 0), leaks);
    // Closed or not, growth gives the interior its border back up to the outline, except in
    // the corners, which the city-block growth cuts diagonally.
    QVERIFY(r->selected.at(12, 44));
    QVERIFY(!r->selected.at(11, 44));
    // The interior starts at 12, so erosion by g leaves (12 + g, 12 + g) as the pixel nearest this
    // corner, 2g steps away, and growth makes g + 1 steps. That is enough up to g = 1; for g = 2
    // it needs 4 steps and has 3.
    QCOMPARE(r->selected.at(12, 12), gap_close <= 1);
}

// The grey differs from white by 15 in each channel, a distance of 225 against the limit of 2116
// at threshold 18, so the band belongs to the region.
void RegionFillTest::growth_restores_border_but_not_outline()
{
    // A white box in a 1-px black outline, a grey band (similar) inside along the top.
    Pixels p(30, 20, kBlack);
    p.rect(1, 1, 28, 18, kWhite);
    p.rect(1, 1, 28, 1, {240, 240, 240, 255});
    const auto plain = build_region_mask(p.grid(), {{15, 10}}, 18, 0, true, 0);
    QVERIFY(plain);
    QCOMPARE(plain->selected.count(), 28 * 18);
    const auto grown = build_region_mask(p.grid(), {{15, 10}}, 18, 0, true, 12);
    QVERIFY(grown);
    QCOMPARE(grown->selected, plain->selected); // expand never enters the outline
    // gap_close + expand restores the straight border (not the corners), inside the outline.
    const auto closed = build_region_mask(p.grid(), {{15, 10}}, 18, 3, true, 1);
    // Erosion by 3 leaves columns 4 to 25 and rows 4 to 15. Four steps of growth reach (1, 10),
    // three steps away, but not the corner (1, 1), which is six away.
    QVERIFY(closed);
    QVERIFY(is_subset(closed->selected, plain->selected));
    QVERIFY(closed->selected.at(1, 10) && closed->selected.at(15, 18) && closed->selected.at(15, 1));
    QVERIFY(!closed->selected.at(1, 1));
    // A negative expand shortens the growth: 3 - 1 = 2 steps bring column 4 back to 2, so one
    // column of the border stays out.
    const auto short_growth = build_region_mask(p.grid(), {{15, 10}}, 18, 3, true, -1);
    QVERIFY(short_growth);
    QVERIFY(!short_growth->selected.at(1, 10) && short_growth->selected.at(2, 10));
}

// The corridor covers rows 3 to 7, and its middle row 5 is three steps from black on both sides,
// so erosion by 3 removes it all. The black band in rows 0 to 2 goes the same way, although only
// its lower side meets white.
void RegionFillTest::seed_near_outline_falls_back_to_plain_candidate()
{
    // A 5-px wide white corridor: at gap 3 no pixel is safe, so the seed's plain region is used.
    Pixels p(40, 11, kBlack);
    p.rect(0, 3, 39, 7, kWhite);
    const auto r = build_region_mask(p.grid(), {{20, 5}}, 18, 3, true, 1);
    QVERIFY(r);
    QCOMPARE(r->selected.count(), 40 * 5);
    QCOMPARE(r->accepted_seed_count, 1);
    // A seed on the 3-px black band: no black pixel is safe, the band itself is filled.
    const auto on_outline = build_region_mask(p.grid(), {{20, 0}}, 18, 3, true, 0);
    QVERIFY(on_outline);
    QVERIFY(on_outline->selected.at(20, 0) && !on_outline->selected.at(20, 5));
}

// The two reds differ by 5, a distance of 30 * 25 / 100 = 7, so one seed takes both patches
// without any connection between them.
void RegionFillTest::non_contiguous_selects_every_similar_pixel()
{
    Pixels p(30, 30, kWhite);
    p.rect(2, 2, 5, 5, {200, 40, 40, 255});
    p.rect(20, 20, 24, 24, {205, 40, 40, 255});
    p.rect(10, 10, 12, 12, kBlack);
    const auto one = build_region_mask(p.grid(), {{3, 3}}, 18, 0, false, 1);
    QVERIFY(one);
    QCOMPARE(one->selected.count(), 16 + 25);
    QVERIFY(one->selected.at(22, 22) && !one->selected.at(11, 11));
    // A second seed of exactly the same colour (elsewhere) adds nothing and is not counted.
    const auto two = build_region_mask(p.grid(), {{3, 3}, {0, 0}, {11, 11}}, 18, 0, false, 1);
    QVERIFY(two);
    QCOMPARE(two->accepted_seed_count, 3);
    const auto same = build_region_mask(p.grid(), {{3, 3}, {4, 4}}, 18, 0, false, 1);
    QCOMPARE(same->accepted_seed_count, 1);
}

// White keeps 19 columns, since the black line takes column 19, and the clear half has 20. The
// second and fourth seeds fall in regions already selected, which leaves two accepted, and one
// transparent region is enough to set the flag.
void RegionFillTest::seeds_in_one_area_count_once_and_transparency_is_any()
{
    Pixels p(40, 20, kClear);
    p.rect(0, 0, 19, 19, kWhite);
    p.rect(19, 0, 19, 19, kBlack);
    const auto r = build_region_mask(p.grid(), {{5, 5}, {10, 10}, {30, 10}, {35, 5}});
    QVERIFY(r);
    QCOMPARE(r->accepted_seed_count, 2);
    QVERIFY(r->transparent_target);
    QCOMPARE(r->selected.count(), 19 * 20 + 20 * 20);
    const auto opaque = build_region_mask(p.grid(), {{5, 5}});
    QVERIFY(!opaque->transparent_target);
}

void RegionFillTest::absent_results_data()
{
    QTest::addColumn<int>("case_id");
    QTest::newRow("three channels") << 0;
    QTest::newRow("empty grid") << 1;
    QTest::newRow("no seed inside") << 2;
    QTest::newRow("no seeds") << 3;
    QTest::newRow("only empty regions") << 4;
}

// Each case spoils one thing in an otherwise fillable white image, so the missing result can only
// come from that change.
void RegionFillTest::absent_results()
{
    QFETCH(int, case_id);
    Pixels p(10, 10, kWhite);
    RgbaGrid grid = p.grid();
    std::vector<FillSeed> seeds{{5, 5}};
    switch (case_id) {
    case 0:
        grid.channels = 3;
        break;
    case 1:
        grid.width = 0;
        break;
    case 2:
        seeds = {{-1, 5}, {10, 5}, {5, 10}, {3, -4}};
        break;
    case 3:
        seeds.clear();
        break;
    case 4:
        // A faint seed at threshold 0 with no clear pixel near: contributes nothing.
        p = Pixels(10, 10, {0, 0, 0, 12});
        // The view has to be taken again, because assigning to p replaced the buffer the old one
        // pointed to.
        grid = p.grid();
        seeds = {{5, 5}};
        QVERIFY(!build_region_mask(grid, seeds, 0, 0, true, 1));
        return;
    }
    QVERIFY(!build_region_mask(grid, seeds));
}

// Pixels are added one at a time, so each check shows the new one winning over, or losing to,
// those already there in the same ring.
void RegionFillTest::nearest_ring_order()
{
    BoolPlane plane(9, 9);
    // Ring 2 around (4, 4): left column (2, 5), right column (6, 3), bottom row (5, 6).
    plane.set(2, 5);
    plane.set(6, 3);
    QCOMPARE(_nearest_true(plane, 4, 4, 3), (std::optional<FillSeed>(FillSeed{2, 5}))); // left before right
    plane.set(5, 6);
    QCOMPARE(_nearest_true(plane, 4, 4, 3), (std::optional<FillSeed>(FillSeed{5, 6}))); // rows before columns
    QCOMPARE(_nearest_true(plane, 4, 4, 1), std::optional<FillSeed>());
    QCOMPARE(_nearest_true(plane, 2, 5, 0), (std::optional<FillSeed>(FillSeed{2, 5}))); // itself
    // Clipped at the grid's corner; radius 0 searches one ring.
    BoolPlane corner(5, 5);
    corner.set(1, 1);
    // Ring 1 around (0, 0) is clipped to rows and columns 0 to 1, and (1, 1) is found at the end
    // of its bottom row.
    QCOMPARE(_nearest_true(corner, 0, 0, 0), (std::optional<FillSeed>(FillSeed{1, 1})));
    // The search never goes beyond 24 rings.
    BoolPlane wide(60, 1);
    wide.set(55, 0);
    // From column 30, column 55 is in ring 25, just out of reach, whatever radius is asked for;
    // column 54 is in ring 24.
    QCOMPARE(_nearest_true(wide, 30, 0, 100), std::optional<FillSeed>());
    wide.set(54, 0);
    QCOMPARE(_nearest_true(wide, 30, 0, 100), (std::optional<FillSeed>(FillSeed{54, 0})));
}

// The open pixels form one path about half a million long, which a flood fill with one nested call
// per pixel could hardly survive.
void RegionFillTest::deep_region_flood_fill()
{
    // A serpentine corridor of 1-px walls: thousands of turns, one component.
    const int w = 1001, h = 1001;
    BoolPlane plane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane.set(x, y, true);
    for (int x = 1; x < w; x += 2) {
        // Walls stand in the odd columns and are open at alternate ends: the wall at x = 1 leaves
        // its last row open, the one at x = 3 its first row. The path therefore has to run the
        // full height between walls.
        const bool from_top = (x / 2) % 2 == 0;
        for (int y = 0; y < h - 1; ++y)
            plane.set(x, from_top ? y : y + 1, false);
    }
    const BoolPlane comp = _connected_component(plane, 0, 0);
    QCOMPARE(comp, plane);
}

// A room is 8 * 28 pixels. The colours repeat after 12 rooms, so the second half asks again for
// colours met earlier. When all similar pixels are taken, each first seed already selects its twin
// room, and only 12 seeds count.
void RegionFillTest::seed_colours_beyond_the_cache_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("pixels");
    // Two walled rooms each of 12 colours (the last colours far past the cache's 8), one seed a room.
    QTest::newRow("contiguous") << 0 << true << 24 << 24 * 8 * 28;
    // Growth after gap closing cuts one pixel off each room corner.
    QTest::newRow("contiguous, gaps closed") << 2 << true << 24 << 24 * (8 * 28 - 4);
    QTest::newRow("every similar pixel: repeats skipped") << 0 << false << 12 << 24 * 8 * 28;
}

void RegionFillTest::seed_colours_beyond_the_cache()
{
    QFETCH(int, gap);
    QFETCH(bool, contiguous);
    QFETCH(int, accepted);
    QFETCH(int, pixels);
    Pixels p(24 * 9 + 1, 30, kBlack);
    std::vector<FillSeed> seeds;
    for (int room = 0; room < 24; ++room) {
        const int colour = room % 12;
        const int x0 = 1 + 9 * room;
        // Neighbouring colours differ by 20 in red and green, a distance of 89 * 400 / 100 = 356.
        // At threshold 3 the limit is 8 squared, 64, so no room's colour matches another of the
        // twelve.
        p.rect(x0, 1, x0 + 7, 28, {std::uint8_t(20 * colour), std::uint8_t(240 - 20 * colour), 128, 255});
        seeds.push_back({x0 + 3, 14});
    }
    const auto fast = build_region_mask(p.grid(), seeds, 3, gap, contiguous, 1);
    const auto plain = plain_region_mask(p, seeds, 3, gap, contiguous, 1);
    QVERIFY(fast && plain);
    QCOMPARE(fast->accepted_seed_count, accepted);
    QCOMPARE(plain->accepted, accepted);
    QCOMPARE(fast->selected, to_bits(plain->selected));
    QCOMPARE(fast->selected.count(), pixels);
}

// Compares each step on its own, so a failure points to the step instead of to the whole fill. The
// ranges run past the limits at both ends where there are two: erosion radius -1 to 9 and growth
// steps -2 to 17.
void RegionFillTest::steps_match_plain_definition()
{
    std::mt19937 gen(20261221);
    for (int round = 0; round < 200; ++round) {
        // Some taller than one 64-row tile.
        const int w = 1 + int(gen() % 140), h = 1 + int(gen() % (round % 3 == 0 ? 150 : 40));
        const Plain p = random_plain(gen, w, h, 30 + int(gen() % 70));
        const BoolPlane bits = to_bits(p);
        const int radius = int(gen() % 11) - 1;
        QCOMPARE(_erode_against_barriers(bits, radius), to_bits(plain_erode(p, radius)));
        const int x = int(gen() % std::uint32_t(w)), y = int(gen() % std::uint32_t(h));
        QCOMPARE(_connected_component(bits, x, y), to_bits(plain_component(p, x, y)));
        const int near_radius = int(gen() % 30);
        // The nearest search gets a nearly empty plane, since in a dense one the first ring would
        // almost always answer and the later rings would go unchecked.
        const Plain sparse = random_plain(gen, w, h, 1 + int(gen() % 5));
        QCOMPARE(_nearest_true(to_bits(sparse), x, y, near_radius), plain_nearest(sparse, x, y, near_radius));
        // These start pixels are not confined to the allowed plane, so the comparison also covers
        // how growth treats starts outside it.
        const Plain seedling = random_plain(gen, w, h, 2);
        const int steps = int(gen() % 20) - 2;
        QCOMPARE(_grow_within(to_bits(seedling), bits, steps), to_bits(plain_grow(seedling, p, steps)));
    }
}

// Runs the whole fill with all inputs varied together. Seeds range from two pixels before the grid
// to two past its last pixel, and thresholds, gaps and growth include values beyond their limits,
// so clamping and skipping are compared too.
void RegionFillTest::kernel_matches_plain_definition()
{
    std::mt19937 gen(7);
    const int thresholds[] = {0, 3, 10, 18, 30, 50, 75, 100, -5, 130};
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(gen() % 150), h = 1 + int(gen() % (round % 4 == 0 ? 160 : 60));
        const Pixels p = random_pixels(gen, w, h);
        std::vector<FillSeed> seeds(1 + gen() % 7);
        for (FillSeed& s : seeds)
            s = FillSeed{int(gen() % std::uint32_t(w + 4)) - 2, int(gen() % std::uint32_t(h + 4)) - 2};
        const int threshold = thresholds[gen() % 10];
        const int gap = int(gen() % 11) - 1;
        const bool contiguous = gen() % 4 != 0;
        const int expand = int(gen() % 14) - 1;
        const QString what = describe(w, h, threshold, gap, contiguous, expand, seeds.size());
        const auto fast = build_region_mask(p.grid(), seeds, threshold, gap, contiguous, expand);
        const auto plain = plain_region_mask(p, seeds, threshold, gap, contiguous, expand);
        // Both must agree on whether there is a result before either is dereferenced.
        QVERIFY2(fast.has_value() == plain.has_value(), qPrintable(what));
        if (!fast)
            continue;
        QVERIFY2(fast->selected == to_bits(plain->selected), qPrintable(what));
        QVERIFY2(fast->transparent_target == plain->transparent, qPrintable(what));
        QVERIFY2(fast->accepted_seed_count == plain->accepted, qPrintable(what));
    }
}

// A candidate plane computed in advance may only save work, never change the result. Unlike the
// test above, the seeds stay inside the grid, because the first one's pixel is read directly to
// get the colour.
void RegionFillTest::plane_worked_out_ahead_gives_the_same_result()
{
    std::mt19937 gen(20261227);
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + int(gen() % 150), h = 1 + int(gen() % (round % 4 == 0 ? 160 : 60));
        const Pixels p = random_pixels(gen, w, h);
        std::vector<FillSeed> seeds(1 + gen() % 5);
        for (FillSeed& s : seeds)
            s = FillSeed{int(gen() % std::uint32_t(w)), int(gen() % std::uint32_t(h))};
        const int threshold = int(gen() % 60);
        const int gap = int(gen() % 4);
        const bool contiguous = gen() % 4 != 0;
        const int expand = int(gen() % 4);
        // The plane of the first seed's colour (or, in some rounds, of the wrong colour or
        // threshold, which the kernel must not take), worked out in uneven bands.
        const std::uint8_t* px = p.grid().pixel(seeds.front().x, seeds.front().y);
        CandidateAhead ahead;
        ahead.colour = colour_key(px);
        ahead.threshold = threshold;
        // Kinds 0 to 2 pass a fitting plane, kind 3 one with a changed colour key and kind 4 one
        // with a threshold off by one. The plane is worked out after these changes.
        const int kind = round % 5;
        if (kind == 3)
            ahead.colour ^= 0x01000000u;
        if (kind == 4)
            ahead.threshold = threshold + 1;
        ahead.plane = BoolPlane(w, h);
        const int band = 1 + int(gen() % 17);
        // The last band may end below the grid: with h = 10 and band = 4 it is asked for rows 8 to
        // 12. The row function has to accept that.
        for (int y = 0; y < h; y += band)
            _candidate_rows(p.grid(), ahead, y, y + band);
        const QString what = describe(w, h, threshold, gap, contiguous, expand, seeds.size())
            + QStringLiteral(" kind %1").arg(kind);
        // This comparison must come before the fill that receives the plane, which leaves it empty
        // when it takes it.
        if (kind < 3)
            QVERIFY2(ahead.plane == _candidate_mask(p.grid(), seeds.front().x, seeds.front().y, threshold).plane,
                     qPrintable(what));
        const auto plain = build_region_mask(p.grid(), seeds, threshold, gap, contiguous, expand);
        const auto with = build_region_mask(p.grid(), seeds, threshold, gap, contiguous, expand, &ahead);
        QVERIFY2(with.has_value() == plain.has_value(), qPrintable(what));
        if (!with)
            continue;
        QVERIFY2(with->selected == plain->selected, qPrintable(what));
        QVERIFY2(with->transparent_target == plain->transparent_target, qPrintable(what));
        QVERIFY2(with->accepted_seed_count == plain->accepted_seed_count, qPrintable(what));
        // Taken only when it is the plane the kernel would work out.
        QVERIFY2(ahead.plane.empty() == (kind < 3), qPrintable(what));
    }
}

MORVANE_TEST_MAIN(RegionFillTest)
#include "test_region_fill.moc"
