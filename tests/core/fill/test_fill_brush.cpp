#include <QGuiApplication>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/common/image.h"
#include "core/fill/fill_brush.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// A 60 x 40 transparent frame with a closed black ring around (10, 10)-(49, 29).
QImage ring_frame()
{
    QImage image = empty_image(60, 40);
    QPainter painter(&image);
    painter.fillRect(QRect(10, 10, 40, 2), Qt::black);
    painter.fillRect(QRect(10, 28, 40, 2), Qt::black);
    painter.fillRect(QRect(10, 10, 2, 20), Qt::black);
    painter.fillRect(QRect(48, 10, 2, 20), Qt::black);
    return image;
}

// Whether both outcomes are regions, the same region with the same mask.
bool same_result(const std::optional<FillBrushResult>& a, const std::optional<FillBrushResult>& b)
{
    return a && b && a->dirty == b->dirty && a->pixel_count == b->pixel_count && a->seed_count == b->seed_count
        && a->transparent_target == b->transparent_target && a->mask.image() == b->mask.image();
}

QList<QPointF> line_of_points(int n)
{
    QList<QPointF> points;
    for (int i = 0; i < n; ++i)
        points.append(QPointF(i, 0));
    return points;
}

QList<int> xs(const std::vector<FillSeed>& seeds)
{
    QList<int> out;
    for (const FillSeed& s : seeds)
        out.append(s.x);
    return out;
}

BoolPlane plane_with(int w, int h, const QRect& rect)
{
    BoolPlane p(w, h);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            p.set(x, y);
    return p;
}

// A stand-in for the mask work that records what the worker does.
struct Recorder {
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    std::atomic<int> calls{0};
    std::atomic<bool> off_gui_thread{true};
    QThread* gui = nullptr;

    FillBrushController::MaskBuilder builder(std::function<void(int threshold)> work)
    {
        return [this, work](const QImage&, const QList<QPointF>&, const FillBrushOptions& options) {
            const int now = ++running;
            int seen = most_at_once.load();
            while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) { }
            ++calls;
            if (QThread::currentThread() == gui)
                off_gui_thread = false;
            struct Leave {
                std::atomic<int>& r;
                ~Leave() { --r; }
            } leave{running};
            work(options.threshold); // the threshold names the request in these tests
            FillBrushResult result;
            result.threshold = options.threshold;
            return std::optional<FillBrushResult>(result);
        };
    }
};

// Random pixels of `colour` in `image` (premultiplied ARGB32), or any pixel when it has none.
QPointF pixel_of(const QImage& image, QRgb colour, std::mt19937& gen)
{
    for (int tries = 0; tries < 400; ++tries) {
        const int x = int((gen() >> 8) % std::uint32_t(image.width()));
        const int y = int((gen() >> 8) % std::uint32_t(image.height()));
        if (reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] == colour)
            return QPointF(x, y);
    }
    return QPointF(0, 0);
}

// A small frame of a few colours in rectangles and rings: clear, faint (alpha 5..16), close
// neighbours of one colour and opaque ink, so that regions of one colour lie apart, touch or
// are parted by thin lines that gap closing bridges.
QImage patchwork(std::mt19937& gen)
{
    const int w = 20 + int((gen() >> 8) % 150);
    const int h = 12 + int((gen() >> 8) % 70);
    QImage image = empty_image(w, h);
    const QColor palette[] = {QColor(0, 0, 0, 0),     QColor(0, 0, 0, int(5 + (gen() >> 8) % 12)),
                              QColor(200, 60, 40),     QColor(205, 64, 40),
                              QColor(20, 20, 30),      QColor(40, 90, 200, 150)};
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), palette[(gen() >> 8) % 2]);
    const int shapes = 2 + int((gen() >> 8) % 7);
    for (int k = 0; k < shapes; ++k) {
        const QColor colour = palette[(gen() >> 8) % 6];
        const QRect rect(int((gen() >> 8) % std::uint32_t(w)), int((gen() >> 8) % std::uint32_t(h)),
                         1 + int((gen() >> 8) % std::uint32_t(w)), 1 + int((gen() >> 8) % std::uint32_t(h)));
        if ((gen() >> 8) % 3 == 0) {
            painter.setPen(QPen(colour, 1 + (gen() >> 8) % 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect);
        } else {
            painter.fillRect(rect, colour);
        }
    }
    return image;
}

FillBrushOptions named(int id)
{
    FillBrushOptions o;
    o.threshold = id;
    return o;
}

} // namespace

class FillBrushTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seed_thinning_data();
    void seed_thinning();
    void seed_rounding_and_bounds();
    void straight_rgba_grid();
    void mask_image_hard_and_feathered();
    void mask_image_narrow_never_feathered();
    void mask_image_across_words();
    void mask_made_on_demand_data();
    void mask_made_on_demand();
    void mask_made_once_for_all_copies();
    void frame_sized_passes_in_bands();
    void frame_sized_fill_is_the_kernels_data();
    void frame_sized_fill_is_the_kernels();
    void prepared_region_is_the_kernels();
    void prepared_region_fallbacks_data();
    void prepared_region_fallbacks();
    void cancelled_preparation_stops_at_the_next_check();
    void controller_prepares_without_delivering();
    void controller_answers_from_finished_preparation();
    void fill_inside_ring();
    void absent_without_region();
    void controller_delivers_on_gui_thread();
    void newest_request_wins_under_burst();
    void older_failure_is_dropped_newest_failure_reported();
    void shutdown_while_fill_runs();
};

