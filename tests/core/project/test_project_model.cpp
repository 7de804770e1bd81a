/*
 * Drives RasterProject through its setters and reads the outcome back from the read-only scene()
 * and from the caches. Tests build their own projects, so no state passes from one to another and
 * their order doesn't matter. Layers are looked up by name through the helpers because their ids
 * are generated. Stack lists run from the bottom layer to the top one. Many checks pair a changed
 * value with the bookkeeping that goes with it: the modified flag, change notices, layer revisions
 * and the active layer or group.
 */
#include <QGuiApplication>
#include <QtTest>

#include <random>

#include "core/common/constants.h"
#include "core/project/raster_project.h"
#include "project_helpers.h"
#include "support/test_environment.h"

using namespace morvane;
using test::groups_contiguous;
using test::id_of;
using test::name_stack;
using test::stack_names;

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test: it fills
// the table for the slot of the same name, which then runs once per row.
class ProjectModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows reach both ends of the range: 10 by 5000 becomes 64 by 1920, and 500 frames a second
    // becomes 240. Zero and negative rates rise to 1, so a rate can be divided by.
    void construction_clamps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("expected_fps");
        QTest::newRow("too small and too fast") << 10 << 5000 << 500 << QSize(64, 1920) << 240;
        QTest::newRow("no frame rate") << 1920 << 1080 << 0 << QSize(1920, 1080) << 1;
        QTest::newRow("negative") << -5 << 64 << -3 << QSize(64, 64) << 1;
    }
    void construction_clamps()
    {
        // QFETCH finds a column by name and checks its type, so these must match the columns
        // declared in the _data slot; a mismatch shows up only at run time.
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(QSize, size);
        QFETCH(int, expected_fps);
        const RasterProject project(width, height, fps);
        QCOMPARE(QSize(project.scene().width, project.scene().height), size);
        QCOMPARE(project.scene().fps(), expected_fps);

        // The setter clamps alike and notes a changed rate as an edit of the timeline.
        RasterProject edited(64, 64, 30);
        std::vector<ProjectChange> changes;
        // Listening starts after construction, so the count below covers the set_fps calls alone.
        edited.add_change_listener([&](const ProjectChange& change) { changes.push_back(change); });
        // The clamped rates in the table, 240 and 1, all differ from the starting 30, so one
        // notice is due for any row. A row that clamps to 30 would send none and fail the count.
        edited.set_fps(fps);
        QCOMPARE(edited.scene().fps(), expected_fps);
        QCOMPARE(changes.size(), std::size_t(1));
        // front() needs an entry; the size check above leaves the slot when it fails, so an empty
        // list never gets here.
        QVERIFY(changes.front().has(ProjectChange::Time) && changes.front().marks_modified);
        QVERIFY(edited.scene().modified);
        // The raw value is passed again. With 500 against a stored 240, the setter has to compare
        // after clamping, or this call would send a second notice.
        edited.set_fps(fps);
        QCOMPARE(changes.size(), std::size_t(1)); // the same rate again changes nothing
    }

    void new_project_defaults()
    {
        RasterProject project;
        QCOMPARE(project.scene().layers().size(), std::size_t(1));
        // Holding a reference is fine here because nothing below changes the layer stack.
        const Layer& layer = project.scene().layers().front();
        QCOMPARE(layer.name, QStringLiteral("Drawing 1"));
        QVERIFY(layer.id.startsWith(QStringLiteral("layer_")));
        QCOMPARE(project.scene().active_layer_id(), layer.id);
        // The first layer starts with a drawing key at frame 0, and the checks below find camera
        // and layer transform keys there too, so frame 0 has a value for each of them.
        QCOMPARE(project.scene().keys().at(layer.id).sorted(), std::vector<int>{0});
        QCOMPARE(project.scene().camera_keys().size(), std::size_t(1));
        QVERIFY(project.scene().camera_keys().count(0));
        QCOMPARE(project.scene().layer_transform_keys().at(layer.id).count(0), std::size_t(1));
        QCOMPARE(project.scene().layer_interpolation().at(layer.id), QStringLiteral("Ease In Out"));
        QCOMPARE(project.scene().camera_interpolation(), QStringLiteral("Ease In Out"));
        QVERIFY(project.scene().groups().empty());
        QVERIFY(project.scene().animation_loops().empty());
        // Setting up the default layer and its keys must not count as an edit.
        QVERIFY(!project.scene().modified);
        QCOMPARE(project.scene().frame_start(), 0);
        QCOMPARE(project.scene().frame_end(), 120);
        QCOMPARE(project.scene().playback_end(), 120);
        QCOMPARE(project.scene().background_color, QStringLiteral("#FFFFFF"));
        QCOMPARE(project.scene().onion_pre_color, QStringLiteral("#D94B50"));
        QCOMPARE(project.scene().playback_mode, QStringLiteral("Cycle"));
        QCOMPARE(project.scene().memory_pressure_level(), QStringLiteral("normal"));
        // The defaults lie within the bounds.
        QVERIFY(project.scene().frame_start() >= LOWEST_FRAME && project.scene().frame_end() <= HIGHEST_FRAME);
        // Both end frames belong to the timeline, hence the plus one: 0 to 120 is 121 frames.
        QVERIFY(project.scene().frame_end() - project.scene().frame_start() + 1 <= MAX_TIMELINE_LENGTH);
    }

    void active_ids_name_existing_records()
    {
        RasterProject project;
        name_stack(project, {"A", "B", "C"});
        // An unknown id is refused with false and the selection stays as it was: A remains active,
        // and no group becomes active.
        QVERIFY(!project.set_active_layer(QStringLiteral("deleted")));
        QCOMPARE(project.scene().active_layer().name, QStringLiteral("A"));
        QVERIFY(!project.set_active_group(QStringLiteral("nothing")));
        QVERIFY(project.scene().active_group_id().isEmpty());
    }

    void active_group_rules()
    {
        RasterProject project;
        name_stack(project, {"A", "B"});
        const QString g = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({id_of(project, "A")}, g);
        // Clearing the explicit group choice leaves the answer to the active layer: active_group()
        // reports the group that layer belongs to.
        project.set_active_group({});
        project.set_active_layer(id_of(project, "A"));
        QCOMPARE(project.scene().active_group()->id, g);
        project.set_active_layer(id_of(project, "B"));
        // B is in no group yet, so selecting it leaves no active group, although G still exists.
        QVERIFY(project.scene().active_group() == nullptr);
        const QString gone = project.create_group();
        project.assign_layers_to_group({id_of(project, "B")}, gone);
        project.set_active_group({});
        QCOMPARE(project.scene().active_group()->id, gone);
        // The second argument true keeps the members. B survives as the active layer but has lost
        // its group, so active_group() has to return null and not a deleted record.
        QVERIFY(project.delete_group(gone, true));
        QVERIFY(project.scene().active_group() == nullptr);
    }

    void group_names()
    {
        RasterProject project;
        project.create_group();
        project.create_group();
        QCOMPARE(project.scene().group(project.create_group())->name, QStringLiteral("Group 3"));

        RasterProject other;
        other.create_group(QStringLiteral("group 3"));
        other.create_group(QStringLiteral("Group 3 2"));
        // The name is trimmed to "Group 3", which clashes with "group 3" because case is ignored.
        // The first suffix gives "Group 3 2", also taken, so the result is "Group 3 3".
        QCOMPARE(other.scene().group(other.create_group(QStringLiteral("  Group 3 ")))->name, QStringLiteral("Group 3 3"));

        // Full case folding: "STRASSE" and "Straße" are one name.
        other.create_group(QStringLiteral("Straße"));
        // Folding serves the comparison only: the stored name keeps the spelling that was passed
        // in and gains the suffix.
        QCOMPARE(other.scene().group(other.create_group(QStringLiteral("STRASSE")))->name, QStringLiteral("STRASSE 2"));

        const QString id = other.create_group(QStringLiteral("Fresh"));
        QCOMPARE(other.scene().active_group_id(), id);
        QVERIFY(other.scene().modified);
        // A new group gets a transform key at the first frame and an interpolation entry straight
        // away, so lookups by its id succeed before it has any members.
        QCOMPARE(other.scene().group_transform_keys().at(id).count(other.scene().frame_start()), std::size_t(1));
        QCOMPARE(other.scene().group_interpolation().at(id), QStringLiteral("Ease In Out"));
        QVERIFY(other.scene().group_layers(id).empty());
    }

    void assigning_gathers_the_group()
    {
        RasterProject project;
        name_stack(project, {"A", "B", "C"});
        const QString g = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({id_of(project, "A")}, g);
        // The return value counts layers that changed group, so A, a member already, is not
        // included. A still moves: it leaves its place under B to sit below C, turning A, B, C
        // into B, A, C.
        QCOMPARE(project.assign_layers_to_group({id_of(project, "C")}, g), 1);
        QCOMPARE(stack_names(project), (QStringList{"B", "A", "C"}));
        QVERIFY(groups_contiguous(project));
        QCOMPARE(project.scene().active_layer_id(), id_of(project, "C"));
        QCOMPARE(project.scene().active_group_id(), g);

        // A group moves as one block past its neighbour, with its members in the same order: B,
        // [A, C] becomes [A, C], B.
        QVERIFY(project.move_group(g, -1));
        QCOMPARE(stack_names(project), (QStringList{"A", "C", "B"}));
        QVERIFY(!project.move_group(g, -1)); // already at the bottom
        QVERIFY(project.move_group(g, 1));
        QVERIFY(!project.move_group(g, 1)); // top block
        QCOMPARE(stack_names(project), (QStringList{"B", "A", "C"}));
        // A group without members has no place in the stack, so there is nothing to move and the
        // call returns false, as it does for an unknown id.
        QVERIFY(!project.move_group(project.create_group(), 1)); // no members
        QVERIFY(!project.move_group(QStringLiteral("nope"), 1));
        QCOMPARE(stack_names(project), (QStringList{"B", "A", "C"}));
    }

    void assigning_counts_each_layer_once()
    {
        RasterProject project;
        name_stack(project, {"A", "B"});
        const QString g = project.create_group();
        const QString a = id_of(project, "A");
        const int start = project.scene().layer(a)->revision;
        // Creating the group has already marked the project modified; the flag is cleared so that
        // the check below sees the effect of the assignment alone.
        project.set_modified(false);
        // Repeats of a and the unknown id are skipped, so four entries count as one change and
        // raise the revision by one, not three.
        QCOMPARE(project.assign_layers_to_group({a, a, QStringLiteral("ghost"), a}, g), 1);
        QCOMPARE(project.scene().layer(a)->revision, start + 1);
        QVERIFY(project.scene().modified);
        // A layer already in the group counts as no change, and an unknown group changes nothing.
        QCOMPARE(project.assign_layers_to_group({a}, g), 0);
        QCOMPARE(project.assign_layers_to_group({a}, QStringLiteral("no group")), 0);
    }

    void removal_leaves_the_group_split()
    {
        RasterProject project;
        name_stack(project, {"A", "B", "C", "D"});
        const QString g = project.create_group();
        project.assign_layers_to_group({id_of(project, "A"), id_of(project, "B"), id_of(project, "C")}, g);
        // B loses its membership but keeps its place, so it now lies between the members A and C.
        QCOMPARE(project.remove_layers_from_group({id_of(project, "B")}), 1);
        QCOMPARE(stack_names(project), (QStringList{"A", "B", "C", "D"}));
        QVERIFY(!groups_contiguous(project));
        QCOMPARE(project.scene().active_group_id(), g); // the active layer C is still in G
        // The next gathering operation mends it.
        project.assign_layers_to_group({id_of(project, "D")}, g);
        QVERIFY(groups_contiguous(project));
        // A joins C and D at the top and B drops below them, turning A, B, C, D into B, A, C, D.
        QCOMPARE(stack_names(project), (QStringList{"B", "A", "C", "D"}));
        // B left the group earlier, so only D counts. D was the layer assigned last, and once it
        // leaves there is no active group, although A and C are still members.
        QCOMPARE(project.remove_layers_from_group({id_of(project, "D"), id_of(project, "B")}), 1);
        QCOMPARE(project.scene().active_group_id(), QString());
    }

    void group_operations_keep_blocks_data()
    {
        QTest::addColumn<int>("seed");
        // The seed is part of the row name, so a failure report says which sequence to run again.
        for (int seed = 1; seed <= 6; ++seed)
            QTest::addRow("sequence %d", seed) << seed;
    }
    void group_operations_keep_blocks()
    {
        // Random sequences of the gathering operations never split a group.
        QFETCH(int, seed);
        // The standard fixes the output of mt19937, so a seed gives the same steps on every
        // platform. Plain modulo keeps that true, whereas the library distributions may differ
        // between implementations.
        std::mt19937 gen(static_cast<unsigned>(seed));
        RasterProject project;
        name_stack(project, {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7"});
        std::vector<QString> groups{project.create_group(), project.create_group(), project.create_group()};
        for (int step = 0; step < 60; ++step) {
            // This has to be a copy: deleting a group below erases its entry from the vector, and
            // a reference would then dangle.
            const QString g = groups[gen() % groups.size()];
            QStringList ids;
            // Picks one to three ids, possibly the same one twice, so repeated ids are exercised
            // as well.
            for (int n = static_cast<int>(gen() % 3) + 1; n > 0; --n)
                ids << project.scene().layers()[gen() % project.scene().layers().size()].id;
            switch (gen() % 4) {
            case 0: project.assign_layers_to_group(ids, g); break;
            // The cast comes before the subtraction because gen() is unsigned and 0 - 1 would
            // wrap. The steps are -1, 0 and 1, so moving by nothing is covered too.
            case 1: project.move_group(g, static_cast<int>(gen() % 3) - 1); break;
            // The deleted group is replaced at once, which keeps three groups in the list and the
            // modulo above from dividing by zero.
            case 2: project.delete_group(g, true); groups.erase(std::find(groups.begin(), groups.end(), g));
                    groups.push_back(project.create_group()); break;
            default: {
                // Any order given: the members of each group are gathered again.
                QStringList order;
                for (const Layer& layer : project.scene().layers())
                    order << layer.id;
                // A Fisher-Yates shuffle: position i swaps with one from 0 to i. It stops at 1
                // because the first entry has nothing left to swap with.
                for (qsizetype i = order.size() - 1; i > 0; --i)
                    order.swapItemsAt(i, static_cast<qsizetype>(gen() % static_cast<unsigned>(i + 1)));
                QVERIFY(project.reorder_layers(order));
                break;
            }
            }
            // Checked after each step, so a failure stops at the first operation that split a
            // group and prints the stack it left.
            QVERIFY2(groups_contiguous(project), qPrintable(stack_names(project).join(',')));
            // None of the four operations may add or lose a layer; deleting a group here keeps its
            // members.
            QCOMPARE(project.scene().layers().size(), std::size_t(8));
        }
    }

    void deleting_groups()
    {
        RasterProject project;
        name_stack(project, {"A", "B"});
        const QString g = project.create_group();
        project.assign_layers_to_group({id_of(project, "A")}, g);
        // Gives the group a loop, stored under "group:" plus its id, so the deletion has an entry
        // of this kind to clear as well.
        project.set_animation_loop(QStringLiteral("group"), g, 0, 10);
        // Without a second argument the members are kept and only lose their group id.
        QVERIFY(project.delete_group(g));
        QVERIFY(!project.scene().group(g));
        QCOMPARE(project.scene().layers().size(), std::size_t(2));
        QCOMPARE(project.scene().layer(id_of(project, "A"))->group_id, QString());
        QVERIFY(!project.scene().group_transform_keys().count(g));
        QVERIFY(!project.scene().group_interpolation().count(g));
        QVERIFY(!project.scene().animation_loops().count(QStringLiteral("group:") + g));
        QCOMPARE(project.scene().active_group_id(), QString());
        QVERIFY(!project.delete_group(g));

        // Deleting the members of a group that holds every layer leaves one fresh layer.
        const QString all = project.create_group();
        project.assign_layers_to_group({id_of(project, "A"), id_of(project, "B")}, all);
        QVERIFY(project.delete_group(all, false));
        QCOMPARE(stack_names(project), QStringList{"Drawing 1"});
        QCOMPARE(project.scene().active_layer_id(), project.scene().layers().front().id);
        // One entry in each map shows that the records of A and B went with them and only the
        // fresh layer has any.
        QCOMPARE(project.scene().keys().size(), std::size_t(1));
        QCOMPARE(project.scene().layer_transform_keys().size(), std::size_t(1));
    }

    void locks_and_visibility()
    {
        RasterProject project;
        name_stack(project, {"A"});
        const QString id = project.scene().layers().front().id;
        const QString g = project.create_group();
        project.assign_layers_to_group({id}, g);
        // Regrouping rebuilds the stack, so the record is looked up afresh each time.
        const auto layer = [&]() -> const Layer& { return *project.scene().layer(id); };
        // Only the group is locked; the layer's own flag stays off, so the effective lock has to
        // come from the group.
        project.edit_group(g, [&](LayerGroup& r) { r.locked = true; });
        QVERIFY(project.scene().effective_layer_locked(layer()));
        project.edit_group(g, [&](LayerGroup& r) { r.visible = false; });
        QVERIFY(!project.scene().effective_layer_visible(layer()));
        // The layer outlives the group, and with it goes the inherited lock and hiding. Neither
        // was copied into the layer, so its own flags apply again.
        QVERIFY(project.delete_group(g, true));
        QVERIFY(!project.scene().effective_layer_locked(layer()));
        QVERIFY(project.scene().effective_layer_visible(layer()));
        project.edit_layer(id, [&](Layer& l) { l.locked = true; });
        QVERIFY(project.scene().effective_layer_locked(layer()));
    }

    void record_edits_keep_identity()
    {
        RasterProject project;
        name_stack(project, {"A", "B"});
        const QString a = id_of(project, "A");
        const QString g = project.create_group(QStringLiteral("G"));
        const QString other = project.create_group(QStringLiteral("H"));
        project.assign_layers_to_group({a}, g);

        // The callback may write to any field, but the id and group id are put back afterwards
        // while the new name stays. The forged group is a real one, so a membership that slipped
        // through would show up in its layer list.
        QVERIFY(project.edit_layer(a, [&](Layer& l) {
            l.id = QStringLiteral("layer_forged");
            l.group_id = other;
            l.name = QStringLiteral("Renamed");
        }));
        const Layer* edited = project.scene().layer(a);
        QVERIFY(edited != nullptr);
        QCOMPARE(edited->name, QStringLiteral("Renamed"));
        QCOMPARE(edited->group_id, g);
        QVERIFY(project.scene().layer(QStringLiteral("layer_forged")) == nullptr);
        // Keys are stored by layer id, so finding them under the old id shows the link still
        // holds.
        QVERIFY(project.scene().key_set(a) != nullptr);
        QCOMPARE(project.scene().group_layers(g).size(), std::size_t(1));
        QVERIFY(project.scene().group_layers(other).empty());

        // Taking over another group's id would leave two records with one id. The edit keeps the
        // name, restores the id, and leaves H untouched.
        QVERIFY(project.edit_group(g, [&](LayerGroup& r) {
            r.id = other;
            r.name = QStringLiteral("Kept");
        }));
        QCOMPARE(project.scene().group(g)->name, QStringLiteral("Kept"));
        QCOMPARE(project.scene().group(other)->name, QStringLiteral("H"));
        QCOMPARE(project.scene().group_layers(g).front()->id, a);
    }

    void memory_levels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("low_memory");
        // Values streamed into a row must have exactly the type of their column, hence the
        // qulonglong casts and the ull suffixes.
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<int>("radius");
        QTest::addColumn<qulonglong>("count_cap");
        QTest::addColumn<qulonglong>("scene_count");
        // The count caps fit the budget divided by one 1920 by 1080 image at four bytes a pixel,
        // 8,294,400 bytes, rounded down, plus two. So 512 MiB gives 64 + 2 = 66, 192 MiB gives 26,
        // 128 MiB gives 18 and 64 MiB gives 10.
        QTest::newRow("normal") << "normal" << false << qulonglong(512 * MiB) << 1 << 66ull << 16ull;
        QTest::newRow("low memory") << "normal" << true << qulonglong(192 * MiB) << 0 << 26ull << 4ull;
        QTest::newRow("constrained") << "constrained" << false << qulonglong(128 * MiB) << 1 << 18ull << 4ull;
        // Under the constrained level, low memory mode only takes the radius to 0; the budget is
        // already below the 192 MiB that the mode gives at the normal level.
        QTest::newRow("constrained, low memory") << "constrained" << true << qulonglong(128 * MiB) << 0 << 18ull
                                                 << 4ull;
        // Upper case shows that level names are matched without regard to case.
        QTest::newRow("critical") << "CRITICAL" << true << qulonglong(64 * MiB) << 0 << 10ull << 2ull;
        QTest::newRow("unknown is normal") << "high" << false << qulonglong(512 * MiB) << 1 << 66ull << 16ull;
    }
    void memory_levels()
    {
        QFETCH(QString, level);
        QFETCH(bool, low_memory);
        QFETCH(qulonglong, budget);
        QFETCH(int, radius);
        QFETCH(qulonglong, count_cap);
        QFETCH(qulonglong, scene_count);
        // The size has to stay in step with the count caps in the table, which fit images of these
        // dimensions.
        RasterProject project(1920, 1080);
        project.set_low_memory_mode(low_memory);
        project.set_memory_pressure(level);
        QCOMPARE(project.scene().decoded_cache_budget(), budget);
        QCOMPARE(project.scene().cache_radius(), radius);
        QCOMPARE(project.scene().decoded_cache_count_cap(), count_cap);
        // The checks above read the limits the scene reports, those below the limits set on the
        // caches. Setting a level the project already has does nothing, as in the normal rows, so
        // the cleanup runs before the caches are read.
        project.cleanup_memory();
        QCOMPARE(project.decoded().max_count(), count_cap);
        QCOMPARE(project.decoded().max_bytes(), budget);
        QCOMPARE(project.renderer().scene_cache().max_count(), scene_count);
    }

    void pressure_changes_clear_caches()
    {
        RasterProject project(640, 480);
        const QString id = project.scene().layers().front().id;
        // Each of the three caches gets an entry first, since finding them empty later would
        // otherwise prove nothing. The last argument matches the image's size in bytes: 8 by 8
        // pixels at 4 bytes is 256.
        test::renderer_caches(project).scene_cache().insert(QStringLiteral("s"), QImage(8, 8, QImage::Format_ARGB32_Premultiplied), 256);
        test::renderer_caches(project).filter_cache().insert({id, QStringLiteral("f")}, QImage(8, 8, QImage::Format_ARGB32_Premultiplied), 256);
        test::renderer_caches(project).text_cache().insert({id, QStringLiteral("t")}, QImage(8, 8, QImage::Format_ARGB32_Premultiplied), 256);
        QVERIFY(project.set_memory_pressure(QStringLiteral("CRITICAL")));
        QCOMPARE(project.scene().memory_pressure_level(), QStringLiteral("critical"));
        QVERIFY(project.renderer().scene_cache().empty() && project.renderer().filter_cache().empty() && project.renderer().text_cache().empty());
        // The new limits apply as soon as the level changes, without a call to cleanup_memory().
        QCOMPARE(project.renderer().scene_cache().max_count(), std::size_t(2));
        QCOMPARE(project.renderer().filter_cache().max_bytes(), 24 * MiB);

        // Filled again so that a repeated level that wrongly cleared the caches would be noticed.
        test::renderer_caches(project).scene_cache().insert(QStringLiteral("s"), QImage(8, 8, QImage::Format_ARGB32_Premultiplied), 256);
        QVERIFY(!project.set_memory_pressure(QStringLiteral("critical")));
        QCOMPARE(project.renderer().scene_cache().size(), std::size_t(1)); // a repeated level does nothing
        // A null level falls back to normal. That is a change from critical, so the call returns
        // true and the scene cache limit rises from 2 to 16.
        QVERIFY(project.set_memory_pressure(QString()));
        QCOMPARE(project.scene().memory_pressure_level(), QStringLiteral("normal"));
        QCOMPARE(project.renderer().scene_cache().max_count(), std::size_t(16));
    }

    void touching_a_layer_drops_its_cache_entries()
    {
        RasterProject project;
        name_stack(project, {"A", "B"});
        const QString a = id_of(project, "A");
        const QString b = id_of(project, "B");
        // The pixels are left unset, as only keys and entry counts are looked at.
        const QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
        test::renderer_caches(project).filter_cache().insert({a, QStringLiteral("1")}, img, 64);
        test::renderer_caches(project).filter_cache().insert({b, QStringLiteral("1")}, img, 64);
        test::renderer_caches(project).text_cache().insert({a, QStringLiteral("1")}, img, 64);
        const int start = project.scene().layer(a)->revision;
        // Cache keys start with the layer id, so touching A can drop its filter and text entries
        // and leave B's. Of the two filter entries one remains.
        project.touch_layer(a);
        QCOMPARE(project.scene().layer(a)->revision, start + 1);
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(1));
        QVERIFY(project.renderer().filter_cache().contains({b, QStringLiteral("1")}));
        QVERIFY(project.renderer().text_cache().empty());
    }
};

// The generated moc code is included after the class because Q_OBJECT is used in a .cpp file;
// without it the slots would have no meta-object and the program would not link.
MORVANE_TEST_MAIN(ProjectModelTest)
#include "test_project_model.moc"
