/*
 * Drives a project through its frames: which key a frame shows, what an edit creates, and how
 * drawings move between the decoded cache and their stored PNG bytes. The usual path is edit_image
 * for a handle, painting into it, mark_dirty to record the change, then a commit or an eviction
 * that encodes it, and decode to read it back. Encodes after an eviction and decodes ahead run in
 * the background, so tests wait with finish_pending_encodes or wait_for_decodes_ahead before they
 * check results that depend on them. Tests share no project: fixtures are built inside the test
 * that uses them.
 */
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "fake_archive.h"
#include "project_helpers.h"
#include "support/test_environment.h"

using namespace morvane;
using test::id_of;
using test::name_stack;

namespace {

// The default dot covers pixels 10 to 13 in both directions. The painter lives only inside this
// function, so painting has ended before a caller reads the image or encodes it.
void paint_dot(QImage& image, QColor colour, int x = 10, int y = 10)
{
    QPainter painter(&image);
    painter.fillRect(x, y, 4, 4, colour);
}

// The default point (11, 11) lies one pixel inside the default dot, so it reads the dot's colour
// and not its edge. A pixel nobody painted in a blank drawing reads as 0, fully transparent.
QRgb pixel(const QImage& image, int x = 11, int y = 11)
{
    return image.pixel(x, y);
}

// A small project whose one layer has keys at the given frames.
struct Fixture {
    // The order matters: the revision is noted after the keys are set, so tests count only their
    // own changes, and the modified flag is cleared last because the setup itself may raise it.
    explicit Fixture(std::initializer_list<int> frames, int width = 64, int height = 64) : project(width, height)
    {
        id = project.scene().layers().front().id;
        project.set_layer_keys(id, {frames.begin(), frames.end()});
        start_revision = project.scene().layers().front().revision;
        project.set_modified(false);
    }
    RasterProject project;
    // The layer's revision once its keys are in place; tests compare against this rather than a
    // fixed number.
    int start_revision = 0;
    QString id;
};

// Stores a dot of its own hue at each of the keys and drops the decoded drawings.
void store_hued_dots(Fixture& f, std::initializer_list<int> keys)
{
    for (const int frame : keys) {
        // The frame number gives the hue, so a drawing read from the wrong key shows up as a wrong
        // colour: key 2 is hue 80 and key 6 is hue 240. Hues must stay below 360, which limits the
        // keys to 8 at most.
        paint_dot(*f.project.edit_image(frame, f.id), QColor::fromHsv(frame * 40, 255, 255));
        f.project.mark_dirty(frame, f.id);
    }
    // Committing first leaves the keys clean, so the eviction starts no background encode and
    // later reads come from the stored bytes.
    f.project.commit_all();
    f.project.evict_all();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but fills the table for the slot named before that ending, so the two must be renamed together,
// and the column names must match the QFETCH names.
class FramesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hold_lookup_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("source"); // -1: none
        QTest::newRow("before the first key") << -1 << -1;
        QTest::newRow("on the first key") << 0 << 0;
        QTest::newRow("held") << 5 << 0;
        QTest::newRow("just before a key") << 9 << 0;
        QTest::newRow("on a key") << 10 << 10;
        QTest::newRow("held after the last key") << 15 << 10;
        // The last key holds without an end, so a frame far past it still shows the drawing at 10.
        QTest::newRow("far beyond") << 1000000 << 10;
    }
    void hold_lookup()
    {
        QFETCH(int, frame);
        QFETCH(int, source);
        Fixture f({0, 10});
        const std::optional<int> found = f.project.scene().source_frame(f.id, frame);
        // A missing source is mapped to -1 to match the table, where -1 stands for none.
        QCOMPARE(found.value_or(-1), source);
        QCOMPARE(f.project.display_image(frame, f.id).has_value(), source >= 0);
        // Exact means that the frame has a key of its own: frame 5 is held from 0 and is not
        // exact, while 10 is. The test on source is needed for the first row, where frame and
        // source are both -1 and would otherwise compare as equal.
        QCOMPARE(f.project.scene().exact(f.id, frame), source >= 0 && frame == source);
    }

    void holds_follow_changes_of_the_key_set()
    {
        Fixture f({0, 10});
        QCOMPARE(*f.project.scene().source_frame(f.id, 7), 0);
        f.project.set_current_frame(5);
        f.project.blank_key(); // an edit of the set in place
        // Frame 7 was held from 0 and now takes the new key at 5, so an answer remembered from the
        // lookup above would be wrong here.
        QCOMPARE(*f.project.scene().source_frame(f.id, 7), 5);
        // A replaced set (revision 0 again) is seen as a change too.
        f.project.set_layer_keys(f.id, {6});
        QCOMPARE(*f.project.scene().source_frame(f.id, 7), 6);
        // The only key is now 6, so frame 5 comes before the first key and has no source. An
        // unknown layer gives the same empty answer instead of an exception.
        QVERIFY(!f.project.scene().source_frame(f.id, 5));
        QVERIFY(!f.project.scene().source_frame(QStringLiteral("no layer"), 5));
        f.project.clear_frame_key(6, f.id);
        QVERIFY(!f.project.scene().source_frame(f.id, 7));
    }