void FillBrushTest::seed_thinning_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("expected");
    QList<int> hundred;
    for (int i = 0; i <= 99; i += 3)
        hundred.append(i);
    QList<int> ninety_six;
    for (int i = 0; i <= 92; i += 2)
        ninety_six.append(i);
    ninety_six.append(95);
    QList<int> forty_eight;
    for (int i = 0; i < 48; ++i)
        forty_eight.append(i);
    QList<int> forty_nine;
    for (int i = 0; i <= 46; i += 2)
        forty_nine.append(i);
    forty_nine.append(48);
    QTest::newRow("100 points: stride 3, last included") << 100 << hundred;
    QTest::newRow("96 points: 95 replaces 94") << 96 << ninety_six;
    QTest::newRow("48 points: all") << 48 << forty_eight;
    QTest::newRow("49 points: stride 2, last appended") << 49 << forty_nine;
    QTest::newRow("none") << 0 << QList<int>();
}

void FillBrushTest::seed_thinning()
{
    QFETCH(int, n);
    QFETCH(QList<int>, expected);
    const std::vector<FillSeed> seeds = _bounded_seed_points(line_of_points(n), 1000, 10);
    QCOMPARE(xs(seeds), expected);
    QVERIFY(seeds.size() <= std::size_t(MAX_FILL_SEEDS));
}

void FillBrushTest::seed_rounding_and_bounds()
{
    const QList<QPointF> points{{0.5, 0.5},  {0.4, 0.2},   {1.5, 2.5}, {-0.5, 3.0}, {10.0, 1.0},
                                {9.49, 9.5}, {3.0, -0.6},  {qQNaN(), 1.0}, {2.0, 2.0}, {1e300, 1.0}};
    const std::vector<FillSeed> seeds = _bounded_seed_points(points, 10, 10);
    // 0.5 and 0.4 both give (0, 0); 1.5, 2.5 gives (2, 2), repeated later; -0.5 rounds to 0.
    const std::vector<FillSeed> expected{{0, 0}, {2, 2}, {0, 3}};
    QCOMPARE(seeds, expected);
}

void FillBrushTest::straight_rgba_grid()
{
    QImage image(3, 2, argb32());
    image.fill(QColor(200, 100, 50, 128));
    const auto [pixels, grid] = _rgba_array(image);
    QVERIFY(grid.valid());
    QCOMPARE(grid.width, 3);
    QCOMPARE(grid.height, 2);
    const std::uint8_t* px = grid.pixel(2, 1);
    // Straight colour back from premultiplied storage, within its rounding.
    QVERIFY(std::abs(int(px[0]) - 200) <= 2);
    QVERIFY(std::abs(int(px[1]) - 100) <= 2);
    QVERIFY(std::abs(int(px[2]) - 50) <= 2);
    QCOMPARE(int(px[3]), 128);
    QVERIFY(!_rgba_array(QImage()).second.valid());
}

