/*
 * Checks that timeline edits leave the right keys, selection, clipboard and playback range, and
 * that the engine announces them in a fixed order. A typical test builds a fixture project, lets
 * an engine edit it in place, attaches a log to the engine's signals and compares what the log
 * took with an exact list. Taking the log also empties it, so a comparison covers just the calls
 * since the last take. Expected positions rest on the fixture's start: frames 0..12, current frame
 * 2, and keys at 0, 4 and 8 on the active layer.
 */
#include <functional>

#include <QGuiApplication>
#include <QtTest>

#include "core/project/timeline_fixture.h"
#include "core/timeline/timeline_engine.h"
#include "signal_log.h"
#include "support/test_environment.h"

using namespace morvane;
using test::SignalLog;
using test::TimelineFixture;

using Edit = std::function<void(TimelineEngine&)>;
// Qt Test columns carry QMetaType values, so the std::function type has to be declared before
// addColumn and QFETCH can use it. The macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Edit)

namespace {

QString range_of(const RasterProject& p)
{
    return QStringLiteral("%1..%2").arg(p.scene().playback_start()).arg(p.scene().playback_end());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix. Each test builds its own project, so their order does
// not matter.
class TimelineEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_new_project_resets_the_selection_and_clipboard_and_announces_everything()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        engine.set_selection({4, 8});
        QVERIFY(engine.copy_selected());

        RasterProject other(32, 32);
        other.set_frame_range(0, 20);
        other.set_current_frame(7);
        SignalLog log(engine);
        engine.set_project(other);
        QCOMPARE(log.take(), (QStringList{"frame 7", "selection 7", "range", "keys"}));
        QCOMPARE(engine.selected_frames, QList<int>{7});
        QVERIFY(engine.clipboard.empty());
    }

