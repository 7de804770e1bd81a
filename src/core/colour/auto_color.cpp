/*
 * Derives colour corrections and a colour palette from the pixels of an image. Both public
 * functions first take strided samples through _sample_rgb and stop when too few opaque enough
 * pixels remain. The correction path reduces the samples to means, spread and luminance
 * percentiles, then maps these to clamped values keyed by the field names that
 * ColorAdjustments::with_fields understands. The palette path counts samples in coarse colour bins
 * and picks bin averages by frequency. No state is kept between calls.
 */
#include "core/colour/auto_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr std::size_t MIN_SAMPLES = 8;

// Reorders values in place, so callers must not rely on their order afterwards, and values must
// not be empty because size() - 1 would wrap. With 11 values and percent 1 the position is 0.1,
// giving the smallest value plus a tenth of the gap to the second smallest.
double percentile(std::vector<double>& values, double percent)
{
    // Linear interpolation between the nearest ranks.
    const double position = percent / 100.0 * static_cast<double>(values.size() - 1);
    const std::size_t lower = static_cast<std::size_t>(std::floor(position));
    const double fraction = position - static_cast<double>(lower);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lower), values.end());
    const double low = values[lower];
    if (lower + 1 >= values.size() || fraction == 0.0)
        return low;
    // nth_element leaves nothing smaller than low behind it, so the minimum of that tail is the
    // next rank without a full sort.
    const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lower) + 1, values.end());
    return low + (high - low) * fraction;
}

double channel_saturation(double r, double g, double b)
{
    const double mx = std::max(r, std::max(g, b));
    const double mn = std::min(r, std::min(g, b));
    // The threshold avoids dividing by zero for black. For 200, 100, 50 the result is 150 / 200 =
    // 0.75.
    return mx > 0.00001 ? (mx - mn) / mx : 0.0;
}

} // namespace

RgbSamples _sample_rgb(const QImage& image, int maximum_samples)
{
    RgbSamples samples;
    if (image.isNull())
        return samples;
    const QImage source = image.convertToFormat(argb32());
    const std::int64_t total = std::max<std::int64_t>(1, static_cast<std::int64_t>(source.width()) * source.height());
    // The step is rounded down, so maximum_samples is a target and not a hard cap. For 4000 x 3000
    // pixels and 350000 samples the root is about 5.86, the step 5, and the grid holds 800 x 600 =
    // 480000 points.
    const int step = static_cast<int>(std::max<std::int64_t>(
        1, truncate_to_int(std::sqrt(static_cast<double>(total) / std::max(1, maximum_samples)))));
    // Division rounding up, since the grid starts at 0: width 10 with step 3 visits columns 0, 3,
    // 6 and 9.
    const std::size_t expected = static_cast<std::size_t>((source.width() + step - 1) / step)
        * static_cast<std::size_t>((source.height() + step - 1) / step);
    samples.r.reserve(expected);
    samples.g.reserve(expected);
    samples.b.reserve(expected);
    for (int y = 0; y < source.height(); y += step) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y));
        for (int x = 0; x < source.width(); x += step) {
            const std::uint32_t p = row[x];
            const std::uint32_t alpha = p >> 24;
            // At such low alpha the colour bytes hold too few levels to recover a colour from. The
            // test also keeps zero out of the division below.
            if (alpha <= 8)
                continue;
            // Undoes the premultiplication: byte 64 at alpha 128 becomes 127.5. The results are
            // capped at 255.
            const float scale = 255.0f / static_cast<float>(alpha);
            samples.r.push_back(std::min(255.0f, static_cast<float>((p >> 16) & 0xFF) * scale));
            samples.g.push_back(std::min(255.0f, static_cast<float>((p >> 8) & 0xFF) * scale));
            samples.b.push_back(std::min(255.0f, static_cast<float>(p & 0xFF) * scale));
        }
    }
    return samples;
}