void FillBrushTest::mask_image_hard_and_feathered()
{
    const BoolPlane sel = plane_with(50, 40, QRect(10, 5, 20, 12));
    const auto [hard, dirty, count] = _mask_image(sel, 0);
    QCOMPARE(dirty, QRect(10, 5, 20, 12));
    QCOMPARE(count, 240);
    QCOMPARE(hard.size(), dirty.size());
    QCOMPARE(hard.format(), QImage::Format_RGBA8888);
    QCOMPARE(hard.pixelColor(0, 0), QColor(255, 255, 255, 255));
    QCOMPARE(hard.pixelColor(19, 11), QColor(255, 255, 255, 255));

    // An L shape: the box holds transparent pixels too.
    BoolPlane l_shape = plane_with(20, 20, QRect(2, 2, 1, 8));
    l_shape.set(6, 9);
    const auto [l_mask, l_dirty, l_count] = _mask_image(l_shape, 0);
    QCOMPARE(l_dirty, QRect(2, 2, 5, 8));
    QCOMPARE(l_count, 9);
    QCOMPARE(l_mask.pixelColor(1, 0).alpha(), 0);
    QCOMPARE(l_mask.pixelColor(4, 7).alpha(), 255);

    const auto [soft, soft_dirty, soft_count] = _mask_image(sel, 1);
    QCOMPARE(soft.format(), argb32());
    QCOMPARE(soft.size(), dirty.size());
    QCOMPARE(soft_dirty, dirty);
    QCOMPARE(soft_count, 240); // counted before feathering
    // Shrunk to 10 x 6 and blown up again: identical to doing exactly that with Qt.
    const QImage expected = hard.scaled(10, 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(20, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(argb32());
    QCOMPARE(soft, expected);

    const auto [none, none_dirty, none_count] = _mask_image(BoolPlane(8, 8), 3);
    QVERIFY(none.isNull());
    QVERIFY(none_dirty.isEmpty());
    QCOMPARE(none_count, 0);
}

void FillBrushTest::mask_image_narrow_never_feathered()
{
    const auto [thin, dirty, count] = _mask_image(plane_with(30, 30, QRect(3, 3, 2, 20)), 12);
    QCOMPARE(dirty, QRect(3, 3, 2, 20));
    QCOMPARE(count, 40);
    QCOMPARE(thin.format(), QImage::Format_RGBA8888);
    const auto [low, low_dirty, low_count] = _mask_image(plane_with(30, 30, QRect(3, 3, 20, 2)), 4);
    QCOMPARE(low.format(), QImage::Format_RGBA8888);
    Q_UNUSED(low_dirty);
    Q_UNUSED(low_count);
}

// Full, empty and mixed 64-pixel words, a box starting and ending inside words: every mask pixel
// says exactly what its plane bit says.
void FillBrushTest::mask_image_across_words()
{
    BoolPlane plane(300, 6);
    for (int x = 70; x < 250; ++x) // row 0: words 1 and 2 full, ends in word 3
        plane.set(x, 0);
    for (int x = 5; x < 300; x += 3) // row 2: a mixed pattern from the first word to the last
        plane.set(x, 2);
    plane.set(63, 4); // single bits on both sides of a word edge
    plane.set(64, 4);
    plane.set(299, 5);
    const auto [mask, dirty, count] = _mask_image(plane, 0);
    QCOMPARE(dirty, QRect(QPoint(5, 0), QPoint(299, 5)));
    QCOMPARE(std::int64_t(count), plane.count());
    for (int y = dirty.top(); y <= dirty.bottom(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y - dirty.top()));
        for (int x = dirty.left(); x <= dirty.right(); ++x) {
            if (row[x - dirty.left()] != (plane.at(x, y) ? 0xFFFFFFFFu : 0u))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void FillBrushTest::mask_made_on_demand_data()
{
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("feather");
    QTest::newRow("one pixel") << QList<QRect>{QRect(37, 11, 1, 1)} << QSize(90, 40) << 0;
    QTest::newRow("one pixel in the last column and row") << QList<QRect>{QRect(1919, 1079, 1, 1)}
                                                         << QSize(1920, 1080) << 0;
    QTest::newRow("full frame, banded") << QList<QRect>{QRect(0, 0, 1920, 1080)} << QSize(1920, 1080) << 0;
    QTest::newRow("frame-sized ring") << QList<QRect>{QRect(0, 0, 1920, 20), QRect(0, 1060, 1920, 20),
                                                      QRect(0, 0, 30, 1080), QRect(1890, 0, 30, 1080)}
                                      << QSize(1920, 1080) << 0;
    QTest::newRow("blocks across word edges")
        << QList<QRect>{QRect(3, 2, 61, 5), QRect(64, 9, 1, 30), QRect(120, 40, 200, 3)} << QSize(330, 50) << 0;
    QTest::newRow("feathered") << QList<QRect>{QRect(10, 10, 40, 20), QRect(70, 5, 9, 9)} << QSize(100, 40) << 3;
    QTest::newRow("two rows high: never feathered") << QList<QRect>{QRect(5, 7, 80, 2)} << QSize(100, 40) << 4;
}

// A fill's mask answers its size and format before its image is made, and the image made on
// demand is the one made at once, for every kind of region.
void FillBrushTest::mask_made_on_demand()
{
    QFETCH(QList<QRect>, rects);
    QFETCH(QSize, frame);
    QFETCH(int, feather);
    QImage reference = empty_image(frame.width(), frame.height());
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        for (const QRect& r : rects)
            painter.fillRect(r, QColor(20, 30, 200));
    }
    const QPoint seed = rects.front().topLeft();
    const auto fill = build_fill_brush_mask(reference, {QPointF(seed)}, 18, 0, true, 0, feather);
    QVERIFY(fill);
    const auto [pixels, grid] = _rgba_array(reference);
    const auto kernel = build_region_mask(grid, {FillSeed{seed.x(), seed.y()}}, 18, 0, true, 0);
    QVERIFY(kernel);
    const auto [made, dirty, count] = _mask_image(kernel->selected, feather);
    QCOMPARE(fill->dirty, dirty);
    QCOMPARE(fill->pixel_count, count);
    // Asked before the image exists.
    QVERIFY(!fill->mask.isNull());
    QCOMPARE(fill->mask.size(), made.size());
    QCOMPARE(fill->mask.format(), made.format());
    QCOMPARE(fill->mask.depth(), made.depth());
    QCOMPARE(fill->mask.image(), made);
    QCOMPARE(fill->mask.image().bytesPerLine(), made.bytesPerLine());
    QCOMPARE(bool(fill->selected), made.format() == QImage::Format_RGBA8888);

    // The same from the bits directly; an image passed in is the mask as it is.
    const auto bits = std::make_shared<const BoolPlane>(kernel->selected);
    if (feather == 0)
        QCOMPARE(FillMask(bits, dirty).image(), made);
    QCOMPARE(FillMask(made).image().cacheKey(), made.cacheKey());
}

// No mask without pixels; copies of a mask waiting to be made, asked on several threads at once,
// all get the one image.
void FillBrushTest::mask_made_once_for_all_copies()
{
    QVERIFY(FillMask().isNull());
    QVERIFY(FillMask(QImage()).isNull());
    const auto bits = std::make_shared<const BoolPlane>(plane_with(1000, 700, QRect(10, 20, 900, 600)));
    QVERIFY(FillMask(bits, QRect()).isNull());
    QVERIFY(FillMask(nullptr, QRect(0, 0, 5, 5)).isNull());
    QVERIFY(FillMask(bits, QRect(500, 300, 501, 10)).isNull()); // reaches beyond the plane

    const FillMask mask(bits, QRect(10, 20, 900, 600));
    std::vector<FillMask> copies(8, mask);
    std::vector<qint64> keys(copies.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < copies.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = copies[i].image().cacheKey(); });
    for (std::thread& t : threads)
        t.join();
    for (const qint64 key : keys)
        QCOMPARE(key, mask.image().cacheKey());
    QCOMPARE(mask.image(), std::get<0>(_mask_image(*bits, 0)));
}

// Frame-sized conversion and mask go in bands side by side: the grid is exactly Qt's conversion of
// the whole image, over every premultiplied value and every channel value under every alpha, in
// runs of opaque, clear and mixed pixels and in the last pixels of rows, and every mask pixel is
// its plane bit.
void FillBrushTest::frame_sized_passes_in_bands()
{
    QImage image(723, 400, argb32());
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int i = y * image.width() + x;
            const int a = i % 256;
            const int c = (i / 256) % (a + 1);
            if (y < 150)
                row[x] = qRgba(c, a - c, (c * 7) % (a + 1), a);
            else if (y < 250) // not premultiplied values too: each channel under each alpha
                row[x] = qRgba((i / 256) % 256, (i / 256 + 85) % 256, (i / 256 + 170) % 256, (i * 7) % 256);
            else if (y < 330) // stretches of opaque and clear pixels broken by single others
                row[x] = (x / 9) % 3 == 0 ? qRgba(x % 256, y % 256, 40, 255)
                    : (x / 9) % 3 == 1    ? (x % 13 == 0 ? qRgba(3, 2, 1, 4) : 0u)
                                          : qRgba(c, c, c, std::max(c, 1 + (i % 255)));
            else
                row[x] = x % 5 == 0 ? qRgba(1, 2, 3, 0) : qRgba(255, 0, 128, 255);
        }
    }
    const auto [pixels, grid] = _rgba_array(image);
    QCOMPARE(pixels, image.convertToFormat(QImage::Format_RGBA8888));
    QCOMPARE(grid.data, pixels.constBits());
    QCOMPARE(grid.bytes_per_line, pixels.bytesPerLine());

    BoolPlane plane(700, 420);
    for (int y = 3; y < 417; ++y)
        for (int x = (y % 5) * 13 + 2; x < 690 - y % 7; x += (y % 3) + 1)
            plane.set(x, y);
    const auto [mask, dirty, count] = _mask_image(plane, 0);
    QCOMPARE(std::int64_t(count), plane.count());
    QCOMPARE(dirty.top(), 3);
    QCOMPARE(dirty.bottom(), 416);
    for (int y = dirty.top(); y <= dirty.bottom(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y - dirty.top()));
        for (int x = dirty.left(); x <= dirty.right(); ++x) {
            if (row[x - dirty.left()] != (plane.at(x, y) ? 0xFFFFFFFFu : 0u))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
        }
    }
}

