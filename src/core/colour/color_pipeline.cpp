#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include <QColorSpace>

#include "core/colour/color_adjustments.h"
#include "core/common/image.h"
#include "core/common/parallel.h"

namespace morvane {

namespace {

constexpr float LUMA_R = 0.2126f;
constexpr float LUMA_G = 0.7152f;
constexpr float LUMA_B = 0.0722f;

bool active(double value, double neutral)
{
    return std::abs(value - neutral) > 1e-6;
}

// Nearest whole value with halves to even, for 0 <= x < 2^23, in the default rounding mode;
// unlike std::nearbyint it vectorises.
inline float round_even_small(float x)
{
    constexpr float magic = 8388608.0f;
    return (x + magic) - magic;
}

// x^e for x in [0, 1] and e >= 0.25 through exp2(e log2 x), with polynomials accurate to about
// 1e-6 relative: far inside the rounding of the result, and, unlike std::pow, vectorisable.
// x = 0 gives at most 1e-7 instead of 0, which no result byte can show.
inline float pow_unit(float x, float e)
{
    const float safe = std::max(x, 1e-30f);
    const std::int32_t bits = std::bit_cast<std::int32_t>(safe);
    const float exponent = static_cast<float>(((bits >> 23) & 0xFF) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFF) | 0x3F800000); // 1 <= m < 2
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    const float y = std::max(e * (exponent + 2.8853900817779268f * series), -126.0f); // 2 / ln 2; y <= 0
    // y = n + f with n = trunc(y) and -1 < f <= 0.
    const std::int32_t n = static_cast<std::int32_t>(y);
    const float f = (y - static_cast<float>(n)) * 0.6931471805599453f;
    const float p = 1.0f
        + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f
        + f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));
    return p * std::bit_cast<float>((n + 127) << 23);
}

// 255 (c / 255 clipped to 0..1)^e over one plane.
void gamma_plane(float* __restrict c, int count, float e)
{
    for (int i = 0; i < count; ++i)
        c[i] = 255.0f * pow_unit(std::min(1.0f, std::max(0.0f, c[i] / 255.0f)), e);
}

inline float clip255(float c)
{
    return std::min(255.0f, std::max(0.0f, c));
}

// Steps 1.-5. depend on one channel byte and the alpha byte only.
struct Levels {
    float black = 0.0f;
    float scale = 1.0f;
    float exposure = 1.0f;
    bool gamma = false;
    float inverse_gamma = 1.0f;

    explicit Levels(const ColorAdjustments& n)
        : black(static_cast<float>(n.black_point)),
          scale(static_cast<float>(255.0 / std::max(1.0, n.white_point - n.black_point))),
          exposure(static_cast<float>(std::pow(2.0, n.exposure))), gamma(active(n.gamma, 1.0)),
          inverse_gamma(static_cast<float>(1.0 / n.gamma))
    {
    }
    bool operator==(const Levels&) const = default;
};

// Steps 1.-5. over premultiplied pixels into straight float planes and the alpha fraction.
void straight_levels(const Levels& levels, const std::uint32_t* __restrict pixels, int count, float* __restrict r,
                     float* __restrict g, float* __restrict b, float* __restrict a)
{
    // 1. Straight colour; fully transparent pixels get colour 0.
    for (int i = 0; i < count; ++i) {
        // Signed conversions vectorise where unsigned ones do not.
        const std::int32_t p = static_cast<std::int32_t>(pixels[i]);
        const float alpha = static_cast<float>((p >> 24) & 0xFF);
        // A transparent pixel has colour 0 in premultiplied form, so it stays 0 here.
        const float unpremultiply = 255.0f / std::max(alpha, 1.0f);
        a[i] = alpha / 255.0f;
        r[i] = static_cast<float>((p >> 16) & 0xFF) * unpremultiply;
        g[i] = static_cast<float>((p >> 8) & 0xFF) * unpremultiply;
        b[i] = static_cast<float>(p & 0xFF) * unpremultiply;
    }
    // 2.-4. Levels, exposure, clip.
    const float black = levels.black;
    const float scale = levels.scale;
    const float exposure = levels.exposure;
    for (int i = 0; i < count; ++i) {
        r[i] = clip255((r[i] - black) * scale * exposure);
        g[i] = clip255((g[i] - black) * scale * exposure);
        b[i] = clip255((b[i] - black) * scale * exposure);
    }
    // 5. Gamma.
    if (levels.gamma) {
        gamma_plane(r, count, levels.inverse_gamma);
        gamma_plane(g, count, levels.inverse_gamma);
        gamma_plane(b, count, levels.inverse_gamma);
    }
}

