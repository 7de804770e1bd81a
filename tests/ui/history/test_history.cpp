/*
 * Checks undo and redo with Qt Test, from the records up to the window's own stacks. The helpers
 * build records either from made-up tiles or by painting real strokes on a project. The tests then
 * apply a record's Before or After side and read pixels, keys, ranges or locks back to see which
 * state came out. Further tests cover how stacks are trimmed by count and bytes, how timeline
 * operations turn into snapshot records, and what a save removes. Each test builds its own
 * project, window or stacks, so no state passes between tests.
 */
#include <QApplication>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "core/common/constants.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/animation_record.h"
#include "ui/history/colour_record.h"
#include "ui/history/history_stacks.h"
#include "ui/history/raster_record.h"
#include "ui/history/text_record.h"
#include "ui/history/timeline_transaction.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/main_window/main_window.h"

using namespace morvane;

namespace {

// One 128 by 128 tile at 4 bytes a pixel is 65,536 bytes, the unit behind the size checks below.
constexpr std::size_t TILE_BYTES = 128 * 128 * 4;

// The 32-bit format gives rows of 512 bytes with no padding, so each tile's pixel data is exactly
// TILE_BYTES.
QImage tile_of(QRgb colour)
{
    QImage tile(128, 128, QImage::Format_ARGB32_Premultiplied);
    tile.fill(colour);
    return tile;
}

// A raster record of `tiles` changed tiles, each side its own images.
RasterUndoCommand tile_record(int tiles, const QString& layer = QStringLiteral("layer_a"))
{
    RasterUndoCommand record;
    record.frame = 3;
    record.layer = layer;
    // Every pass makes two new images, so no storage is shared and a record weighs about 2 x tiles
    // x 65,536 bytes: 131,072 for one tile. Tests that need sharing replace tiles afterwards.
    for (int i = 0; i < tiles; ++i) {
        record.before.insert({i, 0}, tile_of(qRgba(0, 0, 0, 0)));
        record.after.insert({i, 0}, tile_of(qRgba(10, 20, 30, 255)));
    }
    return record;
}

// One stroke the way editors make it: note the key, capture, paint in place, hand over.
RasterUndoCommand paint(RasterProject& project, int frame, const QString& layer_id, const QRect& rect, QColor colour,
                        bool duplicate_held = false)
{
    // Must come before edit_image, which may create the key: the marks tell whether this stroke is
    // the one that makes it. Taken later, they would describe a frame that already has its key.
    const EditMarks marks = project.note_edit_marks(frame, layer_id);
    ImageHandle image = project.edit_image(frame, layer_id, duplicate_held);
    TileUndo capture(QSize(project.scene().width, project.scene().height), frame, layer_id, *image);
    // Saves the pixels as they are now, so it has to run before the fill; the same rectangle is
    // then painted, so no change falls outside the captured area.
    capture.capture(rect);
    {
        // The inner scope ends the painter before the image is marked dirty and read back by
        // finish.
        QPainter painter(image.get());
        painter.fillRect(rect, colour);
    }
    project.mark_dirty(frame, layer_id);
    // The result is optional, and the lines below rely on a record being there. Callers therefore
    // paint a colour that differs from what the rectangle already holds.
    std::optional<RasterUndoCommand> record = capture.finish();
    Q_ASSERT(record);
    // The capture sees only pixels, so the facts about the key are added by hand. Undo needs
    // created_key to remove the key again, and redo needs duplicate_held to choose between a copy
    // and a blank drawing.
    record->created_key = marks.created;
    record->duplicate_held = duplicate_held;
    return *record;
}

// Reads what is displayed at the frame, which may be a drawing held from an earlier key. A missing
// image reads as transparent, so a CLEAR result alone does not prove that a key exists; tests ask
// exact() for that.
QRgb pixel(RasterProject& project, int frame, const QString& layer_id, QPoint at)
{
    const std::optional<QImage> image = project.display_image(frame, layer_id);
    return image ? image->pixel(at) : qRgba(0, 0, 0, 0);
}

const QRgb RED = qRgba(255, 0, 0, 255);
const QRgb BLUE = qRgba(0, 0, 255, 255);
const QRgb CLEAR = qRgba(0, 0, 0, 0);

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Because this Q_OBJECT class is declared
// in a source file, its moc output is included at the end of that file.
class TestHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limits_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("low_memory");
        QTest::addColumn<int>("records");
        QTest::addColumn<qulonglong>("bytes");
        // Typed as qulonglong so that each product has the type of the "bytes" column; Qt Test
        // requires the streamed values to match the column types and order.
        const qulonglong MiB = 1024 * 1024;
        QTest::newRow("critical") << "critical" << false << 8 << 48 * MiB;
        QTest::newRow("critical, low memory") << "critical" << true << 8 << 48 * MiB;
        QTest::newRow("constrained") << "constrained" << false << 16 << 96 * MiB;
        QTest::newRow("constrained, low memory") << "constrained" << true << 16 << 96 * MiB;
        QTest::newRow("normal") << "normal" << false << 40 << 512 * MiB;
        // Low memory changes only the normal level, from 40 records and 512 MiB to 16 and 128 MiB.
        // The two tighter levels keep their figures either way.
        QTest::newRow("normal, low memory") << "normal" << true << 16 << 128 * MiB;
        // The level is matched with case, so "Critical" gets the normal limits rather than 8
        // records, and so does empty text.
        QTest::newRow("other text") << "Critical" << false << 40 << 512 * MiB;
        QTest::newRow("other text, low memory") << "" << true << 16 << 128 * MiB;
    }
    void limits()
    {
        QFETCH(QString, level);
        QFETCH(bool, low_memory);
        QFETCH(int, records);
        QFETCH(qulonglong, bytes);
        const HistoryLimits limits = history_limits(level, low_memory);
        QCOMPARE(limits.records, static_cast<std::size_t>(records));
        // The limit is cast to the column's type because QCOMPARE needs both sides to have the
        // same type.
        QCOMPARE(static_cast<qulonglong>(limits.bytes), bytes);
    }

    // Counts drop the oldest; a change of mode takes effect at the next trim; a record over the
    // budget alone goes right after its push.
    void trimming()
    {
        HistoryStack stack;
        // The frame number serves as a label for each record. Frames 0 to 40 make 41 records
        // against a limit of 40, so frame 0 goes and frame 1 becomes the front. At 131,072 bytes
        // each they stay far below the byte budget, so only the count acts here.
        for (int i = 0; i < 41; ++i) {
            RasterUndoCommand record = tile_record(1);
            record.frame = i;
            stack.emplace_back(std::move(record));
            trim_history(stack, history_limits(QStringLiteral("normal"), false));
        }
        QCOMPARE(stack.size(), std::size_t(40));
        QCOMPARE(stack.front().command.get<RasterUndoCommand>().frame, 1);

        // Nothing is pushed here: the stack keeps its 40 records until this call applies the
        // smaller limit. Frames 1 to 40 cut to the newest 16 leave 25 to 40.
        trim_history(stack, history_limits(QStringLiteral("normal"), true));
        QCOMPARE(stack.size(), std::size_t(16));
        QCOMPARE(stack.front().command.get<RasterUndoCommand>().frame, 25);
        QCOMPARE(stack.back().command.get<RasterUndoCommand>().frame, 40);

        // 385 tiles a side: 50.5 MB, over the 48 MiB of the critical level by itself.
        stack.emplace_back(tile_record(385));
        // 384 tiles a side would hold exactly 48 MiB of pixels (384 x 2 x 65,536 = 50,331,648), so
        // 385 is the smallest count whose pixels alone pass the budget.
        QVERIFY(stack.back().bytes > CRITICAL_UNDO_BYTES);
        trim_history(stack, history_limits(QStringLiteral("critical"), false));
        // Removal starts at the oldest, so the 16 small records go first. The big one is still
        // over the budget when it is the only one left, so it goes too and the stack ends empty.
        QVERIFY(stack.empty());

        // Bytes: three records of 40 tiles a side (5.2 MB each) under a 12 MB budget keep two.
        for (int i = 0; i < 3; ++i)
            stack.emplace_back(tile_record(40));
        // Three records come to about 15.7 MB and two to about 10.5 MB, so one removal is enough.
        // The count limit of 8 is never reached, which leaves the byte budget as the only cause.
        trim_history(stack, {8, 12'000'000});
        QCOMPARE(stack.size(), std::size_t(2));
    }

    void payload_estimate()
    {
        // Six tile images and the small amounts of keys, layer id and numbers.
        const std::size_t three = payload_bytes(tile_record(3));
        // The upper bound allows less than 1,024 bytes beyond the pixels, so a tile counted twice,
        // or any extra image, would fail the check.
        QVERIFY2(three >= 6 * TILE_BYTES && three < 6 * TILE_BYTES + 1024, QByteArray::number(qulonglong(three)));
        QCOMPARE(6 * TILE_BYTES, std::size_t(393'216));

        // A tile both sides hold (the same stored image) counts once.
        RasterUndoCommand shared = tile_record(3);
        // Both inserts copy one QImage, and Qt's implicit sharing keeps a single pixel buffer
        // behind the copies. The record then has five distinct buffers instead of six, hence
        // exactly one TILE_BYTES less.
        const QImage same = tile_of(RED);
        shared.before.insert({0, 0}, same);
        shared.after.insert({0, 0}, same);
        QCOMPARE(payload_bytes(shared), three - TILE_BYTES);

        // Two records holding one image each count it.
        RasterUndoCommand other = shared;
        QCOMPARE(payload_bytes(other), payload_bytes(shared));

        // Timeline snapshots share the store's PNG blocks: both sides hold them once.
        RasterProject project(512, 512);
        const QString layer = project.scene().layers().front().id;
        {
            ImageHandle image = project.edit_image(0, layer);
            // Fixed-seed noise gives the same picture on every run and compresses badly as PNG, so
            // the stored blocks are large beside the snapshots' other data. A flat picture would
            // make the one-tenth check below meaningless.
            quint32 seed = 12345;
            for (int y = 0; y < image->height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
                for (int x = 0; x < image->width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // Alpha is 255, so the value is the same whether the format is premultiplied
                    // or not.
                    row[x] = qRgba(seed >> 24, seed >> 16 & 0xFF, seed >> 8 & 0xFF, 255);
                }
            }
            project.mark_dirty(0, layer);
        }
        const TimelineSnapshot before = project.snapshot_timeline_state();
        // Changes the timeline without touching a drawing, so the two snapshots differ while their
        // PNG blocks can stay shared.
        project.set_frame_range(0, 60);
        const TimelineSnapshot after = project.snapshot_timeline_state();
        QVERIFY(!before.encoded_store.memory.empty());
        qsizetype png = 0;
        for (const auto& [key, bytes] : before.encoded_store.memory)
            png += bytes.size();
        QVERIFY(png > 0);
        const auto shared_before = std::make_shared<const TimelineSnapshot>(before);
        // The two records differ only in their after side: a real snapshot here, an empty one
        // below. The difference in size is what the second snapshot adds; were its PNG data
        // counted again, that would be about the whole of png rather than under a tenth.
        const std::size_t both = payload_bytes(TimelineUndoCommand{
            QStringLiteral("range"), shared_before, std::make_shared<const TimelineSnapshot>(after), 0});
        const std::size_t one_side = payload_bytes(TimelineUndoCommand{
            QStringLiteral("range"), shared_before, std::make_shared<const TimelineSnapshot>(), 0});
        QVERIFY2(both - one_side < static_cast<std::size_t>(png) / 10,
                 QByteArray::number(qulonglong(both - one_side)) + " " + QByteArray::number(png));
    }

    // A stroke undone on a layer (or group) locked since keeps the lock and gets its pixels back.
    void lock_restore_data()
    {
        QTest::addColumn<bool>("lock_layer");
        QTest::addColumn<bool>("lock_group");
        QTest::newRow("layer") << true << false;
        QTest::newRow("group") << false << true;
        QTest::newRow("both") << true << true;
    }
    void lock_restore()
    {
        QFETCH(bool, lock_layer);
        QFETCH(bool, lock_group);
        RasterProject project(256, 256);
        const QString layer = project.scene().layers().front().id;
        const QString group = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({layer}, group);
        // Painted while everything is still unlocked; the locks are set afterwards, so the record
        // itself knows nothing of them.
        const RasterUndoCommand record = paint(project, 0, layer, QRect(10, 10, 20, 20), QColor(RED));
        project.edit_layer(layer, [&](Layer& l) { l.locked = lock_layer; });
        project.edit_group(group, [&](LayerGroup& g) { g.locked = lock_group; });

        // Undo runs first and then redo, so both directions have to write through the lock. The
        // pixel (15, 15) lies inside the 20 by 20 rectangle that starts at (10, 10).
        QVERIFY(apply_undo_to_project(project, record, HistorySide::Before));
        QCOMPARE(pixel(project, 0, layer, {15, 15}), CLEAR);
        QVERIFY(apply_undo_to_project(project, record, HistorySide::After));
        QCOMPARE(pixel(project, 0, layer, {15, 15}), RED);
        QCOMPARE(project.scene().layer(layer)->locked, lock_layer);
        QCOMPARE(project.scene().group(group)->locked, lock_group);
    }

    // Undo removes the key a stroke created; redo makes it again, a copy of the held drawing
    // when the stroke had made one, otherwise blank, and writes the stroke.
    void created_key_data()
    {
        QTest::addColumn<bool>("duplicate_held");
        QTest::addColumn<uint>("held_pixel_after_redo");
        // After redo, the pixel (180, 180) tells the two cases apart: a copy of frame 0 brings its
        // blue square along, a blank key does not.
        QTest::newRow("copy of the held drawing") << true << uint(BLUE);
        QTest::newRow("blank") << false << uint(CLEAR);
    }
    void created_key()
    {
        QFETCH(bool, duplicate_held);
        QFETCH(uint, held_pixel_after_redo);
        RasterProject project(256, 256);
        const QString layer = project.scene().layers().front().id;
        // Makes the drawing at frame 0 that is held up to frame 4. Its square covers 150 to 209 on
        // both axes, well clear of the red stroke at 0 to 19.
        paint(project, 0, layer, QRect(150, 150, 60, 60), QColor(BLUE));
        const RasterUndoCommand record = paint(project, 4, layer, QRect(0, 0, 20, 20), QColor(RED), duplicate_held);
        // Confirms the setup: frame 4 had no key of its own, so the stroke had to create one.
        // Without this the undo below would have no key to remove.
        QVERIFY(record.has_created_key());

        QVERIFY(apply_undo_to_project(project, record, HistorySide::Before));
        // The pixel checks could pass with a leftover key that copies the held drawing, so the
        // key's absence is checked by itself.
        QVERIFY(!project.scene().exact(layer, 4));
        QCOMPARE(pixel(project, 4, layer, {10, 10}), CLEAR);
        QCOMPARE(pixel(project, 4, layer, {180, 180}), BLUE); // the held drawing shows again

        QVERIFY(apply_undo_to_project(project, record, HistorySide::After));
        QVERIFY(project.scene().exact(layer, 4));
        QCOMPARE(pixel(project, 4, layer, {10, 10}), RED);
        QCOMPARE(pixel(project, 4, layer, {180, 180}), QRgb(held_pixel_after_redo));
        // Redo must write to the new key at frame 4 and not into the held drawing at frame 0,
        // which would show the red here.
        QCOMPARE(pixel(project, 0, layer, {10, 10}), CLEAR);
    }

    void missing_layer_is_not_applied()
    {
        RasterProject project(256, 256);
        // No layer has this id, so each kind of record has to report failure through its return
        // value; callers use that to keep the record where it is.
        RasterUndoCommand raster = tile_record(1, QStringLiteral("gone"));
        QVERIFY(!apply_undo_to_project(project, raster, HistorySide::Before));
        QVERIFY(!apply_undo_to_project(project, ColourUndoCommand{QStringLiteral("gone"), Json::object(),
                                                                  Json::object(), 0, {}},
                                       HistorySide::After));
        QVERIFY(!apply_undo_to_project(project, TextUndoCommand{QStringLiteral("gone"), Json::object(),
                                                                Json::object()},
                                       HistorySide::Before));
    }

    // The first key set on a group's track, undone, leaves the identity key at the first frame.
    // Once the group or layer has gone, neither side applies and no orphan track is written.
    void animation_identity_key()
    {
        RasterProject project(256, 256);
        // A first frame other than 0 shows that the identity key goes to the start of the range
        // and not to a fixed frame 0.
        project.set_frame_range(5, 50);
        const QString group = project.create_group(QStringLiteral("G"));
        // The before side keeps its default values, which stands for a track that had no key
        // before this one.
        AnimationUndoCommand record;
        record.target = QStringLiteral("group");
        record.layer = group;
        record.frame = 12;
        LayerTransformState moved;
        moved.translate_x = 40;
        record.after = moved.to_json();
        record.after_interpolation = QStringLiteral("Linear");

        QVERIFY(apply_undo_to_project(project, record, HistorySide::After));
        QCOMPARE(project.scene().group_transform_keys().at(group).at(12), moved);
        QVERIFY(apply_undo_to_project(project, record, HistorySide::Before));
        const auto& track = project.scene().group_transform_keys().at(group);
        // The key at 12 must be gone, not merely reset: one key is left, at frame 5, with the
        // identity transform and the default interpolation in place of "Linear".
        QCOMPARE(track.size(), std::size_t(1));
        QCOMPARE(track.begin()->first, 5);
        QCOMPARE(track.begin()->second, LayerTransformState{});
        QCOMPARE(project.scene().group_interpolation().at(group), QString::fromLatin1(DEFAULT_INTERPOLATION));

        // The track reference taken above belongs to this group and must not be used after this
        // line.
        project.delete_group(group);
        AnimationUndoCommand layer_record = record;
        layer_record.target = QStringLiteral("layer");
        layer_record.layer = QStringLiteral("layer_gone");
        for (const AnimationUndoCommand& gone : {record, layer_record}) {
            for (const HistorySide side : {HistorySide::Before, HistorySide::After})
                QVERIFY(!apply_undo_to_project(project, gone, side));
        }
        // A refused record must not leave a track behind either, so the key maps are checked as
        // well as the return values.
        QVERIFY(!project.scene().group_transform_keys().count(group));
        QVERIFY(!project.scene().layer_transform_keys().count(QStringLiteral("layer_gone")));
        // The camera's track is always there.
        AnimationUndoCommand camera;
        camera.frame = 7;
        camera.after = CameraState{}.to_json();
        QVERIFY(apply_undo_to_project(project, camera, HistorySide::After));
    }

    // An operation that changes nothing records nothing; one that changes the timeline records
    // one record whose sides restore each state.
    void timeline_transaction()
    {
        RasterProject project(256, 256);
        const QString layer = project.scene().layers().front().id;
        std::vector<UndoCommand> pushed;
        const auto push = [&](UndoCommand command) { pushed.push_back(std::move(command)); };

        // The project has no key at frame 7, so move_keys moves nothing and returns an empty list.
        // The transaction hands the operation's own result back to the caller.
        const std::vector<int> refused =
            run_timeline_transaction(project, QStringLiteral("move keys"), [&] { return project.move_keys({7}, 2, layer); }, push);
        QVERIFY(refused.empty());
        // A new project already ends at frame 120, so this sets the range it has. The transaction
        // goes by the state before and after, not by the fact that a setter was called.
        run_timeline_transaction(project, QStringLiteral("timeline range change"), [&] { project.set_frame_range(0, 120); }, push);
        QVERIFY(pushed.empty());

        run_timeline_transaction(project, QStringLiteral("timeline range change"), [&] { project.set_frame_range(0, 48); }, push);
        QCOMPARE(pushed.size(), std::size_t(1));
        const auto& record = pushed.front().get<TimelineUndoCommand>();
        QCOMPARE(record.label, QStringLiteral("timeline range change"));
        QVERIFY(apply_undo_to_project(project, record, HistorySide::Before));
        QCOMPARE(project.scene().frame_end(), 120);
        QVERIFY(apply_undo_to_project(project, record, HistorySide::After));
        QCOMPARE(project.scene().frame_end(), 48);

        // The exception has to reach the caller, and no record is pushed, although the range was
        // changed before the throw.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 run_timeline_transaction(project, QStringLiteral("failing"), [&]() -> int {
                                     project.set_frame_range(0, 30);
                                     throw std::runtime_error("refused");
                                 }, push));
        QCOMPARE(pushed.size(), std::size_t(1));
    }

    // Back-to-back transactions share the snapshot between them; any change in between (a
    // stroke here), another project or the end of one makes the next start from a fresh one.
    void consecutive_transactions_share_their_snapshot()
    {
        RasterProject project(64, 64);
        const QString layer = project.scene().layers().front().id;
        std::vector<TimelineUndoCommand> pushed;
        const auto push = [&](UndoCommand command) { pushed.push_back(command.get<TimelineUndoCommand>()); };
        TimelineSnapshotCache cache;

        run_timeline_transaction(project, QStringLiteral("range"), [&] { project.set_frame_range(0, 48); }, push, &cache);
        run_timeline_transaction(project, QStringLiteral("range"), [&] { project.set_frame_range(0, 60); }, push, &cache);
        QCOMPARE(pushed.size(), std::size_t(2));
        // Compares addresses, not contents: the second record's before side is the very object the
        // first holds as its after side, so the state between them is stored once.
        QCOMPARE(pushed[1].before.get(), pushed[0].after.get());

        // A stroke on key 0, then the key moved: undoing the move brings the stroke back at 0.
        {
            ImageHandle image = project.edit_image(0, layer);
            QPainter(image.get()).fillRect(QRect(4, 4, 8, 8), QColor(200, 30, 60));
        }
        project.mark_dirty(0, layer);
        // A deep copy, so later work on the project cannot alter the reference picture.
        const QImage stroked = project.decode(0, layer).copy();
        run_timeline_transaction(project, QStringLiteral("move keys"), [&] { return project.move_keys({0}, 5, layer); },
                                 push, &cache);
        QCOMPARE(pushed.size(), std::size_t(3));
        // The cached snapshot was taken before the stroke. Reusing it would make undo of the move
        // bring back frame 0 without the stroke, which the picture comparison below would catch.
        QVERIFY(pushed[2].before.get() != pushed[1].after.get());
        QVERIFY(apply_undo_to_project(project, pushed[2], HistorySide::Before));
        QCOMPARE(project.decode(0, layer), stroked);

        // A new current frame is seen too.
        run_timeline_transaction(project, QStringLiteral("move keys"), [&] { return project.move_keys({0}, 2, layer); },
                                 push, &cache);
        project.set_current_frame(3);
        run_timeline_transaction(project, QStringLiteral("move keys"), [&] { return project.move_keys({2}, 2, layer); },
                                 push, &cache);
        QCOMPARE(pushed.size(), std::size_t(5));
        QVERIFY(pushed[4].before.get() != pushed[3].after.get());
        QCOMPARE(pushed[4].before->current_frame, 3);
        // Drops the last two records so that the next two pushes land at indexes 3 and 4 again.
        pushed.resize(3);

        // Another project, which then ends: the cache lets go of it and serves this one afresh.
        {
            RasterProject other(64, 64);
            run_timeline_transaction(other, QStringLiteral("range"), [&] { other.set_frame_range(0, 30); }, push, &cache);
        }
        run_timeline_transaction(project, QStringLiteral("range"), [&] { project.set_frame_range(0, 24); }, push, &cache);
        QCOMPARE(pushed.size(), std::size_t(5));
        // The range was last set to 60 in this project, while the other project ended at 30. A
        // snapshot kept from the other one would show up here.
        QCOMPARE(pushed[4].before->frame_end, 60);
        QVERIFY(apply_undo_to_project(project, pushed[4], HistorySide::Before));
        QCOMPARE(project.scene().frame_end(), 60);
    }

    // The window's stacks: an equal snapshot keeps the redo stack; a record that cannot be
    // applied stays on top of its stack, and every further step says so until a new record is
    // pushed above it.
    void window_undo_keeps_unappliable_records_on_top()
    {
        MainWindow window;
        HistoryController& history = *window.families.find<HistoryController>();
        RasterProject& project = window.project();
        const QString first = project.scene().layers().front().id;
        QVERIFY(project.add_layer());
        // Adding a layer makes it the active one, which is how its id is found.
        const QString second = project.scene().active_layer_id();
        QVERIFY(second != first);
        const auto status = [&] { return window.statusBar()->currentMessage(); };

        history.push(paint(project, 0, first, QRect(0, 0, 10, 10), QColor(RED)));
        // This stroke is on top and belongs to the layer that is deleted later, so it becomes the
        // record that cannot be applied.
        history.push(paint(project, 0, second, QRect(0, 0, 10, 10), QColor(BLUE)));
        history.undo();
        QCOMPARE(history.redo_stack.size(), std::size_t(1));
        history.transaction(QStringLiteral("timeline range change"), [&] { project.set_frame_range(0, 120); });
        QCOMPARE(history.redo_stack.size(), std::size_t(1));
        history.redo();
        QCOMPARE(history.undo_stack.size(), std::size_t(2));

        // Deleted directly on the project, so the history gets no record of it and its top record
        // now names a layer that is gone.
        QCOMPARE(project.delete_layers({second}), QStringList{second});
        // Two attempts show that a failed step changes nothing: the same record is on top and the
        // message is the same. The first layer stays red because undo does not skip past the stuck
        // record to the stroke below it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            history.undo();
            QCOMPARE(status(), QStringLiteral("Undo could not be applied"));
            QCOMPARE(history.undo_stack.size(), std::size_t(2));
            QVERIFY(history.redo_stack.empty());
            QCOMPARE(history.undo_stack.back().command.get<RasterUndoCommand>().layer, second);
            QCOMPARE(pixel(project, 0, first, {5, 5}), RED);
        }

        // A record pushed above it is reached again.
        history.push(paint(project, 0, first, QRect(20, 20, 10, 10), QColor(BLUE)));
        history.undo();
        QCOMPARE(status(), QStringLiteral("Undo complete"));
        QCOMPARE(pixel(project, 0, first, {25, 25}), CLEAR);
        // Back to the two records from before the push, with the stuck one on top again.
        QCOMPARE(history.undo_stack.size(), std::size_t(2));

        // The same on the redo side: the undone stroke's layer goes, and redo keeps it on top.
        QVERIFY(project.add_layer());
        const QString third = project.scene().active_layer_id();
        history.push(paint(project, 0, third, QRect(0, 0, 10, 10), QColor(RED)));
        history.undo();
        // The blue stroke undone earlier was waiting for redo, but the push of the new stroke
        // cleared it. Only the stroke on the third layer is left.
        QCOMPARE(history.redo_stack.size(), std::size_t(1));
        QCOMPARE(project.delete_layers({third}), QStringList{third});
        // Noted before the redo, so that a failed step can be shown not to have moved the record
        // across to the undo stack.
        const std::size_t undo_records = history.undo_stack.size();
        history.redo();
        QCOMPARE(status(), QStringLiteral("Redo could not be applied"));
        QCOMPARE(history.redo_stack.size(), std::size_t(1));
        QCOMPARE(history.undo_stack.size(), undo_records);
    }

    // A save drops the timeline records only: undo then skips over the key move made before the
    // save and takes back the stroke, whose drawing the move carried to frame 8.
    void save_drops_only_timeline_records()
    {
        // Declared before the window so that it is destroyed after it; the folder still exists
        // while the window closes.
        QTemporaryDir folder;
        MainWindow window;
        // A save error fails the test with its text instead of going to the prompt's usual
        // handler.
        window.prompts.failure = [](QWidget*, const QString& text) { QFAIL(qPrintable(text)); };
        RasterProject& project = window.project();
        const QString layer = project.scene().layers().front().id;
        HistoryController& history = *window.families.find<HistoryController>();

        // The record is dropped on purpose, so the undo stack holds just the red stroke and the
        // move. The blue square also marks this drawing, so it can be recognised at frame 8.
        paint(project, 5, layer, QRect(100, 100, 10, 10), QColor(BLUE)); // the key exists before the stroke
        const RasterUndoCommand stroke = paint(project, 5, layer, QRect(0, 0, 10, 10), QColor(RED));
        QVERIFY(!stroke.has_created_key());
        history.push(stroke);
        history.transaction(QStringLiteral("move keys"), [&] { return project.move_keys({5}, 3, layer); });
        QCOMPARE(history.undo_stack.size(), std::size_t(2));
        QVERIFY(project.scene().exact(layer, 8));

        project_access::set_path(project, folder.filePath(QStringLiteral("scene.morvane2d")));
        QVERIFY(window.families.find<ProjectLifecycle>()->save_project());
        QCOMPARE(history.undo_stack.size(), std::size_t(1));
        QVERIFY(history.undo_stack.front().command.holds<RasterUndoCommand>());
        // Reaches the stroke directly, as the move's record is gone. The record still names frame
        // 5, while the drawing is now at frame 8, so both colours are still found there
        // afterwards.
        history.undo();
        QVERIFY(history.undo_stack.empty());
        QCOMPARE(history.redo_stack.size(), std::size_t(1));
        QVERIFY(project.scene().exact(layer, 8)); // the move stays
        QCOMPARE(pixel(project, 8, layer, {5, 5}), RED);
        QCOMPARE(pixel(project, 8, layer, {105, 105}), BLUE);
    }

    void save_keeps_every_record_but_the_timeline_ones()
    {
        HistoryStack undo;
        HistoryStack redo;
        undo.emplace_back(tile_record(1, QStringLiteral("older")));
        undo.emplace_back(TimelineUndoCommand{});
        undo.emplace_back(tile_record(1, QStringLiteral("newer")));
        undo.emplace_back(ColourUndoCommand{});
        undo.emplace_back(TimelineUndoCommand{});
        redo.emplace_back(TimelineUndoCommand{});
        redo.emplace_back(tile_record(1, QStringLiteral("undone")));
        // Timeline records sit in the middle and at the end of one stack and at the front of the
        // other, so removal has to work at any position. The records that stay keep their order:
        // older, newer, then colour.
        discard_archive_dependent_history(undo, redo);
        QCOMPARE(undo.size(), std::size_t(3));
        QCOMPARE(undo[0].command.get<RasterUndoCommand>().layer, QStringLiteral("older"));
        QCOMPARE(undo[1].command.get<RasterUndoCommand>().layer, QStringLiteral("newer"));
        QVERIFY(undo[2].command.holds<ColourUndoCommand>());
        QCOMPARE(redo.size(), std::size_t(1));
        QCOMPARE(redo.front().command.get<RasterUndoCommand>().layer, QStringLiteral("undone"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestHistory)
#include "test_history.moc"