void FillBrushTest::frame_sized_fill_is_the_kernels_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<int>("expand");
    QTest::addColumn<int>("feather");
    // Seeds all of one colour (opaque, translucent, clear) need only that colour's candidates;
    // seeds of several colours take the grid, whose first seed's band is converted before the
    // others. Seeds in the first, a middle and the last, partly filled band.
    QTest::newRow("top row") << QList<QPointF>{QPointF(5, 0)} << 18 << 0 << true << 1 << 0;
    QTest::newRow("one opaque colour, every similar pixel")
        << QList<QPointF>{QPointF(20, 20), QPointF(600, 50), QPointF(21, 20)} << 0 << 0 << false << 1 << 0;
    QTest::newRow("one translucent colour, gaps closed")
        << QList<QPointF>{QPointF(400, 150), QPointF(520, 280)} << 12 << 2 << true << 3 << 0;
    QTest::newRow("clear, inside and outside the rings")
        << QList<QPointF>{QPointF(60, 260), QPointF(690, 410), QPointF(170, 277)} << 18 << 1 << true << 1 << 0;
    QTest::newRow("middle, gaps closed") << QList<QPointF>{QPointF(350, 201)} << 25 << 3 << true << 2 << 0;
    QTest::newRow("last band, feathered") << QList<QPointF>{QPointF(699, 419)} << 10 << 0 << true << 1 << 2;
    QTest::newRow("every similar pixel") << QList<QPointF>{QPointF(120, 64), QPointF(600, 300)} << 30 << 0
                                         << false << 1 << 0;
    QTest::newRow("gesture over colours")
        << QList<QPointF>{QPointF(10, 10), QPointF(200, 150), QPointF(420, 260), QPointF(690, 410)} << 18 << 1
        << true << 1 << 0;
}