// Steps 1.-5. for every alpha byte and channel byte, at [alpha * 256 + channel], computed by the
// same code as the direct path, so a looked-up value is the one that path gives.
struct LevelsTable {
    explicit LevelsTable(const Levels& key_) : key(key_), values(256 * 256)
    {
        std::vector<std::uint32_t> pixels(256 * 256);
        for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
            for (std::uint32_t c = 0; c < 256; ++c)
                pixels[alpha * 256 + c] = alpha << 24 | c << 16;
        const int count = static_cast<int>(pixels.size());
        std::vector<float> g(pixels.size()), b(pixels.size()), a(pixels.size());
        straight_levels(key, pixels.data(), count, values.data(), g.data(), b.data(), a.data());
    }
    const Levels key;
    std::vector<float> values;
};

// Building the table costs about as much as the direct path over 64 Ki pixels: smaller images go
// without one unless it is there already.
constexpr qsizetype TABLE_MIN_PIXELS = 256 * 256;
// Below this the helpers' start costs more than they save.
constexpr qsizetype PARALLEL_MIN_PIXELS = 128 * 128;

// The table of the last settings seen: a dragged slider other than levels, exposure or gamma,
// and the preview then the full frame of one setting, all reuse it.
std::shared_ptr<const LevelsTable> levels_table(const Levels& levels, bool build)
{
    static std::mutex lock;
    static std::shared_ptr<const LevelsTable> last;
    {
        const std::lock_guard guard(lock);
        if (last && last->key == levels)
            return last;
    }
    if (!build)
        return nullptr;
    auto table = std::make_shared<const LevelsTable>(levels);
    const std::lock_guard guard(lock);
    last = table;
    return table;
}

// Steps 6.-16. and the row walk. Every step is a flat loop over float planes so that the compiler
// can vectorise it; a row's pixels go through once per run of one value, since equal neighbours
// (flat colour, empty areas) give equal results.
class Pipeline {
public:
    Pipeline(const ColorAdjustments& n, std::shared_ptr<const LevelsTable> table)
        : _n(n), _levels(n), _table(std::move(table))
    {
        _hue = active(n.hue_shift, 0.0);
        const double radians = n.hue_shift * std::numbers::pi / 180.0;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        const double m[9] = {
            0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
            0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
            0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072,
        };
        for (int i = 0; i < 9; ++i)
            _hue_matrix[i] = static_cast<float>(m[i]);
        _saturation = active(n.saturation, 0.0);
        _saturation_factor = static_cast<float>(1.0 + n.saturation);
        _vibrance = active(n.vibrance, 0.0);
        _vibrance_value = static_cast<float>(n.vibrance);
        _temperature = active(n.temperature, 0.0);
        _temperature_shift = static_cast<float>(42.0 * n.temperature);
        _tint = active(n.tint, 0.0);
        _tint_value = static_cast<float>(n.tint);
        _brightness = active(n.brightness, 0.0);
        _brightness_shift = static_cast<float>(255.0 * n.brightness);
        _contrast = active(n.contrast, 0.0);
        _contrast_factor = static_cast<float>((1.0 + n.contrast) / std::max(0.05, 1.0 - n.contrast));
    }

    // Working memory of one thread.
    struct Scratch {
        explicit Scratch(int width)
            : slot(width), unique(width), adjusted(width), r(width), g(width), b(width), a(width), l(width)
        {
        }
        std::vector<std::int32_t> slot;
        std::vector<std::uint32_t> unique, adjusted;
        std::vector<float> r, g, b, a, l;
    };

