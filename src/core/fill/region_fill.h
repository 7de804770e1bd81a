#pragma once

// Region-fill kernel: which pixels a fill covers. Pure functions over a pixel grid and boolean
// planes; no Qt types, no shared state, so the fill worker can run it on its own copy.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// A view of H x W x channels unsigned 8-bit values, rows `bytes_per_line` apart, straight
// (not premultiplied) colour in the order red, green, blue, alpha. The memory is not owned.
struct RgbaGrid {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 4;
    std::ptrdiff_t bytes_per_line = 0;

    // Four channels, not empty, rows long enough.
    bool valid() const
    {
        return data != nullptr && width > 0 && height > 0 && channels == 4 && bytes_per_line >= 4 * std::ptrdiff_t(width);
    }
    const std::uint8_t* pixel(int x, int y) const { return data + y * bytes_per_line + 4 * std::ptrdiff_t(x); }
};

struct FillSeed {
    int x = 0;
    int y = 0;
    bool operator==(const FillSeed&) const = default;
};

// H x W true/false values, 64 to a word along each row. Bits beyond the width are always false,
// so whole-word operations and comparisons need no masking by their callers.
class BoolPlane {
public:
    BoolPlane() = default;
    BoolPlane(int width, int height);

    int width() const { return _width; }
    int height() const { return _height; }
    int words_per_row() const { return _words; }
    bool empty() const { return _width <= 0 || _height <= 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < _width && y < _height; }

    bool at(int x, int y) const { return (row(y)[x >> 6] >> (x & 63)) & 1u; }
    void set(int x, int y, bool value = true);

    std::uint64_t* row(int y) { return _bits.data() + std::size_t(y) * std::size_t(_words); }
    const std::uint64_t* row(int y) const { return _bits.data() + std::size_t(y) * std::size_t(_words); }
    // The valid bits of a row's last word.
    std::uint64_t tail_mask() const;

    bool any() const;
    std::int64_t count() const;
    void clear();

    bool operator==(const BoolPlane&) const = default;

private:
    int _width = 0;
    int _height = 0;
    int _words = 0;
    std::vector<std::uint64_t> _bits;
};

struct FillKernelResult {
    BoolPlane selected;              // union of the regions of all accepted seeds
    bool transparent_target = false; // an accepted seed lay on a pixel with alpha at most 16
    int accepted_seed_count = 0;     // seeds that contributed a non-empty region
};

// A pixel's straight colour, bytes in grid order, as one value: red in the low byte, alpha in the high.
inline std::uint32_t colour_key(const std::uint8_t* pixel)
{
    return std::uint32_t(pixel[0]) | (std::uint32_t(pixel[1]) << 8) | (std::uint32_t(pixel[2]) << 16)
        | (std::uint32_t(pixel[3]) << 24);
}

// The candidate plane of one seed colour worked out ahead of the kernel, rows at a time, so that
// a caller making the grid in bands side by side can test each band while it is in the cache.
// `colour` is the seed pixel's colour_key.
struct CandidateAhead {
    std::uint32_t colour = 0;
    int threshold = 0;
    BoolPlane plane; // the grid's size, set up before the rows are worked out
};
// Rows first..end-1 of the plane; bands of rows may be worked out on different threads. For tests.
void _candidate_rows(const RgbaGrid& rgba, CandidateAhead& ahead, int first, int end);
// Row y of the plane from the pixels of that row (as many as the plane is wide), bytes in grid order.
void candidate_row(const std::uint8_t* pixels, CandidateAhead& ahead, int y);
// Whether the test of a seed colour reads alpha alone, as for a nearly transparent seed.
bool candidate_alpha_only(std::uint32_t colour);