void FillBrushTest::frame_sized_fill_is_the_kernels()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, threshold);
    QFETCH(int, gap);
    QFETCH(bool, contiguous);
    QFETCH(int, expand);
    QFETCH(int, feather);
    // Large enough to be converted in bands: rings and blocks of a few colours, partly clear.
    QImage image = empty_image(700, 420);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(QRect(0, 0, 700, 140), QColor(200, 60, 40));
        painter.fillRect(QRect(300, 100, 250, 200), QColor(40, 90, 200, 150));
        painter.setPen(QPen(Qt::black, 3.0));
        for (int k = 0; k < 6; ++k)
            painter.drawEllipse(QPointF(60 + 110 * k, 260 + 17 * k), 45, 70);
    }
    const auto fill = build_fill_brush_mask(image, points, threshold, gap, contiguous, expand, feather);
    const auto [pixels, grid] = _rgba_array(image);
    const auto kernel = build_region_mask(grid, _bounded_seed_points(points, image.width(), image.height()),
                                          threshold, gap, contiguous, expand);
    QVERIFY(fill && kernel);
    const auto [mask, dirty, count] = _mask_image(kernel->selected, feather);
    QCOMPARE(fill->dirty, dirty);
    QCOMPARE(fill->pixel_count, count);
    QCOMPARE(fill->mask.image(), mask);
    QCOMPARE(fill->transparent_target, kernel->transparent_target);
    QCOMPARE(fill->seed_count, kernel->accepted_seed_count);
    // The bits go along only with a hard-edged mask, which they match.
    QCOMPARE(bool(fill->selected), feather == 0);
    if (fill->selected)
        QVERIFY(*fill->selected == kernel->selected);
}

void FillBrushTest::prepared_region_is_the_kernels()
{
    std::mt19937 gen(20261227);
    int by_region = 0, by_candidates = 0, unused = 0, feathered_cases = 0;
    for (int run = 0; run < 400; ++run) {
        const QImage image = patchwork(gen);
        FillBrushOptions o;
        o.threshold = int((gen() >> 8) % 4) == 0 ? int((gen() >> 8) % 101) : int((gen() >> 8) % 25);
        o.gap_close = int((gen() >> 8) % 9);
        o.expand = int((gen() >> 8) % 13);
        o.contiguous = (gen() >> 8) % 4 != 0;
        o.feather = (gen() >> 8) % 8 == 0 ? 2 : 0;
        const int fx = int((gen() >> 8) % std::uint32_t(image.width()));
        const int fy = int((gen() >> 8) % std::uint32_t(image.height()));
        const QPointF first = QPointF(fx, fy) + QPointF(((gen() >> 8) % 2) * 0.25, 0.0);
        const QRgb colour = reinterpret_cast<const QRgb*>(image.constScanLine(fy))[fx];
        // Gestures on the first point's colour, in its area and in others apart from it, and now
        // and then a seed on another colour or outside the frame.
        QList<QPointF> points{first};
        const int n = int((gen() >> 8) % 12);
        const bool mixed = (gen() >> 8) % 4 == 0;
        for (int i = 0; i < n; ++i) {
            if (mixed && (gen() >> 8) % 3 == 0)
                points.append(QPointF(int((gen() >> 8) % std::uint32_t(image.width() + 4)) - 2.0,
                                      int((gen() >> 8) % std::uint32_t(image.height())) + 0.0));
            else if ((gen() >> 8) % 2 == 0)
                points.append(pixel_of(image, colour, gen));
            else
                points.append(points.back() + QPointF(int((gen() >> 8) % 5) - 2.0, int((gen() >> 8) % 5) - 2.0));
        }
        // Now and then prepared at another point, or for another threshold.
        const bool elsewhere = (gen() >> 8) % 8 == 0;
        const QPointF at = elsewhere ? QPointF(int((gen() >> 8) % std::uint32_t(image.width())),
                                               int((gen() >> 8) % std::uint32_t(image.height())))
                                     : first;
        FillBrushOptions at_press = o;
        if ((gen() >> 8) % 10 == 0)
            at_press.threshold = o.threshold + 1;
        const std::shared_ptr<FillPreparation> prepared = _prepare_fill(image, at, at_press);
        QVERIFY(prepared);
        PreparedUse use = PreparedUse::none;
        const auto fill = build_fill_brush_mask(image, points, o, prepared.get(), &use);
        by_region += use == PreparedUse::region;
        by_candidates += use == PreparedUse::candidates;
        unused += use == PreparedUse::none;

        const auto [pixels, grid] = _rgba_array(image);
        const auto kernel = build_region_mask(grid, _bounded_seed_points(points, image.width(), image.height()),
                                              o.threshold, o.gap_close, o.contiguous, o.expand);
        const QByteArray where = QByteArray("run ") + QByteArray::number(run);
        QVERIFY2(bool(fill) == bool(kernel), where.constData());
        if (!kernel)
            continue;
        const auto [mask, dirty, count] = _mask_image(kernel->selected, o.feather);
        QCOMPARE(fill->dirty, dirty);
        QCOMPARE(fill->pixel_count, count);
        QCOMPARE(fill->transparent_target, kernel->transparent_target);
        QCOMPARE(fill->seed_count, kernel->accepted_seed_count);
        QCOMPARE(fill->threshold, clamp(o.threshold, 0, 100));
        if (o.feather > 0) {
            ++feathered_cases;
            QCOMPARE(fill->mask.image(), mask);
        } else {
            QVERIFY2(fill->selected && *fill->selected == kernel->selected, where.constData());
        }
    }
    // Every way the preparation serves is taken often enough to mean something.
    QVERIFY2(by_region > 120 && by_candidates > 40 && unused > 30,
             qPrintable(QStringLiteral("%1 %2 %3").arg(by_region).arg(by_candidates).arg(unused)));
    QVERIFY(feathered_cases > 10);
}