    void set_frame_clamps_and_emits_only_on_a_change()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        SignalLog log(engine);
        engine.set_frame(2);
        QCOMPARE(log.take(), QStringList{});
        engine.set_frame(40);
        QCOMPARE(log.take(), QStringList{"frame 12"});
        QCOMPARE(f.project.scene().current_frame(), 12);
        engine.set_frame(12);
        QCOMPARE(log.take(), QStringList{});
    }

    // A requested list is clamped to 0..12, stripped of repeats and sorted. {40, 12, 99} clamps to
    // 12 three times and must leave one entry, so merging has to see the clamped values. An empty
    // request falls back to the current frame, 2.
    void set_selection_data()
    {
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("empty is the current frame") << QList<int>{} << QList<int>{2};
        QTest::newRow("repeats merge, ascending") << QList<int>{5, 5, 3} << QList<int>{3, 5};
        QTest::newRow("below the range") << QList<int>{-4} << QList<int>{0};
        QTest::newRow("clamped to one bound merge") << QList<int>{40, 12, 99} << QList<int>{12};
    }

    void set_selection()
    {
        QFETCH(QList<int>, frames);
        QFETCH(QList<int>, expected);
        TimelineFixture f;
        TimelineEngine engine(f.project);
        SignalLog log(engine);
        engine.set_selection(frames);
        QCOMPARE(engine.selected_frames, expected);
        // Told even when nothing changed.
        engine.set_selection(frames);
        QCOMPARE(log.take().size(), 2);
    }

    // A new frame range shrinks the selection from 4 and 8 to the current frame, and tells the
    // selection before the frame, the reverse of set_project. A length of 5 counts from frame 0,
    // so the last frame becomes 4. Moving IN and OUT tells the range alone.
    void range_operations_announce_the_frame_even_when_it_stayed()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        engine.set_selection({4, 8});
        SignalLog log(engine);
        engine.set_frame_range(0, 20);
        QCOMPARE(log.take(), (QStringList{"selection 2", "frame 2", "range", "keys"}));
        engine.set_timeline_length(5);
        QCOMPARE(log.take(), (QStringList{"selection 2", "frame 2", "range", "keys"}));
        QCOMPARE(f.project.scene().frame_end(), 4);
        engine.set_playback_range(1, 3);
        QCOMPARE(log.take(), QStringList{"range"});
        QCOMPARE(range_of(f.project), QStringLiteral("1..3"));
    }

    void key_edits_select_and_announce_in_order()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        SignalLog log(engine);

        engine.new_blank_key();
        QVERIFY(f.project.scene().exact(f.a, 2));
        QCOMPARE(log.take(), (QStringList{"selection 2", "keys"}));

        engine.set_selection({2, 3});
        // Drops the signal of set_selection itself, so the next comparison sees the key edit
        // alone.
        log.take();
        engine.delete_key();
        QVERIFY(!f.project.scene().exact(f.a, 2));
        QCOMPARE(log.take(), (QStringList{"selection 2", "keys"}));
        // Nothing left to delete there: no signal, the selection stays.
        engine.set_selection({2, 3});
        log.take();
        engine.delete_key();
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(engine.selected_frames, (QList<int>{2, 3}));

        engine.set_selection({4});
        log.take();
        QCOMPARE(engine.move_selected(1), QList<int>{5});
        QCOMPARE(log.take(), (QStringList{"selection 5", "frame 5", "range", "keys"}));
        // Onto a key that stays: refused, nothing told.
        QCOMPARE(engine.move_selected(3), QList<int>{});
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(test::key_list(f.project, f.a), QStringLiteral("0 5 8"));

        engine.set_selection({5});
        // The argument is the last frame to be held, not a length: holding 5 through 6 puts the
        // next key on 7, one frame earlier than before. The current frame is already 5, so no
        // frame signal is sent.
        QVERIFY(engine.extend_selected_hold(6));
        QCOMPARE(test::key_list(f.project, f.a), QStringLiteral("0 5 7"));
        QCOMPARE(log.take(), (QStringList{"selection 5", "range", "keys"}));
    }

    void retime_moves_the_frame_to_the_first_key()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        engine.set_selection({4, 8});
        SignalLog log(engine);
        // Spacing is scaled from the first selected key, which stays in place: 4 + (8 - 4) * 2.0 =
        // 12.
        QCOMPARE(engine.retime_selected(2.0), (QList<int>{4, 12}));
        QCOMPARE(log.take(), (QStringList{"selection 4,12", "frame 4", "range", "keys"}));
    }

    void copy_and_paste_through_the_clipboard()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);

        // No exact key of the active layer: the clipboard empties and paste writes nothing.
        engine.set_selection({1, 2});
        QVERIFY(!engine.copy_selected());
        QVERIFY(engine.clipboard.empty());
        QCOMPARE(engine.paste_at_current(), QList<int>{});

        engine.set_selection({0, 4});
        QVERIFY(engine.copy_selected());
        QCOMPARE(engine.clipboard.size(), std::size_t{2});
        engine.set_frame(10);
        SignalLog log(engine);
        // Pasted keys keep their distance from the first copied one, so 0 and 4 land on 10 and 14.
        // Frame 14 lies past the old end, 12, and the paste lengthens the timeline to hold it.
        QCOMPARE(engine.paste_at_current(), (QList<int>{10, 14}));
        QCOMPARE(log.take(), (QStringList{"selection 10,14", "range", "keys"}));
        QCOMPARE(f.project.scene().frame_end(), 14);
        // The clipboard stays for a second paste elsewhere.
        engine.set_frame(11);
        QCOMPARE(engine.paste_at_current(), (QList<int>{11, 15}));
        // One letter stands for one frame, 0 to 15. The second paste adds keys at 11 and 15 and
        // leaves those of the first at 10 and 14, so the drawing copied from frame 0 shows from 10
        // through 13 and the content copied from frame 4 at 14 and 15.
        QCOMPARE(test::strip(f.project, f.a, 16), QStringLiteral("RRRR0000GGRRRR00"));
    }

    void a_text_layer_guards_the_key_edits_but_not_time()
    {
        TimelineFixture f;
        f.project.set_active_layer(f.t);
        TimelineEngine engine(f.project);
        engine.set_selection({0});
        // The clipboard is filled directly, since copying from this layer is refused. That refusal
        // must keep it, whereas a copy that finds no key on an ordinary layer empties it.
        const KeyCopyPayload copied{{0, std::nullopt}};
        engine.clipboard = copied;
        const QString keys = test::key_list(f.project, f.t);
        SignalLog log(engine);

        engine.new_blank_key();
        engine.duplicate_key();
        engine.delete_key();
        QVERIFY(!engine.copy_selected());
        QVERIFY(engine.paste_at_current().isEmpty());
        QVERIFY(engine.move_selected(2).isEmpty());
        QVERIFY(!engine.extend_selected_hold(5));
        QVERIFY(engine.retime_selected(2.0).isEmpty());
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(test::key_list(f.project, f.t), keys);
        QCOMPARE(engine.clipboard, copied);

        QCOMPARE(engine.add_exposure_frame(), std::optional<int>(3));
        QCOMPARE(log.take(), (QStringList{"frame 3", "selection 3", "range", "keys"}));
        QVERIFY(engine.remove_exposure_frame().ok);
        QCOMPARE(f.project.scene().frame_end(), 12);
    }

    void refusals_tell_nothing()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        SignalLog log(engine);

        // Frame 0 holds drawing on A.
        const TimelineEngine::Removal drawn = engine.remove_inbetween(0);
        QVERIFY(!drawn.ok);
        QCOMPARE(drawn.message,
                 QStringLiteral("The selected time contains drawing data. Select a blank or held in-between frame."));
        QCOMPARE(log.take(), QStringList{});

        // The range is set on the project itself to reach two limits: a single frame, which cannot
        // be removed, and later an end at HIGHEST_FRAME, after which nothing can be inserted.
        f.project.set_frame_range(0, 0);
        const TimelineEngine::Removal last = engine.remove_exposure_frame();
        QVERIFY(!last.ok);
        QCOMPARE(last.message, QStringLiteral("The timeline must keep at least one frame."));
        QCOMPARE(log.take(), QStringList{});

        f.project.set_frame_range(0, HIGHEST_FRAME);
        log.take();
        const QString before = range_of(f.project);
        QCOMPARE(engine.add_exposure_frame(), std::nullopt);
        QCOMPARE(engine.insert_blank_inbetween(), std::nullopt);
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(range_of(f.project), before);
    }

    // An insertion after frame a makes frame n = a + 1. IN moves up if n < IN, OUT if n <= OUT:
    // with 3..9, add(2) makes frame 3, so IN stays and OUT becomes 10, while add(9) makes frame 10
    // and moves neither. Taking out frame r moves IN down if r < IN and OUT down if r <= OUT, so
    // remove(2) gives 2..8.
    void playback_range_follows_inserted_and_removed_time_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("expected");
        // QVERIFY returns from the function it stands in, here the lambda. A failed edit is
        // recorded, but the test that called it still goes on to its comparisons.
        const auto add = [](int after) { return Edit([after](TimelineEngine& e) { QVERIFY(e.add_exposure_frame(after)); }); };
        const auto blank = [](int after) {
            return Edit([after](TimelineEngine& e) { QVERIFY(e.insert_blank_inbetween(after)); });
        };
        const auto remove = [](int frame) { return Edit([frame](TimelineEngine& e) { QVERIFY(e.remove_exposure_frame(frame).ok); }); };
        const auto remove_blank = [](int frame) {
            return Edit([frame](TimelineEngine& e) { QVERIFY(e.remove_inbetween(frame).ok); });
        };
        // Keys of any layer at 0, 4, 6 and 8; frames 0..12.
        QTest::newRow("insert below IN") << 3 << 9 << add(1) << "4..10";
        QTest::newRow("insert at IN") << 3 << 9 << add(2) << "3..10";
        QTest::newRow("insert at OUT") << 3 << 9 << add(8) << "3..10";
        QTest::newRow("insert after OUT") << 3 << 9 << add(9) << "3..9";
        QTest::newRow("insert far after OUT") << 0 << 10 << add(50) << "0..10";
        QTest::newRow("blank below IN") << 3 << 9 << blank(1) << "4..10";
        QTest::newRow("blank after OUT") << 3 << 9 << blank(11) << "3..9";
        QTest::newRow("remove below IN") << 3 << 9 << remove(2) << "2..8";
        QTest::newRow("remove at IN") << 3 << 9 << remove(3) << "3..8";
        QTest::newRow("remove after a key inside") << 3 << 9 << remove(4) << "3..8";
        QTest::newRow("remove at OUT") << 3 << 9 << remove(9) << "3..8";
        QTest::newRow("remove after OUT") << 3 << 9 << remove(10) << "3..9";
        // Frame 8 holds a key, so the time taken out is the frame after it, which lies past OUT,
        // and 3..8 stays. Removing the plain frame 9 with OUT on 9 does shorten the range.
        QTest::newRow("remove after a key at OUT") << 3 << 8 << remove(8) << "3..8";
        // The only frame of the range disappears, so both ends step back to the new last frame,
        // 11.
        QTest::newRow("remove the last frame of a one-frame range") << 12 << 12 << remove(12) << "11..11";
        QTest::newRow("remove in-between below IN") << 3 << 9 << remove_blank(2) << "2..8";
        QTest::newRow("remove in-between after OUT") << 3 << 9 << remove_blank(10) << "3..9";
    }

    void playback_range_follows_inserted_and_removed_time()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(Edit, edit);
        QFETCH(QString, expected);
        TimelineFixture f;
        f.project.set_playback_range(in, out);
        TimelineEngine engine(f.project);
        edit(engine);
        QCOMPARE(range_of(f.project), expected);
        QVERIFY(f.project.scene().playback_end() <= f.project.scene().frame_end());
    }

    void an_insertion_and_the_matching_removal_give_the_range_back_data()
    {
        QTest::addColumn<bool>("blank");
        QTest::addColumn<int>("after");
        for (const bool blank : {false, true}) {
            // These positions surround 3..9: 2 puts the new frame on IN, 8 puts it on OUT, 9 just
            // after OUT, and 12 at the very end of the timeline.
            for (const int after : {0, 1, 2, 5, 8, 9, 12}) {
                const QByteArray name = (blank ? "blank after " : "held after ") + QByteArray::number(after);
                QTest::newRow(name.constData()) << blank << after;
            }
        }
    }

    void an_insertion_and_the_matching_removal_give_the_range_back()
    {
        QFETCH(bool, blank);
        QFETCH(int, after);
        TimelineFixture f;
        f.project.set_playback_range(3, 9);
        TimelineEngine engine(f.project);
        const std::optional<int> inserted = blank ? engine.insert_blank_inbetween(after) : engine.add_exposure_frame(after);
        QCOMPARE(inserted, std::optional<int>(after + 1));
        QCOMPARE(f.project.scene().current_frame(), after + 1);
        const TimelineEngine::Removal removed =
            blank ? engine.remove_inbetween(*inserted) : engine.remove_exposure_frame(*inserted);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QCOMPARE(range_of(f.project), QStringLiteral("3..9"));
        QCOMPARE(f.project.scene().frame_end(), 12);
    }

    void time_edits_show_the_frame_and_announce_in_order()
    {
        TimelineFixture f;
        TimelineEngine engine(f.project);
        SignalLog log(engine);
        QCOMPARE(engine.insert_blank_inbetween(), std::optional<int>(3));
        QCOMPARE(log.take(), (QStringList{"frame 3", "selection 3", "range", "keys"}));
        QVERIFY(engine.remove_inbetween().ok);
        // The frame stays 3; only the selection is told again.
        QCOMPARE(log.take(), (QStringList{"selection 3", "range", "keys"}));
        // Removing the last frame leaves 11 as the highest one, and the current frame lands there
        // although it stood on 3.
        QVERIFY(engine.remove_exposure_frame(12).ok);
        QCOMPARE(log.take(), (QStringList{"frame 11", "selection 11", "range", "keys"}));
    }
};

MORVANE_TEST_MAIN(TimelineEngineTest)
#include "test_timeline_engine.moc"