std::optional<QVariantMap> analyze_auto_adjustments(const QImage& image, const QString& mode)
{
    const RgbSamples samples = _sample_rgb(image);
    const std::size_t n = samples.size();
    if (n < MIN_SAMPLES)
        return std::nullopt;
    const QString chosen = mode.trimmed().toLower();
    const bool levels = chosen == QLatin1String("levels") || chosen == QLatin1String("enhance");
    const bool contrast = chosen == QLatin1String("contrast") || chosen == QLatin1String("enhance");
    const bool balance = chosen == QLatin1String("white_balance") || chosen == QLatin1String("enhance");
    const bool saturation = chosen == QLatin1String("saturation") || chosen == QLatin1String("enhance");
    QVariantMap proposal;
    if (!levels && !contrast && !balance && !saturation)
        return proposal;

    // Kept per sample because the deviation needs the mean first and the percentiles need the
    // whole set.
    std::vector<double> luma(n);
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0, sum_l = 0.0, sum_s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = samples.r[i], g = samples.g[i], b = samples.b[i];
        luma[i] = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        sum_r += r;
        sum_g += g;
        sum_b += b;
        sum_l += luma[i];
        sum_s += channel_saturation(r, g, b);
    }
    const double count = static_cast<double>(n);
    const double mean_r = sum_r / count, mean_g = sum_g / count, mean_b = sum_b / count;
    const double mean_l = sum_l / count;
    double squares = 0.0;
    for (const double value : luma)
        squares += (value - mean_l) * (value - mean_l);
    const double sigma = std::sqrt(squares / count);

    if (levels) {
        // Using the 1st and 99th percentiles keeps a few extreme pixels from setting the range.
        // Both calls shuffle luma, which is harmless as the deviation is already computed.
        const double low = percentile(luma, 1.0);
        const double high = percentile(luma, 99.0);
        // With low 80 and high 200 this proposes 64 and 200. In a flat image where both are 10 it
        // proposes 10 and 11, so the white point stays above the black point.
        const double black = clamp(low, 0.0, 64.0);
        proposal.insert(QStringLiteral("black_point"), black);
        proposal.insert(QStringLiteral("white_point"), clamp(high, black + 1.0, 255.0));
    }
    // A deviation of 52 needs no change; 27 gives 25 / 125 = 0.2, and 77 or more gives the lower
    // limit -0.2.
    if (contrast)
        proposal.insert(QStringLiteral("contrast"), clamp((52.0 - sigma) / 125.0, -0.2, 0.42));
    // Grey-world balance: the channel means are pulled together. Mean blue 120 against mean red 84
    // gives temperature 0.2, which raises red and lowers blue in the pipeline; a green surplus
    // gives a positive tint, which lowers green.
    if (balance) {
        proposal.insert(QStringLiteral("temperature"), clamp((mean_b - mean_r) / 180.0, -0.55, 0.55));
        proposal.insert(QStringLiteral("tint"), clamp((mean_g - (mean_r + mean_b) / 2.0) / 180.0, -0.45, 0.45));
    }
    // Aims at a mean saturation of 0.34: a mean of 0.14 proposes 0.29, while a more saturated
    // image gets a negative value.
    if (saturation)
        proposal.insert(QStringLiteral("vibrance"), clamp((0.34 - sum_s / count) * 1.45, -0.3, 0.48));
    return proposal;
}

QStringList extract_dominant_palette(const QImage& image, int count)
{
    const RgbSamples samples = _sample_rgb(image, 240000);
    if (samples.size() < MIN_SAMPLES)
        return {};
    const int wanted = std::max(2, std::min(32, count));

    constexpr int BINS = 1 << 15;
    struct Bin {
        std::uint32_t count = 0;
        std::uint64_t r = 0, g = 0, b = 0;
    };
    std::vector<Bin> bins(BINS);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto channel = [](float c) {
            return static_cast<std::uint32_t>(clamp(round_half_even(static_cast<double>(c)), 0.0, 255.0));
        };
        const std::uint32_t r = channel(samples.r[i]);
        const std::uint32_t g = channel(samples.g[i]);
        const std::uint32_t b = channel(samples.b[i]);
        // Five bits per channel form the code: 200, 100, 50 gives 25, 12, 6 and so bin 25990. The
        // sums keep the full bytes, so the average is finer than the bin.
        Bin& bin = bins[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
        ++bin.count;
        bin.r += r;
        bin.g += g;
        bin.b += b;
    }
    std::vector<int> order;
    for (int code = 0; code < BINS; ++code) {
        // Dropping empty bins also keeps mean() below from dividing by zero.
        if (bins[code].count > 0)
            order.push_back(code);
    }
    // Equal counts keep the lower bin code first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bins[a].count > bins[b].count; });

    std::vector<std::array<int, 3>> chosen;
    QStringList palette;
    for (const int code : order) {
        const Bin& bin = bins[code];
        const auto mean = [&](std::uint64_t sum) {
            return static_cast<int>(round_half_even(static_cast<double>(sum) / static_cast<double>(bin.count)));
        };
        const std::array<int, 3> colour{mean(bin.r), mean(bin.g), mean(bin.b)};
        // Compares squared distance with 34 squared, and only against colours already accepted.
        // Greys 19 apart give 1083 and count as duplicates; greys 20 apart give 1200 and both
        // stay.
        const bool near_chosen = std::any_of(chosen.begin(), chosen.end(), [&](const std::array<int, 3>& other) {
            const int dr = colour[0] - other[0], dg = colour[1] - other[1], db = colour[2] - other[2];
            return dr * dr + dg * dg + db * db < 1156;
        });
        if (near_chosen)
            continue;
        chosen.push_back(colour);
        // Each channel is padded to two hex digits, so 5 becomes 05 and the string length stays
        // fixed.
        palette.append(QStringLiteral("#FF%1%2%3")
                           .arg(colour[0], 2, 16, QLatin1Char('0'))
                           .arg(colour[1], 2, 16, QLatin1Char('0'))
                           .arg(colour[2], 2, 16, QLatin1Char('0'))
                           .toUpper());
        if (static_cast<int>(palette.size()) >= wanted)
            break;
    }
    return palette;
}

} // namespace morvane