void FillBrushTest::prepared_region_fallbacks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("use");
    // The ring frame: clear inside (12..47, 12..27) and outside, the black ring between.
    const QList<QPointF> inside{QPointF(30, 20), QPointF(40, 25), QPointF(14, 13)};
    QTest::newRow("as prepared") << "" << inside << int(PreparedUse::region);
    QTest::newRow("seeds inside and outside the ring: another region")
        << "" << QList<QPointF>{QPointF(30, 20), QPointF(3, 3)} << int(PreparedUse::candidates);
    QTest::newRow("a later seed on the ring") << "" << QList<QPointF>{QPointF(30, 20), QPointF(10, 10)}
                                              << int(PreparedUse::candidates);
    QTest::newRow("the first seed on the ring") << "" << QList<QPointF>{QPointF(10, 10), QPointF(30, 20)}
                                                << int(PreparedUse::none);
    QTest::newRow("reference copied") << "copy" << inside << int(PreparedUse::none);
    QTest::newRow("reference drawn on") << "drawn" << inside << int(PreparedUse::none);
    QTest::newRow("other threshold") << "threshold" << inside << int(PreparedUse::none);
    QTest::newRow("other gap closing") << "gap" << inside << int(PreparedUse::candidates);
    QTest::newRow("every similar pixel") << "contiguous" << inside << int(PreparedUse::candidates);
    QTest::newRow("other growth") << "expand" << inside << int(PreparedUse::candidates);
    QTest::newRow("feather alone changed") << "feather" << inside << int(PreparedUse::region);
    QTest::newRow("spent by an earlier request") << "spent" << inside << int(PreparedUse::none);
}

void FillBrushTest::prepared_region_fallbacks()
{
    QFETCH(QString, change);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, use);
    const QImage frame = ring_frame();
    FillBrushOptions o;
    o.gap_close = 1;
    const std::shared_ptr<FillPreparation> prepared = _prepare_fill(frame, QPointF(30, 20), o);
    QVERIFY(prepared);
    QImage reference = frame;
    if (change == u"copy") {
        reference = frame.copy();
    } else if (change == u"drawn") {
        QPainter painter(&reference);
        painter.fillRect(QRect(12, 18, 36, 1), Qt::black); // splits the inside in two
    } else if (change == u"threshold") {
        o.threshold = 30;
    } else if (change == u"gap") {
        o.gap_close = 2;
    } else if (change == u"contiguous") {
        o.contiguous = false;
    } else if (change == u"expand") {
        o.expand = 3;
    } else if (change == u"feather") {
        o.feather = 3;
    } else if (change == u"spent") {
        FillBrushOptions other = o;
        other.expand = 4;
        PreparedUse first = PreparedUse::none;
        build_fill_brush_mask(reference, points, other, prepared.get(), &first);
        QCOMPARE(first, PreparedUse::candidates);
    }
    PreparedUse got = PreparedUse::none;
    const auto fill = build_fill_brush_mask(reference, points, o, prepared.get(), &got);
    QCOMPARE(int(got), use);
    QVERIFY(same_result(fill, build_fill_brush_mask(reference, points, o)));
}

void FillBrushTest::cancelled_preparation_stops_at_the_next_check()
{
    // With gap closing the preparation has bands of rows, a flood and growth passes; cancelled at
    // any check, it asks nothing more and leaves no region, whichever stage it was in.
    const QImage frame = ring_frame();
    FillBrushOptions o;
    o.gap_close = 1;
    o.expand = 2;
    int checks = 0;
    const auto counting = [&checks] {
        ++checks;
        return false;
    };
    const std::shared_ptr<FillPreparation> whole = _prepare_fill(frame, QPointF(30, 20), o, counting);
    QVERIFY(whole && _prepared_region_found(*whole));
    const int all_checks = checks;
    QVERIFY2(all_checks >= 3 + 4, qPrintable(QString::number(all_checks))); // three bands, the stages
    for (int cancel_at = 1; cancel_at <= all_checks; ++cancel_at) {
        checks = 0;
        const auto cancel = [&checks, cancel_at] { return ++checks >= cancel_at; };
        const std::shared_ptr<FillPreparation> cut = _prepare_fill(frame, QPointF(30, 20), o, cancel);
        QVERIFY(cut);
        QVERIFY2(!_prepared_region_found(*cut), qPrintable(QString::number(cancel_at)));
        QCOMPARE(checks, cancel_at);
    }
}

void FillBrushTest::controller_prepares_without_delivering()
{
    const QImage frame = ring_frame();
    FillBrushController controller;
    QSignalSpy ready(&controller, &FillBrushController::fill_ready);
    QSignalSpy failed(&controller, &FillBrushController::failed);
    // A newer preparation replaces the older; neither is delivered nor numbered.
    controller.prepare_fill(frame, QPointF(3, 3));
    controller.prepare_fill(frame, QPointF(30, 20));
    QVERIFY(controller._preparation_waiting());
    controller._wait_for_worker();
    QTest::qWait(10);
    QCOMPARE(ready.count() + failed.count(), 0);
    QCOMPARE(controller.active_request_id(), 0);

    const QList<QPointF> gesture{QPointF(30, 20), QPointF(35, 22)};
    QCOMPARE(controller.request_fill(frame, gesture), 1);
    QVERIFY(!controller._preparation_waiting());
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(same_result(ready.at(0).at(1).value<std::optional<FillBrushResult>>(),
                        build_fill_brush_mask(frame, gesture)));

    // A request on another reference drops the preparation and fills that reference.
    controller.prepare_fill(frame, QPointF(30, 20));
    QImage other = frame.copy();
    {
        QPainter painter(&other);
        painter.fillRect(QRect(12, 18, 36, 1), Qt::black);
    }
    QCOMPARE(controller.request_fill(other, gesture), 2);
    QTRY_COMPARE(ready.count(), 2);
    QCOMPARE(ready.at(1).at(1).value<std::optional<FillBrushResult>>()->dirty,
             build_fill_brush_mask(other, gesture)->dirty);
    QCOMPARE(ready.at(1).at(0).toInt(), 2);
    QCOMPARE(failed.count(), 0);

    // A substituted builder takes no preparation; a cancelled one is gone.
    Recorder rec;
    FillBrushController stand_in(rec.builder([](int) { }), nullptr);
    stand_in.prepare_fill(frame, QPointF(30, 20));
    QVERIFY(!stand_in._preparation_waiting());
    controller.prepare_fill(frame, QPointF(30, 20));
    controller.cancel_preparation();
    QVERIFY(!controller._preparation_waiting());
}