// The union of the regions similar to each seed's pixel (connected to it when `contiguous`,
// else anywhere), with gaps up to about 2 x gap_close pixels bridged and the region grown by
// gap_close + expand steps into similar pixels. `threshold` is a tolerance in per cent.
// No value for a malformed grid or when no seed finds a region.
// With `ahead`, a plane worked out ahead for the same threshold and the colour of a seed is taken
// (moved out of it) instead of testing the grid again. The result is the same.
std::optional<FillKernelResult> build_region_mask(const RgbaGrid& rgba, const std::vector<FillSeed>& seeds,
                                                  int threshold = 18, int gap_close = 0, bool contiguous = true,
                                                  int expand = 1, CandidateAhead* ahead = nullptr);

// As above without the grid, when every seed inside width x height lies on a pixel of the colour
// of `ahead`, whose plane (that size, the same threshold) is then all the kernel reads. No value
// also when the plane does not fit.
std::optional<FillKernelResult> build_region_mask(int width, int height, const std::vector<FillSeed>& seeds,
                                                  int threshold, int gap_close, bool contiguous, int expand,
                                                  CandidateAhead& ahead);

// Asked between bands of rows and between the kernel's stages of work that may be dropped
// before it ends: true means stop there.
using FillStop = std::function<bool()>;

// The region of a fill's first seed, worked out before the gesture's other seeds are known,
// with what tells whether a later seed of the same colour reaches that same region.
class PreparedRegion {
public:
    // The region of `seed` (inside width x height) from the candidate plane of its colour,
    // taken from `ahead` (that size, this threshold). None when the plane does not fit, or when
    // `stop` (asked before the flood and before each growth pass) says to stop.
    static std::unique_ptr<PreparedRegion> make(int width, int height, FillSeed seed, int threshold, int gap_close,
                                                bool contiguous, int expand, CandidateAhead&& ahead,
                                                const FillStop& stop = {});
    ~PreparedRegion();
    PreparedRegion(const PreparedRegion&) = delete;
    PreparedRegion& operator=(const PreparedRegion&) = delete;

    // The prepared seed's region; all false when it finds none.
    const std::shared_ptr<const BoolPlane>& region() const;
    // For seeds each on a pixel of the prepared colour: the count of seeds the kernel accepts
    // when each one it does not skip reaches the prepared region or none, the kernel's union
    // then being region() (or nothing for 0). No value when one reaches another region, or once
    // the candidates are taken.
    std::optional<int> accepted_seeds(const std::vector<FillSeed>& seeds);
    // The candidate plane handed back for the kernel; the preparation is spent.
    CandidateAhead take_candidates();

private:
    struct State;
    explicit PreparedRegion(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

// Limits of the similarity test for a threshold (clamped to 0..100).
struct CandidateLimits {
    int transparent_alpha = 0; // round(0.75 t), for seeds with alpha <= 16
    int rgb = 0;               // round(2.55 t), compared with the weighted colour distance
    int alpha = 0;             // 2 t, for opaque seeds
};
CandidateLimits candidate_limits(int threshold);

// The kernel's steps, exposed for tests.
struct CandidatePlane {
    BoolPlane plane;
    bool transparent = false;
};
// Pixels similar to the pixel at (x, y), which must lie inside the grid.
CandidatePlane _candidate_mask(const RgbaGrid& rgba, int x, int y, int threshold);
// Candidate pixels more than `radius` (0..8) city-block steps from every non-candidate pixel.
BoolPlane _erode_against_barriers(const BoolPlane& candidate, int radius);
// (x, y) itself when true, else the first true pixel of the square rings 1..radius (1..24)
// around it: top row, bottom row, left column, right column.
std::optional<FillSeed> _nearest_true(const BoolPlane& plane, int x, int y, int radius);
// The 4-connected component of true pixels holding (x, y); empty outside or on a false pixel.
BoolPlane _connected_component(const BoolPlane& plane, int x, int y);
// Up to `steps` (0..16) 4-neighbour dilations, each kept within `allowed`; stops when one adds nothing.
BoolPlane _grow_within(const BoolPlane& selected, const BoolPlane& allowed, int steps);

} // namespace morvane
