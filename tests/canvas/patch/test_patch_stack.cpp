#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "canvas/patch_stack.h"
#include "support/test_environment.h"

using namespace morvane;
using detail::OverRows;

namespace {

// A premultiplied pixel from four draws: a quarter of them transparent and a quarter opaque, so
// that both ends of the blend come up in every row.
std::uint32_t premultiplied(std::mt19937& gen)
{
    const std::uint32_t kind = gen() >> 30;
    const std::uint32_t alpha = kind == 0 ? 0u : kind == 1 ? 255u : gen() >> 24;
    const auto channel = [&] { return (gen() >> 24) * alpha / 255u; };
    const std::uint32_t red = channel();
    const std::uint32_t green = channel();
    return alpha << 24 | red << 16 | green << 8 | channel();
}

std::vector<std::uint32_t> row(std::mt19937& gen, int width)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width));
    for (std::uint32_t& pixel : pixels)
        pixel = premultiplied(gen);
    return pixels;
}

} // namespace

class TestPatchStack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void row_blends_agree_data()
    {
        QTest::addColumn<int>("width");
        // Widths that leave a remainder after the four-, eight- and sixteen-pixel steps, and whole steps.
        for (const int width : {1, 3, 4, 5, 7, 8, 9, 16, 37, 70})
            QTest::addRow("%d pixels", width) << width;
    }
    // Every variant gives the one-pixel blend's bits, and writes no pixel past the row, written
    // through the cache or past it from any alignment; runs of opaque drawing pixels, which leave
    // the layers under unread, come up too.
    void row_blends_agree()
    {
        QFETCH(int, width);
        std::mt19937 gen(std::uint32_t(width) * 7919u);
        for (int trial = 0; trial < 64; ++trial) {
            const std::vector<std::uint32_t> below = row(gen, width);
            std::vector<std::uint32_t> drawing = row(gen, width);
            // Opaque runs of sixteen and of fewer pixels; premultiplied stays valid: channels <= alpha.
            if (trial % 4 == 1)
                for (int x = 0; x < width; ++x)
                    if ((x / 16) % 2 == 0 || x % 3 == 0)
                        drawing[std::size_t(x)] |= 0xff000000u;
            if (trial % 4 == 2)
                for (std::uint32_t& pixel : drawing)
                    pixel |= 0xff000000u;
            const std::uint32_t guard = gen();
            std::vector<std::uint32_t> expected(std::size_t(width) + 1, guard);
            detail::over_row(OverRows::scalar, expected.data(), below.data(), drawing.data(), width);
            QCOMPARE(expected.back(), guard);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t s = drawing[std::size_t(x)];
                if (s >> 24 == 0)
                    QCOMPARE(expected[std::size_t(x)], below[std::size_t(x)]);
                else if (s >> 24 == 255)
                    QCOMPARE(expected[std::size_t(x)], s);
            }
            for (const OverRows variant : {OverRows::sse2, OverRows::avx2}) {
                if (!detail::over_rows_available(variant))
                    continue;
                for (const bool stream : {false, true}) {
                    for (const int offset : {0, 1, 3, 5}) {
                        std::vector<std::uint32_t> blended(std::size_t(width + offset) + 1, guard);
                        detail::over_row(variant, blended.data() + offset, below.data(), drawing.data(), width,
                                         stream);
                        const std::vector<std::uint32_t> written(blended.begin() + offset, blended.end());
                        QVERIFY2(written == expected, variant == OverRows::sse2 ? "SSE2" : "AVX2");
                        QVERIFY(std::all_of(blended.begin(), blended.begin() + offset,
                                            [guard](std::uint32_t p) { return p == guard; }));
                    }
                }
            }
        }
    }
};

MORVANE_TEST_MAIN(TestPatchStack)
#include "test_patch_stack.moc"