// A finished preparation holding the answer is sent without the worker, still queued: nothing
// arrives inside request_fill, and an older request's outcome, posted earlier, is dropped.
// Feathered or reaching another region, the request goes to the worker.
void FillBrushTest::controller_answers_from_finished_preparation()
{
    const QImage frame = ring_frame();
    QImage other = frame.copy();
    {
        QPainter painter(&other);
        painter.fillRect(QRect(12, 18, 36, 1), Qt::black);
    }
    const QList<QPointF> gesture{QPointF(30, 20), QPointF(35, 22)};
    FillBrushController controller;
    QSignalSpy ready(&controller, &FillBrushController::fill_ready);
    QSignalSpy failed(&controller, &FillBrushController::failed);

    QCOMPARE(controller.request_fill(other, gesture), 1);
    controller.prepare_fill(frame, QPointF(30, 20));
    controller._wait_for_worker(); // request 1's outcome is posted, not delivered
    QCOMPARE(controller.request_fill(frame, gesture), 2);
    QCOMPARE(controller._answered_here(), 1);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(controller.pending_count(), 2);
    QTRY_COMPARE(controller.pending_count(), 0);
    QTest::qWait(10);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toInt(), 2);
    QVERIFY(same_result(ready.at(0).at(1).value<std::optional<FillBrushResult>>(),
                        build_fill_brush_mask(frame, gesture)));

    struct Row {
        const char* name;
        QList<QPointF> points;
        int feather;
    };
    const Row worker_rows[] = {
        {"feathered", gesture, 2},
        {"a seed in another region", {QPointF(30, 20), QPointF(5, 5)}, 0},
    };
    for (const Row& row : worker_rows) {
        FillBrushOptions options;
        options.feather = row.feather;
        controller.prepare_fill(frame, QPointF(30, 20), options);
        controller._wait_for_worker();
        const int before = int(ready.count());
        const int id = controller.request_fill(frame, row.points, options);
        QVERIFY2(controller._answered_here() == 1, row.name);
        QTRY_COMPARE(ready.count(), before + 1);
        QCOMPARE(ready.last().at(0).toInt(), id);
        QVERIFY2(same_result(ready.last().at(1).value<std::optional<FillBrushResult>>(),
                             build_fill_brush_mask(frame, row.points, options)),
                 row.name);
    }
    QCOMPARE(failed.count(), 0);
}

void FillBrushTest::fill_inside_ring()
{
    const QImage frame = ring_frame();
    const auto inside = build_fill_brush_mask(frame, {QPointF(30.2, 20.4), QPointF(31, 21)}, 150, 0, true, 1, 0);
    QVERIFY(inside);
    QCOMPARE(inside->dirty, QRect(12, 12, 36, 16));
    QCOMPARE(inside->pixel_count, 36 * 16);
    QCOMPARE(inside->mask.size(), inside->dirty.size());
    QVERIFY(inside->transparent_target);
    QCOMPARE(inside->threshold, 100);
    QCOMPARE(inside->seed_count, 1);

    // On the ring itself: the opaque black outline, one seed.
    FillBrushOptions o;
    o.feather = 2;
    const auto outline = build_fill_brush_mask(frame, {QPointF(10, 10)}, o);
    QVERIFY(outline);
    QCOMPARE(outline->dirty, QRect(10, 10, 40, 20));
    QCOMPARE(outline->pixel_count, 2 * (40 + 40 + 16 + 16));
    QVERIFY(!outline->transparent_target);
    QCOMPARE(outline->mask.format(), argb32());
    QCOMPARE(outline->threshold, 18);
}

void FillBrushTest::absent_without_region()
{
    const QImage frame = ring_frame();
    QVERIFY(!build_fill_brush_mask(QImage(), {QPointF(1, 1)}));
    QVERIFY(!build_fill_brush_mask(frame, {}));
    QVERIFY(!build_fill_brush_mask(frame, {QPointF(-3, 4), QPointF(60, 39), QPointF(5, 40)}));
    // A faint seed at threshold 0 with nothing fully clear nearby.
    QImage faint(20, 20, argb32());
    faint.fill(QColor(0, 0, 0, 10));
    QVERIFY(!build_fill_brush_mask(faint, {QPointF(10, 10)}, 0));
}

