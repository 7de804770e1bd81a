#include <memory>
#include <stdexcept>
#include <vector>

#include <QPainter>
#include <QtTest>

#include "core/health/crash_log.h"
#include "core/health/data_folder.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

void paint_dot(QImage& image, QColor colour, int x = 10, int y = 10)
{
    QPainter painter(&image);
    painter.fillRect(x, y, 4, 4, colour);
}

// A small project whose one layer has keys at the given frames, recording every notice.
struct Fixture {
    explicit Fixture(std::initializer_list<int> frames) : project(64, 64)
    {
        id = project.scene().layers().front().id;
        project.set_layer_keys(id, {frames.begin(), frames.end()});
        project.set_modified(false);
        project.add_change_listener([this](const ProjectChange& change) { notices.push_back(change); });
    }
    const ProjectChange& last() const { return notices.back(); }

    RasterProject project;
    QString id;
    std::vector<ProjectChange> notices;
    const EditorId editor = new_editor_id();
};

} // namespace

class PixelEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void live_edit_sends_one_notice_per_flush_and_at_close()
    {
        Fixture f({0, 10});
        PixelEdit edit = f.project.begin_edit(f.id, 0, {.live = true, .editor = f.editor});
        QCOMPARE(f.notices.size(), std::size_t(1));
        QCOMPARE(f.last().editor, f.editor);

        // Several pieces between refreshes make one notice of their joined area.
        paint_dot(edit.image(), Qt::red, 2, 2);
        edit.add_dirty(QRect(2, 2, 4, 4));
        edit.add_dirty(QRect(20, 30, 4, 4));
        QCOMPARE(f.notices.size(), std::size_t(1));
        edit.flush();
        QCOMPARE(f.notices.size(), std::size_t(2));
        QVERIFY(f.last().has(ProjectChange::Pixels));
        QCOMPARE(f.last().pixel_rect, std::optional<QRect>(QRect(2, 2, 22, 32)));
        QCOMPARE(f.last().editor, f.editor);
        QVERIFY(f.last().marks_modified);
        QVERIFY(f.project.scene().modified);
        QVERIFY(f.project.dirty().count(FrameKey{0, f.id}));

        edit.flush(); // nothing pending: no notice
        QCOMPARE(f.notices.size(), std::size_t(2));

        // Pending pixels and the end of the live edit share the last notice, which covers the
        // whole edit; areas outside the drawing are clipped.
        edit.add_dirty(QRect(60, 60, 10, 10));
        edit.close();
        QCOMPARE(f.notices.size(), std::size_t(3));
        QCOMPARE(f.last().pixel_rect, std::optional<QRect>(QRect(2, 2, 62, 62)));
        QCOMPARE(f.last().editor, f.editor);
        QVERIFY(!f.project.store().live_edit_key());
        QVERIFY(!edit.is_open());
        edit.close(); // closed already: nothing
        QCOMPARE(f.notices.size(), std::size_t(3));
    }

    // A live edit's start makes what was built from the key stale at once: the composite a view
    // holds is no longer shared with the scene cache, so patching it copies nothing.
    void live_start_lets_go_of_the_cached_composite()
    {
        Fixture f({0});
        QImage shown = f.project.composite(0);
        QVERIFY(!shown.isDetached());
        PixelEdit edit = f.project.begin_edit(f.id, 0, {.live = true, .editor = f.editor});
        QVERIFY(shown.isDetached());
        QCOMPARE(f.notices.size(), std::size_t(1));
        edit.close();
    }

    void edit_without_pixels_closes_silently()
    {
        Fixture f({0});
        {
            PixelEdit edit = f.project.begin_edit(f.id, 0);
            edit.add_dirty(QRect(100, 100, 5, 5)); // outside the drawing
        }
        QVERIFY(f.notices.empty());
        QVERIFY(!f.project.scene().modified);
    }

    void paints_the_cached_image_in_place()
    {
        Fixture f({0});
        PixelEdit edit = f.project.begin_edit(f.id, 0);
        const uchar* bits = edit.image().constBits();
        paint_dot(edit.image(), Qt::blue);
        QCOMPARE(edit.image().constBits(), bits);
        edit.add_dirty(QRect(10, 10, 4, 4));
        edit.close();
        const QImage drawing = f.project.decode(0, f.id);
        QCOMPARE(drawing.constBits(), bits);
        QCOMPARE(drawing.pixel(11, 11), qRgb(0, 0, 255));
    }

    void notices_of_listeners_are_their_own()
    {
        Fixture f({0});
        std::vector<EditorId> seen;
        f.project.add_change_listener([&](const ProjectChange& change) {
            seen.push_back(change.editor);
            // A view answering the editor's notice with an edit of its own.
            if (change.editor != 0)
                f.project.set_current_frame(3);
        });
        PixelEdit edit = f.project.begin_edit(f.id, 0, {.editor = f.editor});
        edit.add_dirty(QRect(0, 0, 2, 2));
        edit.flush();
        QCOMPARE(seen, (std::vector<EditorId>{f.editor, 0}));
        QVERIFY(f.last().has(ProjectChange::CurrentFrame));
        // Operations outside an edit name nobody.
        f.project.set_current_frame(5);
        QCOMPARE(f.last().editor, EditorId(0));
    }

    void discard_puts_the_marks_back()
    {
        // A key the edit made is taken back, in one notice.
        Fixture f({0, 10});
        PixelEdit made = f.project.begin_edit(f.id, 5, {.live = true, .editor = f.editor});
        QVERIFY(made.marks().created);
        QVERIFY(f.project.scene().exact(f.id, 5));
        f.notices.clear();
        made.add_dirty(QRect(0, 0, 8, 8));
        made.discard();
        QCOMPARE(f.notices.size(), std::size_t(1));
        QCOMPARE(f.last().editor, f.editor);
        QVERIFY(!f.project.scene().exact(f.id, 5));
        QVERIFY(!f.project.store().live_edit_key());
        QVERIFY(!made.is_open());

        // A clean key loses the marks a flushed piece gave it; earlier strokes stay dirty.
        Fixture g({0});
        PixelEdit clean = g.project.begin_edit(g.id, 0);
        clean.add_dirty(QRect(0, 0, 8, 8));
        clean.flush();
        clean.discard();
        QVERIFY(!g.project.dirty().count(FrameKey{0, g.id}));
        QVERIFY(!g.project.nonempty().count(FrameKey{0, g.id}));

        PixelEdit first = g.project.begin_edit(g.id, 0);
        first.add_dirty(QRect(0, 0, 8, 8));
        first.close();
        PixelEdit second = g.project.begin_edit(g.id, 0);
        second.discard();
        QVERIFY(g.project.dirty().count(FrameKey{0, g.id}));
    }

    void refusal_changes_nothing()
    {
        Fixture f({0});
        f.project.edit_layer(f.id, [](Layer& layer) { layer.locked = true; });
        f.project.set_modified(false);
        f.notices.clear();
        QVERIFY_THROWS_EXCEPTION(LockedLayerError, f.project.begin_edit(f.id, 4, {.live = true}));
        QVERIFY(f.notices.empty());
        QVERIFY(!f.project.scene().exact(f.id, 4));
        QVERIFY(!f.project.store().live_edit_key());
    }

    void open_edit_keeps_its_image_cached()
    {
        Fixture f({0, 10});
        PixelEdit edit = f.project.begin_edit(f.id, 0);
        f.project.set_current_frame(10);
        f.project.evict_all();
        f.project.evict_around(10);
        f.project.cleanup_memory(10, true);
        paint_dot(edit.image(), Qt::green);
        edit.add_dirty(QRect(10, 10, 4, 4));
        edit.close();
        QCOMPARE(f.project.decode(0, f.id).pixel(11, 11), qRgb(0, 255, 0));
        // Closed, it is evicted like any other (and encoded first, being dirty).
        f.project.evict_all();
        f.project.finish_pending_encodes();
        QVERIFY(!f.project.decoded().contains(FrameKey{0, f.id}));
        QCOMPARE(f.project.decode(0, f.id).pixel(11, 11), qRgb(0, 255, 0));
    }

    void edit_of_a_key_taken_back_marks_nothing()
    {
        Fixture f({0, 10});
        PixelEdit edit = f.project.begin_edit(f.id, 10, {.live = true});
        f.project.clear_frame_key(10, f.id);
        f.project.set_modified(false);
        f.notices.clear();
        edit.add_dirty(QRect(0, 0, 4, 4));
        edit.flush();
        QVERIFY(f.notices.empty());
        edit.close();
        QVERIFY(!f.project.scene().modified);
        QVERIFY(!f.project.nonempty().count(FrameKey{10, f.id}));
        QVERIFY(!f.project.store().live_edit_key());
    }

    void edit_may_outlive_its_project()
    {
        auto project = std::make_unique<RasterProject>(32, 32);
        const QString id = project->scene().layers().front().id;
        PixelEdit edit = project->begin_edit(id, 0, {.live = true});
        PixelEdit other = project->begin_edit(id, 0);
        edit.add_dirty(QRect(0, 0, 4, 4));
        project.reset();
        QVERIFY(!edit.is_open());
        paint_dot(edit.image(), Qt::red, 0, 0); // still the image it handed out
        edit.flush();
        edit.close();
        other.discard();
    }

    // A listener failing on the last notice of an edit that ends in a destructor or a move is
    // recorded; the edit still ends and the other listeners still hear of it.
    void failing_listener_on_closing_is_recorded()
    {
        const QString log = application_data_dir() + QStringLiteral("/logs/") + QLatin1String(CRASH_LOG_NAME);
        for (const bool by_move : {false, true}) {
            Fixture f({0, 10});
            int heard_after = 0;
            f.project.add_change_listener([](const ProjectChange& change) {
                if (change.has(ProjectChange::Pixels))
                    throw std::runtime_error("listener gave up");
            });
            f.project.add_change_listener([&](const ProjectChange&) { ++heard_after; });
            QFile::remove(log);
            {
                PixelEdit edit = f.project.begin_edit(f.id, 0, {.live = true, .editor = f.editor});
                heard_after = 0;
                paint_dot(edit.image(), Qt::red);
                edit.add_dirty(QRect(10, 10, 4, 4));
                if (by_move)
                    edit = f.project.begin_edit(f.id, 10);
            }
            QCOMPARE(heard_after, 1);
            QVERIFY(!f.project.store().live_edit_key());
            QVERIFY(f.project.scene().modified);
            QFile file(log);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(log));
            QVERIFY(file.readAll().contains("listener gave up"));
            // The hold is gone: the drawing is evicted like any other.
            f.project.evict_all();
            f.project.finish_pending_encodes();
            QVERIFY(!f.project.decoded().contains(FrameKey{0, f.id}));
            QCOMPARE(f.project.decode(0, f.id).pixel(11, 11), qRgb(255, 0, 0));
        }
    }

    // A history record puts its tiles back on a layer locked since, without lifting the lock,
    // in one notice.
    void history_writes_through_locks_in_one_notice()
    {
        Fixture f({0});
        const QString group = f.project.create_group();
        f.project.assign_layers_to_group({f.id}, group);
        RasterUndoCommand record;
        record.frame = 0;
        record.layer = f.id;
        QImage red(128, 128, QImage::Format_ARGB32_Premultiplied);
        red.fill(qRgb(255, 0, 0));
        QImage clear(128, 128, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        record.after.insert({0, 0}, red);
        record.before.insert({0, 0}, clear);
        f.project.edit_layer(f.id, [](Layer& layer) { layer.locked = true; });
        f.project.edit_group(group, [](LayerGroup& g) { g.locked = true; });
        f.project.set_modified(false);
        f.notices.clear();

        f.project.apply_raster_undo(record, true);
        QCOMPARE(f.notices.size(), std::size_t(1));
        QVERIFY(f.last().has(ProjectChange::Pixels));
        QVERIFY(!f.last().has(ProjectChange::LayerRecords));
        QVERIFY(f.project.scene().modified);
        QCOMPARE(f.project.decode(0, f.id).pixel(5, 5), qRgb(255, 0, 0));
        f.project.apply_raster_undo(record, false);
        QCOMPARE(qAlpha(f.project.decode(0, f.id).pixel(5, 5)), 0);
        QVERIFY(f.project.scene().layer(f.id)->locked);
        QVERIFY(f.project.scene().group(group)->locked);

        f.project.edit_layer(f.id, [](Layer& layer) { layer.layer_type = QStringLiteral("text"); });
        QVERIFY_THROWS_EXCEPTION(TextLayerError, f.project.apply_raster_undo(record, true));
    }

    void moves_hand_over_the_edit()
    {
        Fixture f({0, 10});
        PixelEdit edit = f.project.begin_edit(f.id, 0, {.live = true, .editor = f.editor});
        edit.add_dirty(QRect(0, 0, 4, 4));
        PixelEdit moved = std::move(edit);
        QVERIFY(!edit.is_open());
        QVERIFY(moved.is_open());
        f.notices.clear();
        edit.close(); // the moved-from edit sends nothing
        QVERIFY(f.notices.empty());

        // Assigning over an open edit closes it first; its pending pixels are sent.
        moved = f.project.begin_edit(f.id, 10);
        QCOMPARE(f.notices.size(), std::size_t(1));
        QCOMPARE(f.last().pixel_rect, std::optional<QRect>(QRect(0, 0, 4, 4)));
        QVERIFY(!f.project.store().live_edit_key());
        QCOMPARE(moved.frame(), 10);
    }
};

MORVANE_TEST_MAIN(PixelEditTest)
#include "test_pixel_edit.moc"