    // One row from `in` to `out`, which may be the same.
    void run_row(const std::uint32_t* in, std::uint32_t* out, int width, Scratch& s) const
    {
        std::int32_t* slot = s.slot.data();
        std::uint32_t* unique = s.unique.data();
        // Without branches: a run's pixels share its slot. A transparent run needs no case of its
        // own, since multiplying by alpha 0 gives colour 0.
        int count = 0;
        std::uint32_t previous = ~in[0];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            count += p != previous ? 1 : 0;
            unique[count - 1] = p;
            slot[x] = count - 1;
            previous = p;
        }
        _run(unique, s.adjusted.data(), count, s);
        const std::uint32_t* adjusted = s.adjusted.data();
        for (int x = 0; x < width; ++x)
            out[x] = adjusted[slot[x]];
    }

private:
    void _run(const std::uint32_t* pixels, std::uint32_t* out, int count, Scratch& s) const
    {
        float* __restrict r = s.r.data();
        float* __restrict g = s.g.data();
        float* __restrict b = s.b.data();
        float* __restrict a = s.a.data();
        float* __restrict l = s.l.data();

        // 1.-5. Straight colour, levels, exposure, clip, gamma.
        if (_table) {
            const float* table = _table->values.data();
            for (int i = 0; i < count; ++i) {
                const std::uint32_t p = pixels[i];
                const std::uint32_t row = (p >> 24) * 256;
                a[i] = static_cast<float>(p >> 24) / 255.0f;
                r[i] = table[row + ((p >> 16) & 0xFF)];
                g[i] = table[row + ((p >> 8) & 0xFF)];
                b[i] = table[row + (p & 0xFF)];
            }
        } else {
            straight_levels(_levels, pixels, count, r, g, b, a);
        }
        // 6. Hue rotation, no clipping.
        if (_hue) {
            const float* m = _hue_matrix;
            for (int i = 0; i < count; ++i) {
                const float rr = r[i], gg = g[i], bb = b[i];
                r[i] = m[0] * rr + m[1] * gg + m[2] * bb;
                g[i] = m[3] * rr + m[4] * gg + m[5] * bb;
                b[i] = m[6] * rr + m[7] * gg + m[8] * bb;
            }
        }
        // 7. Luminance shared by saturation and vibrance.
        if (_saturation || _vibrance) {
            for (int i = 0; i < count; ++i)
                l[i] = LUMA_R * r[i] + LUMA_G * g[i] + LUMA_B * b[i];
        }
        // 8. Saturation.
        if (_saturation) {
            const float factor = _saturation_factor;
            for (int i = 0; i < count; ++i) {
                r[i] = l[i] + (r[i] - l[i]) * factor;
                g[i] = l[i] + (g[i] - l[i]) * factor;
                b[i] = l[i] + (b[i] - l[i]) * factor;
            }
        }
        // 9. Vibrance: less saturated pixels are pushed harder.
        if (_vibrance) {
            const float vibrance = _vibrance_value;
            const bool boost = vibrance >= 0.0f;
            for (int i = 0; i < count; ++i) {
                const float mx = std::max(r[i], std::max(g[i], b[i]));
                const float mn = std::min(r[i], std::min(g[i], b[i]));
                const float saturation = mx > 0.00001f ? (mx - mn) / mx : 0.0f;
                const float factor = boost ? 1.0f + vibrance * (1.0f - saturation) : 1.0f + vibrance;
                r[i] = l[i] + (r[i] - l[i]) * factor;
                g[i] = l[i] + (g[i] - l[i]) * factor;
                b[i] = l[i] + (b[i] - l[i]) * factor;
            }
        }
        // 10.-13. Temperature, tint, brightness, contrast.
        if (_temperature) {
            const float shift = _temperature_shift;
            for (int i = 0; i < count; ++i) {
                r[i] += shift;
                b[i] -= shift;
            }
        }
        if (_tint) {
            const float rb = 20.0f * _tint_value;
            const float gs = 32.0f * _tint_value;
            for (int i = 0; i < count; ++i) {
                r[i] += rb;
                b[i] += rb;
                g[i] -= gs;
            }
        }
        if (_brightness) {
            const float shift = _brightness_shift;
            for (int i = 0; i < count; ++i) {
                r[i] += shift;
                g[i] += shift;
                b[i] += shift;
            }
        }
        if (_contrast) {
            const float factor = _contrast_factor;
            for (int i = 0; i < count; ++i) {
                r[i] = (r[i] - 127.5f) * factor + 127.5f;
                g[i] = (g[i] - 127.5f) * factor + 127.5f;
                b[i] = (b[i] - 127.5f) * factor + 127.5f;
            }
        }
        // 14.-15. Grayscale, invert.
        if (_n.grayscale) {
            for (int i = 0; i < count; ++i) {
                const float luma = LUMA_R * r[i] + LUMA_G * g[i] + LUMA_B * b[i];
                r[i] = luma;
                g[i] = luma;
                b[i] = luma;
            }
        }
        if (_n.invert) {
            for (int i = 0; i < count; ++i) {
                r[i] = 255.0f - r[i];
                g[i] = 255.0f - g[i];
                b[i] = 255.0f - b[i];
            }
        }
        // 16. Premultiply again, round halves to even; alpha byte untouched.
        for (int i = 0; i < count; ++i) {
            const std::int32_t rr = static_cast<std::int32_t>(clip255(round_even_small(clip255(r[i]) * a[i])));
            const std::int32_t gg = static_cast<std::int32_t>(clip255(round_even_small(clip255(g[i]) * a[i])));
            const std::int32_t bb = static_cast<std::int32_t>(clip255(round_even_small(clip255(b[i]) * a[i])));
            out[i] = (pixels[i] & 0xFF000000u) | static_cast<std::uint32_t>((rr << 16) | (gg << 8) | bb);
        }
    }

    ColorAdjustments _n;
    Levels _levels;
    std::shared_ptr<const LevelsTable> _table;
    bool _hue;
    float _hue_matrix[9];
    bool _saturation;
    float _saturation_factor;
    bool _vibrance;
    float _vibrance_value;
    bool _temperature;
    float _temperature_shift;
    bool _tint;
    float _tint_value;
    bool _brightness;
    float _brightness_shift;
    bool _contrast;
    float _contrast_factor;
};

} // namespace

