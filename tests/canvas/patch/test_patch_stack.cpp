#include <QtTest>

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
        // Widths that leave a remainder after the four- and eight-pixel steps, and whole steps.
        for (const int width : {1, 3, 4, 5, 7, 8, 9, 37})
            QTest::addRow("%d pixels", width) << width;
    }
    // Every variant gives the one-pixel blend's bits, and writes no pixel past the row.
    void row_blends_agree()
    {
        QFETCH(int, width);
        std::mt19937 gen(std::uint32_t(width) * 7919u);
        for (int trial = 0; trial < 64; ++trial) {
            const std::vector<std::uint32_t> below = row(gen, width);
            const std::vector<std::uint32_t> drawing = row(gen, width);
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
                std::vector<std::uint32_t> blended(std::size_t(width) + 1, guard);
                detail::over_row(variant, blended.data(), below.data(), drawing.data(), width);
                QVERIFY2(blended == expected, variant == OverRows::sse2 ? "SSE2" : "AVX2");
            }
        }
    }
};

MORVANE_TEST_MAIN(TestPatchStack)
#include "test_patch_stack.moc"
