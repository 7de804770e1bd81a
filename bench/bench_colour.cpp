/*
 * Times colour adjustment of a QImage with the full set of adjustments, with gamma at 1.0 and at
 * three image widths, and also times the automatic proposal and the palette extraction. Each
 * benchmark builds its image and settings before the timed loop, so their cost stays out of the
 * result. The adjustment runs all start from one shared set of values, which keeps their times
 * comparable.
 */
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "core/colour/auto_color.h"
#include "core/colour/color_adjustments.h"

using namespace morvane;

static ColorAdjustments every_adjustment()
{
    // Fields are given by string name, so the compiler does not catch a misspelt one here.
    return ColorAdjustments::from_fields({{"black_point", 10}, {"white_point", 235}, {"gamma", 1.3},
                                          {"exposure", 0.3}, {"brightness", 0.05}, {"contrast", 0.2},
                                          {"hue_shift", 25}, {"saturation", 0.2}, {"vibrance", 0.3},
                                          {"temperature", 0.2}, {"tint", -0.1}, {"grayscale", true},
                                          {"invert", true}});
}

static void BM_ColourPipelineAllAdjustments(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const ColorAdjustments adjustments = every_adjustment();
    for (auto _ : state) {
        QImage result = apply_color_adjustments(frame, adjustments);
        // constBits() reads the pixels without detaching; bits() would add a deep copy to the
        // timing if the result shared its data.
        benchmark::DoNotOptimize(result.constBits());
    }
    // Items are pixels: a 1920 x 1080 frame counts 2,073,600 per iteration. The 64-bit iteration
    // count comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * frame.width() * frame.height());
}
BENCHMARK(BM_ColourPipelineAllAdjustments)->Unit(benchmark::kMillisecond);

static void BM_ColourPipelineWithoutGamma(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    ColorAdjustments adjustments = every_adjustment();
    // The other fields keep the values of the run above, so a difference between the two times
    // comes from gamma alone.
    adjustments.gamma = 1.0;
    for (auto _ : state) {
        QImage result = apply_color_adjustments(frame, adjustments);
        benchmark::DoNotOptimize(result.constBits());
    }
    state.SetItemsProcessed(state.iterations() * frame.width() * frame.height());
}
BENCHMARK(BM_ColourPipelineWithoutGamma)->Unit(benchmark::kMillisecond);

static void BM_AutoEnhanceProposal(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    for (auto _ : state) {
        auto proposal = analyze_auto_adjustments(frame, QStringLiteral("enhance"));
        benchmark::DoNotOptimize(proposal);
    }
}
BENCHMARK(BM_AutoEnhanceProposal)->Unit(benchmark::kMillisecond);

static void BM_DominantPalette(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    for (auto _ : state) {
        QStringList palette = extract_dominant_palette(frame, 12);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(BM_DominantPalette)->Unit(benchmark::kMillisecond);

// The live preview's re-filtering of a dragged slider (768 x 432), the full frame and a layer
// thumbnail (52 x 29), each against one format conversion of the same image as the yardstick.
static QImage colour_bench_image(int width) { return bench::sample_drawing(width, width * 9 / 16); }

static void BM_ColourPreviewAllAdjustments(benchmark::State& state)
{
    const QImage image = colour_bench_image(static_cast<int>(state.range(0)));
    const ColorAdjustments adjustments = every_adjustment();
    for (auto _ : state) {
        QImage result = apply_color_adjustments(image, adjustments);
        benchmark::DoNotOptimize(result.constBits());
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_ColourPreviewAllAdjustments)->Arg(52)->Arg(768)->Arg(1920)->Unit(benchmark::kMicrosecond);

static void BM_ColourPreviewConvertToFormat(benchmark::State& state)
{
    const QImage image = colour_bench_image(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // QImage returns a shared copy when the format already matches, so this yardstick measures
        // a conversion only for a source in another format.
        QImage result = image.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(result.constBits());
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_ColourPreviewConvertToFormat)->Arg(52)->Arg(768)->Arg(1920)->Unit(benchmark::kMicrosecond);