QImage apply_color_adjustments(const QImage& image, const ColorAdjustments& adjustments)
{
    if (image.isNull())
        return image;
    const ColorAdjustments n = adjustments.normalized();
    if (n.is_identity())
        return image;
    // The result is written row by row from the source, so the caller's image is never written
    // and a source already in the project format is read without a copy first.
    const bool converted = image.format() != argb32();
    const QImage source = converted ? image.convertToFormat(argb32()) : image;
    QImage result = converted ? source : QImage(source.size(), argb32());
    if (result.isNull())
        return result;
    if (!converted) {
        result.setDevicePixelRatio(source.devicePixelRatio());
        result.setDotsPerMeterX(source.dotsPerMeterX());
        result.setDotsPerMeterY(source.dotsPerMeterY());
        result.setColorSpace(source.colorSpace());
        for (const QString& key : source.textKeys())
            result.setText(key, source.text(key));
    }
    const int width = source.width();
    const int height = source.height();
    const qsizetype pixels = static_cast<qsizetype>(width) * height;
    const Pipeline pipeline(n, levels_table(Levels(n), pixels >= TABLE_MIN_PIXELS));
    // scanLine() of `result` detaches it from `source` when they share.
    std::uint32_t* const first_out = reinterpret_cast<std::uint32_t*>(result.scanLine(0));
    const qsizetype out_stride = result.bytesPerLine() / 4;
    const auto band_rows = [&](int top, int bottom) {
        Pipeline::Scratch scratch(width);
        for (int y = top; y < bottom; ++y)
            pipeline.run_row(reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)), first_out + y * out_stride,
                             width, scratch);
    };
    if (pixels < PARALLEL_MIN_PIXELS || height < 2) {
        band_rows(0, height);
        return result;
    }
    const int bands = std::min(height, 4 * MAX_PASS_THREADS);
    parallel_for(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const int index = static_cast<int>(band);
        band_rows(static_cast<int>(static_cast<qsizetype>(height) * index / bands),
                  static_cast<int>(static_cast<qsizetype>(height) * (index + 1) / bands));
    });
    return result;
}

} // namespace morvane