void FillBrushTest::controller_delivers_on_gui_thread()
{
    FillBrushController controller;
    QSignalSpy ready(&controller, &FillBrushController::fill_ready);
    QThread* delivered_on = nullptr;
    connect(&controller, &FillBrushController::fill_ready, this, [&] { delivered_on = QThread::currentThread(); });

    const QImage frame = ring_frame();
    const int id = controller.request_fill(frame, {QPointF(30, 20)});
    QCOMPARE(id, 1);
    QCOMPARE(controller.pending_count(), 1);
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(controller.pending_count(), 0);
    QCOMPARE(delivered_on, QThread::currentThread());
    QCOMPARE(ready.at(0).at(0).toInt(), 1);
    QVERIFY(same_result(ready.at(0).at(1).value<std::optional<FillBrushResult>>(),
                        build_fill_brush_mask(frame, {QPointF(30, 20)})));

    // No region is not a failure: delivered as no value.
    QCOMPARE(controller.request_fill(frame, {QPointF(-5, -5)}), 2);
    QTRY_COMPARE(ready.count(), 2);
    QCOMPARE(ready.at(1).at(0).toInt(), 2);
    QVERIFY(!ready.at(1).at(1).value<std::optional<FillBrushResult>>());
    QCOMPARE(controller.active_request_id(), 2); // an outcome does not reset it
}

void FillBrushTest::newest_request_wins_under_burst()
{
    Recorder rec;
    rec.gui = QThread::currentThread();
    FillBrushController controller(rec.builder([](int) { QThread::msleep(5); }), nullptr);
    QSignalSpy ready(&controller, &FillBrushController::fill_ready);
    QSignalSpy failed(&controller, &FillBrushController::failed);
    const QImage frame = ring_frame();
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(controller.request_fill(frame, {QPointF(1, 1)}, named(i)), i);
    QTRY_COMPARE(controller.pending_count(), 0);
    QTest::qWait(20);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toInt(), 8);
    QCOMPARE(ready.at(0).at(1).value<std::optional<FillBrushResult>>()->threshold, 8);
    QCOMPARE(failed.count(), 0);
    // Every request still ran, one at a time, off the GUI thread.
    QCOMPARE(rec.calls.load(), 8);
    QCOMPARE(rec.most_at_once.load(), 1);
    QVERIFY(rec.off_gui_thread.load());
}

void FillBrushTest::older_failure_is_dropped_newest_failure_reported()
{
    QSemaphore first_started, release_first;
    Recorder rec;
    FillBrushController controller(rec.builder([&](int id) {
                                       if (id == 1) {
                                           first_started.release();
                                           release_first.acquire();
                                           throw std::runtime_error("older request broke");
                                       }
                                       if (id == 3)
                                           throw MorvaneError(QStringLiteral("newest request broke"));
                                       if (id == 4)
                                           throw 42;
                                   }),
                                   nullptr);
    QSignalSpy ready(&controller, &FillBrushController::fill_ready);
    QSignalSpy failed(&controller, &FillBrushController::failed);
    const QImage frame = ring_frame();

    controller.request_fill(frame, {}, named(1));
    QVERIFY(first_started.tryAcquire(1, 5000)); // request 1 is computing
    controller.request_fill(frame, {}, named(2));
    release_first.release();
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toInt(), 2);
    QTest::qWait(10);
    QCOMPARE(failed.count(), 0);

    controller.request_fill(frame, {}, named(3));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("newest request broke"));

    controller.request_fill(frame, {}, named(4));
    QTRY_COMPARE(failed.count(), 2);
    QVERIFY(!failed.at(1).at(0).toString().isEmpty());
    QCOMPARE(ready.count(), 1);
    QCOMPARE(controller.pending_count(), 0);

    // The worker thread survived every failure.
    controller.request_fill(frame, {}, named(5));
    QTRY_COMPARE(ready.count(), 2);
}

void FillBrushTest::shutdown_while_fill_runs()
{
    QSemaphore started;
    std::atomic<bool> stop{false};
    std::atomic<int> finished_work{0};
    Recorder rec;
    int delivered = 0;
    {
        auto* controller = new FillBrushController(rec.builder([&](int) {
                                                       started.release();
                                                       for (int i = 0; i < 200 && !stop.load(); ++i)
                                                           QThread::msleep(1);
                                                       ++finished_work;
                                                   }),
                                                   nullptr);
        connect(controller, &FillBrushController::fill_ready, this, [&] { ++delivered; });
        connect(controller, &FillBrushController::failed, this, [&] { ++delivered; });
        const QImage frame = ring_frame();
        for (int i = 1; i <= 4; ++i)
            controller->request_fill(frame, {QPointF(1, 1)}, named(i));
        QVERIFY(started.tryAcquire(1, 5000));
        std::thread releaser([&] {
            QThread::msleep(30);
            stop = true;
        });
        delete controller; // waits for the running task; the queued three never start
        releaser.join();
    }
    QCOMPARE(finished_work.load(), 1);
    QCOMPARE(rec.calls.load(), 1);
    QTest::qWait(30);
    QCOMPARE(delivered, 0);

    // A real fill on a large frame, destroyed at once.
    {
        FillBrushController controller;
        QImage big = empty_image(1500, 1000);
        QList<QPointF> gesture;
        for (int i = 0; i < 100; ++i)
            gesture.append(QPointF(i * 14.0, i * 9.0));
        FillBrushOptions o;
        o.gap_close = 8;
        controller.request_fill(big, gesture, o);
        controller.request_fill(big, gesture, o);
    }
    QTest::qWait(10);
}

MORVANE_TEST_MAIN(FillBrushTest)
#include "test_fill_brush.moc"