    void union_of_keys()
    {
        Fixture f({0, 10});
        name_stack(f.project, {"A", "B"});
        f.project.set_layer_keys(id_of(f.project, "B"), {0, 3, 10, 20});
        QCOMPARE(f.project.scene().union_keys(), (std::vector<int>{0, 3, 10, 20}));
        // Asking twice without a change in between must give the same list, sorted and with the
        // shared keys 0 and 10 listed once.
        QCOMPARE(f.project.scene().union_keys(), (std::vector<int>{0, 3, 10, 20}));
        f.project.set_current_frame(7);
        f.project.blank_key();
        QCOMPARE(f.project.scene().union_keys(), (std::vector<int>{0, 3, 7, 10, 20}));
        // A replaced set of the same size and revision is a change too.
        f.project.set_layer_keys(f.id, {0, 8});
        // 7 goes with the replaced set, while 10 stays although the new set lacks it, because
        // layer B still has a key there.
        QCOMPARE(f.project.scene().union_keys(), (std::vector<int>{0, 3, 8, 10, 20}));
    }

    void painting_through_the_handle_reaches_the_project()
    {
        Fixture f({0});
        const ImageHandle image = f.project.edit_image(0, f.id);
        QCOMPARE(image->format(), argb32());
        paint_dot(*image, Qt::red);
        f.project.mark_dirty(0, f.id);
        // The handle is the cached image itself: no copy was painted.
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(255, 0, 0));
        QCOMPARE(f.project.decoded().peek(FrameKey{0, f.id})->get(), image.get());
        // Evict, decode again from the PNG.
        f.project.evict_all();
        QVERIFY(f.project.decoded().empty());
        // Eviction empties the cache at once, but the drawing stays dirty until its background
        // encode is stored. Without this wait the two checks below could run before there are any
        // bytes.
        f.project.finish_pending_encodes();
        QVERIFY(f.project.dirty().empty());
        QVERIFY(!f.project.encoded().get(FrameKey{0, f.id}).isEmpty());
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(255, 0, 0));
    }

    void editing_an_empty_frame()
    {
        Fixture f({0, 10});
        // Frame 5 shows the drawing held from 0, yet editing it without a copy makes a new key
        // with a blank image. Until mark_dirty is called, that key is not dirty, not marked as
        // holding pixels, and neither the modified flag nor the revision moves, so an edit that
        // paints nothing leaves the project unmodified.
        const ImageHandle image = f.project.edit_image(5, f.id);
        QVERIFY(f.project.scene().exact(f.id, 5));
        QCOMPARE(pixel(*image), 0u);
        QVERIFY(!f.project.dirty().count(FrameKey{5, f.id}));
        QVERIFY(!f.project.nonempty().count(FrameKey{5, f.id}));
        QVERIFY(!f.project.scene().modified);
        QCOMPARE(f.project.scene().layers().front().revision, f.start_revision);
        f.project.mark_dirty(5, f.id);
        QVERIFY(f.project.scene().modified);
        QVERIFY(f.project.dirty().count(FrameKey{5, f.id}));
    }

    void editing_a_held_frame_with_a_copy()
    {
        Fixture f({0, 10});
        paint_dot(*f.project.edit_image(0, f.id), Qt::blue);
        f.project.mark_dirty(0, f.id);
        // The third argument fills the new key at 5 with the held drawing from 0. The copy is
        // marked as holding pixels straight away, before anything is painted on it.
        const ImageHandle copy = f.project.edit_image(5, f.id, true);
        QCOMPARE(pixel(*copy), qRgb(0, 0, 255));
        QVERIFY(f.project.nonempty().count(FrameKey{5, f.id}));
        // Painting on the copy must not reach its source: key 0 stays blue while key 5 turns
        // green.
        paint_dot(*copy, Qt::green);
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(0, 0, 255));
        QCOMPARE(pixel(f.project.decode(5, f.id)), qRgb(0, 255, 0));

        // A held drawing that is blank gives a copy that is not marked as holding pixels.
        Fixture blank({0});
        blank.project.edit_image(3, blank.id, true);
        QVERIFY(!blank.project.nonempty().count(FrameKey{3, blank.id}));
    }

    void refusals_change_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << "unknown" << "Unknown layer";
        QTest::newRow("text") << "text" << "Text layers must be edited with the Text tool or rasterized first";
        QTest::newRow("locked") << "locked" << "The active layer or its group is locked";
        QTest::newRow("locked group") << "group" << "The active layer or its group is locked";
    }
    void refusals_change_nothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Fixture f({0});
        QString target = f.id;
        if (kind == QLatin1String("unknown"))
            target = QStringLiteral("ghost");
        else if (kind == QLatin1String("text"))
            f.project.edit_layer(f.project.scene().layers().front().id, [&](Layer& r) { r.layer_type = QStringLiteral("text"); });
        else if (kind == QLatin1String("locked"))
            f.project.edit_layer(f.project.scene().layers().front().id, [&](Layer& r) { r.locked = true; });
        else {
            // Only the group is locked here, not the layer, so the refusal has to come from
            // looking up the layer's group.
            const QString g = f.project.create_group();
            f.project.assign_layers_to_group({f.id}, g);
            f.project.edit_group(g, [&](LayerGroup& r) { r.locked = true; });
        }
        // The setup above edits layers and groups, which may mark the project as modified.
        // Clearing the flag makes the last check speak for edit_image alone.
        f.project.set_modified(false);
        try {
            // Frame 4 has no key of its own, so an edit that went through would create one. That
            // makes the missing key below proof that the refusal came before any change.
            f.project.edit_image(4, target);
            QFAIL("edit_image did not refuse");
        } catch (const UnknownLayerError& error) {
            QCOMPARE(kind, QStringLiteral("unknown"));
            QCOMPARE(error.message(), message);
        } catch (const TextLayerError& error) {
            QCOMPARE(kind, QStringLiteral("text"));
            QCOMPARE(error.message(), message);
        } catch (const LockedLayerError& error) {
            QVERIFY(kind == QLatin1String("locked") || kind == QLatin1String("group"));
            QCOMPARE(error.message(), message);
        }
        // A refused edit leaves no key, no cached image and no modified flag behind.
        QVERIFY(!f.project.scene().exact(f.id, 4));
        QVERIFY(f.project.decoded().empty());
        QVERIFY(!f.project.scene().modified);
    }

    void live_edits_touch_once()
    {
        Fixture f({0, 5});
        f.project.edit_image(0, f.id);
        f.project.edit_image(5, f.id);
        // Both drawings are fetched before the revision is read, so the counts below cover only
        // the live edit and the dirty marks.
        const int start = f.project.scene().layers().front().revision;
        // Live edits nest. The revision goes up by one at the outermost begin, not at the inner
        // one, and mark_dirty on the live key adds nothing. Marking another key, 5, still counts,
        // which gives start + 2. The first end only closes the inner level, and the second adds
        // the last step, giving start + 3.
        f.project.begin_live_edit(0, f.id);
        f.project.begin_live_edit(0, f.id);
        QCOMPARE(f.project.scene().layers().front().revision, start + 1);
        f.project.mark_dirty(0, f.id);
        f.project.mark_dirty(0, f.id);
        QCOMPARE(f.project.scene().layers().front().revision, start + 1);
        f.project.mark_dirty(5, f.id);
        QCOMPARE(f.project.scene().layers().front().revision, start + 2);
        f.project.end_live_edit(0, f.id);
        QCOMPARE(f.project.scene().layers().front().revision, start + 2);
        f.project.end_live_edit(0, f.id);
        QCOMPARE(f.project.scene().layers().front().revision, start + 3);
        QVERIFY(!f.project.store().live_edit_key());
        // An end without a begin must not push the depth below zero, or the next begin would no
        // longer count as the outermost one.
        f.project.end_live_edit(0, f.id); // unmatched: nothing
        QCOMPARE(f.project.scene().layers().front().revision, start + 3);
        QCOMPARE(f.project.store().live_edit_depth(), 0);
    }

    void unchanged_edit_keeps_earlier_strokes()
    {
        // Stroke one paints and stays unencoded; stroke two changes nothing.
        Fixture f({0, 5});
        f.project.set_current_frame(10);
        paint_dot(*f.project.edit_image(0, f.id), Qt::red);
        f.project.mark_dirty(0, f.id);

        // The marks are noted before the second edit, so they record that the key already existed
        // and was already dirty from stroke one.
        const EditMarks second = f.project.note_edit_marks(0, f.id);
        QVERIFY(second.was_dirty && !second.created);
        f.project.edit_image(0, f.id);
        f.project.mark_dirty(0, f.id);
        // Restoring puts back the state from before stroke two, which was dirty. Were the key left
        // clean instead, the eviction below would drop the red stroke without encoding it, since
        // clean keys are dropped without an encode.
        f.project.restore_edit_marks(second);
        QVERIFY(f.project.dirty().count(FrameKey{0, f.id}));

        f.project.evict_around(10);
        QVERIFY(!f.project.decoded().contains(FrameKey{0, f.id}));
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(255, 0, 0));
    }

    void unchanged_edit_undoes_its_own_marks()
    {
        Fixture f({0, 10});
        // A created key is taken back.
        const EditMarks created = f.project.note_edit_marks(5, f.id);
        f.project.edit_image(5, f.id);
        f.project.restore_edit_marks(created);
        QVERIFY(!f.project.scene().exact(f.id, 5));
        QVERIFY(!f.project.decoded().contains(FrameKey{5, f.id}));
        // A clean, blank key loses the marks the edit gave it.
        const EditMarks clean = f.project.note_edit_marks(0, f.id);
        f.project.edit_image(0, f.id);
        f.project.mark_dirty(0, f.id);
        f.project.restore_edit_marks(clean);
        QVERIFY(!f.project.dirty().count(FrameKey{0, f.id}));
        QVERIFY(!f.project.nonempty().count(FrameKey{0, f.id}));
    }

    void decoded_cache_bounds_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("most");
        // A full-HD drawing at 4 bytes per pixel takes 1920 * 1080 * 4 = 8294400 bytes. 64 MiB is
        // 67108864 bytes, which holds 8 of them and not a ninth; 128 MiB holds 16 and not a
        // seventeenth.
        QTest::newRow("critical") << "critical" << 8;       // 64 MiB holds 8 full-HD frames
        QTest::newRow("constrained") << "constrained" << 16; // 128 MiB holds 16
    }
    void decoded_cache_bounds()
    {
        QFETCH(QString, level);
        QFETCH(int, most);
        RasterProject project(1920, 1080);
        const QString id = project.scene().layers().front().id;
        project.set_memory_pressure(level);
        project.set_layer_keys(id, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
        // Frame 1 is painted and never committed by hand.
        paint_dot(*project.edit_image(1, id), Qt::magenta);
        project.mark_dirty(1, id);
        for (int frame = 2; frame < 20; ++frame) {
            project.decode(frame, id);
            // Checked after each decode and not just at the end, because the budget must hold at
            // each step and not only once the cache has settled.
            QVERIFY(project.decoded().size() <= static_cast<std::size_t>(most));
            QVERIFY(project.decoded().bytes() <= project.scene().decoded_cache_budget());
        }
        // The evicted drawing took its room until its encode was stored.
        project.finish_pending_encodes();
        // With the encode stored its room is free again, so decoding frame 2, evicted long before,
        // brings the cache to exactly its limit.
        project.decode(2, id);
        QCOMPARE(project.decoded().size(), static_cast<std::size_t>(most));
        QVERIFY(!project.decoded().contains(FrameKey{1, id}));
        QVERIFY(project.dirty().empty());
        QCOMPARE(pixel(project.decode(1, id)), qRgb(255, 0, 255));
    }

    // Open edits whose drawings alone exceed the budget keep painting into the cached drawings;
    // the cache goes back under its budget once they close.
    void open_edits_beyond_the_budget_keep_their_pixels()
    {
        RasterProject project(1920, 1080);
        const QString id = project.scene().layers().front().id;
        project.set_memory_pressure(QStringLiteral("critical")); // 8 full-HD drawings
        const int count = 11;
        std::set<int> keys;
        for (int frame = 0; frame < count; ++frame)
            keys.insert(frame);
        project.set_layer_keys(id, keys);
        std::vector<PixelEdit> edits;
        for (int frame = 0; frame < count; ++frame)
            edits.push_back(project.begin_edit(id, frame));
        // All 11 drawings stay cached although the limit is 8, because an open edit holds on to
        // the image it paints into. Evicting one would leave the edit painting an image that the
        // project no longer reads.
        QCOMPARE(project.decoded().size(), static_cast<std::size_t>(count));
        // Setting the limits can trim the cache, so this applies the same level again, then lifts
        // it and lowers it once more. None of these steps may drop a drawing with an open edit.
        project.set_memory_pressure(QStringLiteral("critical")); // the same limits again
        project.set_memory_pressure(QString());
        project.set_memory_pressure(QStringLiteral("critical"));
        for (int frame = 0; frame < count; ++frame) {
            PixelEdit& edit = edits[static_cast<std::size_t>(frame)];
            // The image is fetched from the edit after the limits have changed, and the paint must
            // land in the cached drawing. Hues run from 0 to 300 in steps of 30, so a mix-up
            // between frames shows.
            paint_dot(edit.image(), QColor::fromHsv(frame * 30, 255, 255));
            // The rectangle matches the 4 by 4 dot just painted; it tells the edit which area
            // changed.
            edit.add_dirty(QRect(10, 10, 4, 4));
            edit.close();
        }
        // Closing the edits gives up their hold, so the cache is back within 8 drawings and its
        // byte budget without another call to trim it.
        QVERIFY(project.decoded().size() <= std::size_t(8));
        QVERIFY(project.decoded().bytes() <= project.scene().decoded_cache_budget());
        project.finish_pending_encodes();
        for (int frame = 0; frame < count; ++frame)
            QCOMPARE(pixel(project.decode(frame, id)), QColor::fromHsv(frame * 30, 255, 255).rgb());
    }

    // An evicted dirty drawing is encoded in the background: meanwhile it decodes as it was, a
    // stroke on it supersedes the encode, and a commit stores the newest pixels.
    void evicted_drawings_encode_in_the_background()
    {
        Fixture f({0, 5});
        const FrameKey key{0, f.id};
        const auto evict = [&] { f.project.evict_all(); };
        paint_dot(*f.project.edit_image(0, f.id), Qt::red);
        f.project.mark_dirty(0, f.id);
        evict();
        QCOMPARE(f.project.pending_encode_count(), std::size_t(1));
        QVERIFY(f.project.dirty().count(key)); // no bytes yet
        // Decoding a drawing whose encode is pending takes the image itself back into the cache
        // and gives up the encode, so the count falls to 0. The key stays dirty because no bytes
        // have been stored.
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(255, 0, 0));
        QCOMPARE(f.project.pending_encode_count(), std::size_t(0));
        QVERIFY(f.project.dirty().count(key)); // back in the cache, still to be encoded

        // Evicted again, then painted over while its encode may be running: the old result is dropped.
        evict();
        QCOMPARE(f.project.pending_encode_count(), std::size_t(1));
        paint_dot(*f.project.edit_image(0, f.id), Qt::blue);
        f.project.mark_dirty(0, f.id);
        // Waiting here must not store the old red result. The key has been painted blue since
        // then, so it has to remain dirty until the commit encodes the newer pixels.
        f.project.finish_pending_encodes();
        QVERIFY(f.project.dirty().count(key));
        f.project.commit_all();
        QVERIFY(f.project.dirty().empty());
        evict();
        QCOMPARE(f.project.pending_encode_count(), std::size_t(0)); // clean keys just go
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(0, 0, 255));

        // A commit waits for the pending encode of its key.
        paint_dot(*f.project.edit_image(0, f.id), Qt::green);
        f.project.mark_dirty(0, f.id);
        evict();
        f.project.commit(key);
        QCOMPARE(f.project.pending_encode_count(), std::size_t(0));
        QVERIFY(f.project.dirty().empty());
        // Reads the stored bytes directly rather than through decode, which could answer from the
        // cache and hide a commit that wrote nothing.
        QCOMPARE(pixel(image_from_png(f.project.encoded().get(key), 64, 64)), qRgb(0, 255, 0));

        // Bytes stored over a pending drawing win over its encode when that comes back.
        paint_dot(*f.project.edit_image(0, f.id), Qt::red);
        f.project.mark_dirty(0, f.id);
        evict();
        QImage imported = empty_image(64, 64);
        paint_dot(imported, Qt::cyan);
        // The red encode is still pending when the cyan bytes are stored. If its result were
        // accepted later it would overwrite the newer drawing, so frame 0 has to read cyan after
        // the wait.
        f.project.set_frame_encoded(0, f.id, png_bytes(imported));
        f.project.finish_pending_encodes();
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(0, 255, 255));
    }

    void active_drawing_is_protected()
    {
        RasterProject project(1920, 1080);
        const QString id = project.scene().layers().front().id;
        project.set_memory_pressure(QStringLiteral("critical"));
        project.set_layer_keys(id, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        project.decode(0, id); // the current frame's drawing, least recently used from here on
        // Twelve more drawings pass through a cache of 8. By age alone key 0 would be the first to
        // go; it stays because the current frame shows it.
        for (int frame = 1; frame <= 12; ++frame)
            project.decode(frame, id);
        QVERIFY(project.decoded().contains(FrameKey{0, id}));
    }

    void evicting_around_a_frame()
    {
        Fixture f({0, 38});
        f.project.set_frame_range(f.project.scene().frame_start(), 120);
        paint_dot(*f.project.edit_image(0, f.id), Qt::red);
        f.project.mark_dirty(0, f.id);
        f.project.decode(38, f.id);
        // Frame 40 shows the drawing held from 38, so that one is kept. Key 0 is too far away and
        // goes, but it is dirty, so it is encoded first and its red dot can be read back.
        f.project.evict_around(40);
        QVERIFY(f.project.decoded().contains(FrameKey{38, f.id}));
        QVERIFY(!f.project.decoded().contains(FrameKey{0, f.id}));
        f.project.finish_pending_encodes();
        QVERIFY(f.project.dirty().empty());
        QCOMPARE(pixel(f.project.decode(0, f.id)), qRgb(255, 0, 0));

        // Radius 0: the frame itself only, yet the active drawing there stays.
        f.project.set_current_frame(0);
        f.project.set_low_memory_mode(true); // trims to the new radius at once
        QVERIFY(!f.project.decoded().contains(FrameKey{38, f.id}));
        f.project.decode(0, f.id);
        f.project.decode(38, f.id);
        // Eviction follows the frame it is given and not the current one: the current frame is 0,
        // yet with radius 0 only the drawing at 38 is kept.
        f.project.evict_around(38);
        QVERIFY(f.project.decoded().contains(FrameKey{38, f.id}));
        QVERIFY(!f.project.decoded().contains(FrameKey{0, f.id}));
    }

    void committing()
    {
        Fixture f({0});
        f.project.decode(0, f.id);
        f.project.commit(FrameKey{0, f.id});
        QVERIFY(!f.project.encoded().contains(FrameKey{0, f.id})); // not dirty: nothing written
        paint_dot(*f.project.edit_image(0, f.id), Qt::red);
        f.project.mark_dirty(0, f.id);
        f.project.commit_all();
        QVERIFY(f.project.dirty().empty());
        QCOMPARE(pixel(image_from_png(f.project.encoded().get(FrameKey{0, f.id}), 64, 64)), qRgb(255, 0, 0));
    }

    void storing_encoded_frames()
    {
        Fixture f({0});
        QImage picture = empty_image(64, 64);
        paint_dot(picture, Qt::yellow);
        const QByteArray png = png_bytes(picture);
        f.project.decode(0, f.id);
        // Storing bytes at a frame without a key creates the key, and a frame past the end of the
        // range moves the end out to it, here 200.
        f.project.set_frame_encoded(200, f.id, png);
        const FrameKey key{200, f.id};
        QVERIFY(f.project.scene().exact(f.id, 200));
        QCOMPARE(f.project.scene().frame_end(), 200);
        QVERIFY(f.project.nonempty().count(key));
        QCOMPARE(f.project.encoded().get(key).constData(), png.constData()); // stored as given
        QCOMPARE(pixel(f.project.decode(200, f.id)), qRgb(255, 255, 0));
        QVERIFY(f.project.scene().modified);

        // Empty bytes mean a blank drawing. The yellow image decoded above has to leave the cache
        // as well, or decode would go on showing it.
        f.project.set_frame_encoded(200, f.id, QByteArray());
        QVERIFY(!f.project.nonempty().count(key));
        QVERIFY(!f.project.decoded().contains(key));
        QCOMPARE(pixel(f.project.decode(200, f.id)), 0u);

        f.project.set_frame_range(10, f.project.scene().frame_end());
        // Frames outside the limits are clamped and not refused: -5 lands on the range start of
        // 10, and 50 past HIGHEST_FRAME lands on HIGHEST_FRAME, which also becomes the range end.
        f.project.set_frame_encoded(-5, f.id, png, true);
        QVERIFY(f.project.scene().exact(f.id, 10));
        f.project.set_frame_encoded(HIGHEST_FRAME + 50, f.id, png, true);
        QVERIFY(f.project.scene().exact(f.id, HIGHEST_FRAME));
        QCOMPARE(f.project.scene().frame_end(), HIGHEST_FRAME);

        QVERIFY_THROWS_EXCEPTION(UnknownLayerError, f.project.set_frame_encoded(1, QStringLiteral("x"), png));
        f.project.edit_layer(f.project.scene().layers().front().id, [&](Layer& r) { r.layer_type = QStringLiteral("text"); });
        try {
            // A text layer is refused here as in edit_image, with the same exception type but a
            // message of its own.
            f.project.set_frame_encoded(1, f.id, png);
            QFAIL("a text layer took an image");
        } catch (const TextLayerError& error) {
            QCOMPARE(error.message(), QStringLiteral("Images can only be assigned to raster layers"));
        }
    }

    // A batch is one notice at its end, and the modified flag changes with that notice.
    void batches_touch_once()
    {
        Fixture f({0});
        f.project.set_modified(false);
        std::vector<std::pair<bool, bool>> notices; // (marks modified, flag seen by the listener)
        f.project.add_change_listener([&](const ProjectChange& change) {
            notices.emplace_back(change.marks_modified, f.project.scene().modified);
        });
        const QByteArray png = png_bytes(empty_image(64, 64));
        // The last argument puts the call in a batch: keys and bytes are stored, but the revision,
        // the notice and the modified flag wait for finalize_frame_batch. A caller who leaves that
        // out would have changed drawings that nobody is told about.
        for (int frame = 1; frame <= 3; ++frame)
            f.project.set_frame_encoded(frame, f.id, png, true);
        QCOMPARE(f.project.scene().layers().front().revision, f.start_revision);
        QVERIFY(notices.empty());
        QVERIFY(!f.project.scene().modified);
        f.project.finalize_frame_batch(f.id);
        QCOMPARE(f.project.scene().layers().front().revision, f.start_revision + 1);
        // Three stored frames give a single notice, and the listener already sees the modified
        // flag set when it runs.
        QCOMPARE(notices, (std::vector<std::pair<bool, bool>>{{true, true}}));
    }

    void clearing_the_only_key()
    {
        Fixture f({4});
        paint_dot(*f.project.edit_image(4, f.id), Qt::red);
        f.project.mark_dirty(4, f.id);
        f.project.clear_frame_key(4, f.id);
        // The layer keeps its entry in the key map with an empty set; at() would throw if the
        // entry itself had been removed.
        QVERIFY(f.project.scene().keys().at(f.id).empty());
        for (int frame : {0, 4, 100})
            QVERIFY(!f.project.display_image(frame, f.id));
        QVERIFY(f.project.dirty().empty() && f.project.nonempty().empty() && f.project.decoded().empty());
        QVERIFY(!f.project.encoded().contains(FrameKey{4, f.id}));
    }

    void archive_backed_drawings()
    {
        test::FakeArchives fake;
        QImage picture = empty_image(64, 64);
        paint_dot(picture, Qt::cyan);
        fake.archives["/saved.morvane2d"] = {{"frames/0/L.png", png_bytes(picture)}};
        Fixture f({0, 3});
        LazyFrameStore stored(fake.source(QStringLiteral("/saved.morvane2d")));
        stored.register_archive_entry(FrameKey{0, f.id}, QStringLiteral("frames/0/L.png"));
        // This entry is registered although the archive does not have it, which sets up the failed
        // read at the end.
        stored.register_archive_entry(FrameKey{3, f.id}, QStringLiteral("frames/3/L.png"));
        // The project takes over the store, and the set names the keys that hold pixels. Only key
        // 0 is in it.
        f.project.load_drawings(std::move(stored), {FrameKey{0, f.id}});

        QCOMPARE(pixel(*f.project.display_image(2, f.id)), qRgb(0, 255, 255));
        const ImageHandle copy = f.project.edit_image(2, f.id, true);
        QCOMPARE(pixel(*copy), qRgb(0, 255, 255));
        QVERIFY(f.project.nonempty().count(FrameKey{2, f.id}));

        // The archive lacks frame 3: the read fails and nothing changes.
        QVERIFY_THROWS_EXCEPTION(ArchiveError, f.project.decode(3, f.id));
        QVERIFY(!f.project.decoded().contains(FrameKey{3, f.id}));
        QVERIFY(f.project.encoded().contains(FrameKey{3, f.id}));
    }

    // A drawing decoded ahead is what decode() gives, unless its key changed after the decode:
    // then the result is dropped and the key's drawing of now is read.
    void decodes_ahead_are_dropped_when_stale_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QRgb>("expected"); // at frame 0
        QTest::newRow("nothing: the result is taken, not read again") << "nothing" << qRgb(255, 0, 0);
        QTest::newRow("the drawing stored anew") << "stored" << qRgb(0, 0, 255);
        QTest::newRow("the key cleared") << "cleared" << qRgba(0, 0, 0, 0);
        QTest::newRow("the drawings replaced") << "replaced" << qRgb(0, 0, 255);
        QTest::newRow("the key moved away") << "moved" << qRgba(0, 0, 0, 0);
    }
    void decodes_ahead_are_dropped_when_stale()
    {
        QFETCH(QString, change);
        QFETCH(QRgb, expected);
        const auto drawing = [](QColor colour) {
            QImage image = empty_image(64, 64);
            paint_dot(image, colour);
            return png_bytes(image);
        };
        test::FakeArchives fake;
        fake.archives["/saved.morvane2d"] = {{"frames/0/L.png", drawing(Qt::red)}};
        Fixture f({0, 8});
        LazyFrameStore stored(fake.source(QStringLiteral("/saved.morvane2d")));
        stored.register_archive_entry(FrameKey{0, f.id}, QStringLiteral("frames/0/L.png"));
        f.project.load_drawings(std::move(stored), {FrameKey{0, f.id}});

        // Frame 1 is held from key 0, so both frames need the same drawing and one decode serves
        // them.
        f.project.decode_ahead({0, 1});
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(1)); // frames 0 and 1 show one drawing
        f.project.wait_for_decodes_ahead();
        QVERIFY(f.project.frame_ready(0));
        // A finished decode ahead waits outside the cache: the frame counts as ready while the
        // cache is still empty, and decode moves the result in when the frame is asked for.
        QVERIFY(f.project.decoded().empty());
        // What the archive holds from now on: a read after the decode ahead would find blue.
        fake.archives["/saved.morvane2d"]["frames/0/L.png"] = drawing(Qt::blue);
        if (change == u"stored") {
            f.project.set_frame_encoded(0, f.id, drawing(Qt::blue));
        } else if (change == u"cleared") {
            f.project.clear_frame_key(0, f.id);
        } else if (change == u"replaced") {
            LazyFrameStore again(fake.source(QStringLiteral("/saved.morvane2d")));
            again.register_archive_entry(FrameKey{0, f.id}, QStringLiteral("frames/0/L.png"));
            f.project.load_drawings(std::move(again), {FrameKey{0, f.id}});
        } else if (change == u"moved") {
            // The key at 0 moves by 2 to frame 2. Frame 0 is then blank, and the red result must
            // not follow the key: frame 2 is read anew and gives blue.
            f.project.move_keys({0}, 2, f.id);
        }
        QCOMPARE(f.project.decode(0, f.id).pixel(11, 11), expected);
        // Whether the result was used or dropped, none may be left over, or a later decode could
        // still pick up old pixels.
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(0));
        if (change == u"moved")
            QCOMPARE(pixel(f.project.decode(2, f.id)), qRgb(0, 0, 255));
    }

    void a_later_request_drops_what_it_no_longer_names()
    {
        Fixture f({0, 2, 4, 6});
        store_hued_dots(f, {0, 2, 4, 6});
        f.project.decode_ahead({0, 2});
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(2));
        QVERIFY(!f.project.frame_ready(4));
        // The new list replaces the old one and does not add to it: 0 is dropped, 2 is carried
        // over, and 4 and 6 are started, which gives 3 and not 4.
        f.project.decode_ahead({2, 4, 6});
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(3));
        f.project.wait_for_decodes_ahead();
        QVERIFY(f.project.frame_ready(6));
        // Each taken into the cache as it is asked for, with the pixels a decode reads.
        for (const int frame : {2, 4, 6})
            QCOMPARE(pixel(f.project.decode(frame, f.id)), QColor::fromHsv(frame * 40, 255, 255).rgb());
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(0));
    }

    // A frame due now keeps only its own drawings' decodes ahead and asks the workers for none:
    // what it lacks is decoded when it is shown.
    void a_frame_due_now_keeps_only_its_own_decodes_ahead()
    {
        Fixture f({0, 2, 4, 6});
        store_hued_dots(f, {0, 2, 4, 6});
        f.project.decode_ahead({0, 2, 4});
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(3));
        f.project.keep_decodes_ahead_of(3); // held from the key at 2
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(1));
        f.project.wait_for_decodes_ahead();
        QVERIFY(f.project.frame_ready(2) && !f.project.frame_ready(0) && !f.project.frame_ready(4));
        // Nothing was decoded ahead for key 6, so the result for 2 is dropped and none is started
        // in its place. Both drawings still read correctly, decoded on demand.
        f.project.keep_decodes_ahead_of(6);
        QCOMPARE(f.project.store().decodes_ahead(), std::size_t(0));
        for (const int frame : {2, 6})
            QCOMPARE(pixel(f.project.decode(frame, f.id)), QColor::fromHsv(frame * 40, 255, 255).rgb());
    }

    // A composite decodes the drawings it lacks side by side: the same pixels, the same cache in
    // the same order, the same notices and the same failure as decoding them one by one.
    void composite_decodes_missing_drawings_together_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("stored in memory") << "memory";
        QTest::newRow("read from the archive") << "archive";
        QTest::newRow("one decoded already, one painted") << "partly decoded";
        QTest::newRow("one declares a size beyond the bounds") << "oversized";
        QTest::newRow("one archive entry is missing") << "missing entry";
    }
    void composite_decodes_missing_drawings_together()
    {
        QFETCH(QString, setup);
        constexpr int LAYERS = 6;
        const auto build = [&](RasterProject& project, test::FakeArchives& fake) {
            std::map<QString, QByteArray> entries;
            LazyFrameStore stored(fake.source(QStringLiteral("/saved.morvane2d")));
            std::set<FrameKey> drawn;
            for (int i = 0; i < LAYERS; ++i) {
                // The project starts with one layer, so only the later rounds add one.
                if (i > 0)
                    project.add_layer();
                const QString id = project.scene().layers().back().id;
                project.set_layer_keys(id, {0, 4});
                QImage drawing = empty_image(project.scene().width, project.scene().height);
                // Hue, opacity and place all depend on the layer, so drawings that are swapped or
                // stacked in the wrong order change the composite. The dots are 4 wide and step by
                // 7 across, so they do not overlap, and the last one at (39, 31) fits the 96 by 64
                // canvas.
                paint_dot(drawing, QColor::fromHsv(i * 50, 255, 255, 120 + i * 20), 4 + i * 7, 6 + i * 5);
                QByteArray bytes = png_bytes(drawing);
                // One pixel wide and one pixel taller than the limit: small in memory, but its
                // declared height is refused when it is decoded.
                if (setup == u"oversized" && i == 2)
                    bytes = png_bytes(empty_image(1, MAX_DECODED_IMAGE_SIDE + 1));
                const FrameKey key{0, id};
                drawn.insert(key);
                const QString name = QStringLiteral("frames/0/%1.png").arg(i);
                if (setup == u"memory" || setup == u"oversized")
                    stored.set(key, bytes);
                else
                    stored.register_archive_entry(key, name);
                // The entry of layer 3 is left out although its name is registered, so the failure
                // falls in the middle of the stack and shows what happens to the layers on either
                // side of it.
                if (!(setup == u"missing entry" && i == 3))
                    entries[name] = bytes;
            }
            fake.archives["/saved.morvane2d"] = entries;
            project.load_drawings(std::move(stored), drawn);
            // Leaves layer 1 decoded and layer 4 painted and dirty, so the composite has to use
            // those cached images and fetch only the other four. The black dot is not in the
            // stored bytes, so reading layer 4 again would lose it.
            if (setup == u"partly decoded") {
                const std::vector<Layer>& layers = project.scene().layers();
                project.decode(0, layers[1].id);
                paint_dot(*project.edit_image(0, layers[4].id), Qt::black, 30, 30);
                project.mark_dirty(0, layers[4].id);
            }
        };
        const auto outcome = [](RasterProject& project, bool one_by_one) {
            QImage image;
            QString failure;
            try {
                if (one_by_one) {
                    // Decoding in layer order first means that composite finds the drawings
                    // cached, which makes this run the reference. With the missing entry the loop
                    // throws at layer 3, after layers 0 to 2 are cached and before composite is
                    // reached.
                    for (const Layer& layer : project.scene().layers())
                        project.decode(0, layer.id);
                }
                image = project.composite(0);
            } catch (const ArchiveError& error) {
                failure = error.message();
            }
            // Keys by layer position: each project makes its own layer ids.
            const auto positions = [&](const auto& keys) {
                std::vector<std::pair<int, int>> result;
                for (const FrameKey& key : keys) {
                    const auto& layers = project.scene().layers();
                    const auto at = std::find_if(layers.begin(), layers.end(),
                                                 [&](const Layer& layer) { return layer.id == key.layer_id; });
                    result.emplace_back(key.frame, int(at - layers.begin()));
                }
                return result;
            };
            // Gathered after the composite, even when it failed, so the cache order, the notices
            // and the dirty keys can be compared in that case too.
            return std::make_tuple(image, failure, positions(project.decoded().keys()), project.notices(),
                                   positions(project.dirty()));
        };

        // The two projects get separate archives and caches, so neither run can profit from what
        // the other has decoded.
        test::FakeArchives serial_archives;
        RasterProject serial(96, 64);
        build(serial, serial_archives);
        test::FakeArchives parallel_archives;
        RasterProject parallel(96, 64);
        build(parallel, parallel_archives);

        const auto expected = outcome(serial, true);
        const auto got = outcome(parallel, false);
        QCOMPARE(std::get<0>(got), std::get<0>(expected));
        QCOMPARE(std::get<1>(got), std::get<1>(expected));
        QCOMPARE(std::get<2>(got), std::get<2>(expected));
        QCOMPARE(std::get<3>(got), std::get<3>(expected));
        QCOMPARE(std::get<4>(got), std::get<4>(expected));
        // Guards against both runs being wrong in the same way: an error must appear for the
        // missing entry and only there, while the oversized drawing gives one notice and no error.
        QCOMPARE(std::get<1>(got).isEmpty(), setup != u"missing entry");
        QCOMPARE(std::get<3>(got).size(), setup == u"oversized" ? 1 : 0);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included here, after the class.
MORVANE_TEST_MAIN(FramesTest)
#include "test_frames.moc"
