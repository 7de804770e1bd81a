/*
 * Exercises the layer-stack operations of a raster project with Qt Test: adding, duplicating,
 * rasterizing text, deleting, moving and reordering. A case builds its own RasterProject, arranges
 * named layers through the shared helpers, runs the operation and then checks the scene together
 * with the per-frame stores (encoded, dirty, nonempty) and the renderer caches. Stacks are written
 * bottom to top, as the scene holds them, except for the orders given to reorder_layers, which run
 * top first. Several refusal cases clear the modified flag just before the call, so a flag that is
 * still clear afterwards shows that the refused call did not set it.
 */
#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include "core/common/image.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"
#include "fake_archive.h"
#include "project_helpers.h"
#include "support/test_environment.h"

using namespace morvane;
using test::groups_contiguous;
using test::id_of;
using test::name_stack;
using test::stack_names;

namespace {

// Goes through the project's paint protocol: fetch the editable image, draw, then mark the frame
// dirty. The 8 by 8 square at the origin covers pixel (2, 2), which the duplication test samples
// to tell two drawings apart.
void paint(RasterProject& project, const QString& layer_id, int frame, const QColor& colour)
{
    ImageHandle image = project.edit_image(frame, layer_id);
    QPainter painter(image.get());
    painter.fillRect(0, 0, 8, 8, colour);
    // Ends the painter explicitly because it would otherwise stay active on the image until the
    // function returns, which is after mark_dirty has run.
    painter.end();
    project.mark_dirty(frame, layer_id);
}

// Encodes a fully red square as PNG. The default size of 64 matches the 64 by 64 projects that
// most cases create.
QByteArray red_png(int size = 64)
{
    QImage image = empty_image(size, size);
    image.fill(Qt::red);
    return png_bytes(image);
}

// Fills the scene, filter and text caches with one entry each.
void fill_caches(RasterProject& project)
{
    // The keys need not name real layers: the tests only ask whether a cache has become empty, so
    // one entry in each is enough.
    test::renderer_caches(project).scene_cache().insert(QStringLiteral("s"), empty_image(4, 4), 64);
    test::renderer_caches(project).filter_cache().insert(LayerCacheKey{QStringLiteral("l"), QStringLiteral("f")}, empty_image(4, 4), 64);
    test::renderer_caches(project).text_cache().insert(LayerCacheKey{QStringLiteral("l"), QStringLiteral("t")}, empty_image(4, 4), 64);
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for the slot of the same name without that ending. Column names and types in a _data slot must
// agree with the QFETCH lines of its partner, or the fetch fails at run time.
class LayerOpsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void adding_layers()
    {
        RasterProject project(64, 64);
        // The gap between the two numbers tells naming rules apart: the first free number gives
        // Drawing 2, while counting the layers would give 3 and going past the highest number
        // would give 4.
        name_stack(project, {QStringLiteral("Drawing 1"), QStringLiteral("drawing 3")});
        // The range is widened before the current frame is set, so that frame 12 lies inside it.
        project.set_frame_range(project.scene().frame_start(), 40);
        project.set_current_frame(12);
        fill_caches(project);
        QVERIFY(project.add_layer());
        const Layer& raster = project.scene().layers().back();
        QCOMPARE(raster.name, QStringLiteral("Drawing 2"));
        QVERIFY(raster.is_raster());
        // A raster layer gets its single drawing key at the current frame, here 12. The text layer
        // added further down is keyed at frame 0 although the current frame has not changed.
        QCOMPARE(project.scene().keys().at(raster.id).sorted(), std::vector<int>{12});
        QCOMPARE(project.scene().layer_transform_keys().at(raster.id).size(), std::size_t(1));
        // The first transform key sits at frame 0, not at the current frame, and changes nothing
        // about the layer's placement.
        QVERIFY(identity_layer_transform(project.scene().layer_transform_keys().at(raster.id).at(0)));
        QCOMPARE(project.scene().layer_interpolation().at(raster.id), QStringLiteral("Ease In Out"));
        QCOMPARE(project.scene().active_layer_id(), raster.id);
        QVERIFY(project.scene().active_group_id().isEmpty());
        // A composite cached before the layer existed no longer shows the whole stack, so adding
        // has to drop it.
        QVERIFY(project.renderer().scene_cache().empty());
        QVERIFY(project.scene().modified);

        // The kind is given in upper case here and in lower case further down, so its letter case
        // must not matter.
        QVERIFY(project.add_layer(QStringLiteral("TEXT"), QPointF(30, 40)));
        const Layer& text = project.scene().layers().back();
        QCOMPARE(text.name, QStringLiteral("Text 1"));
        QVERIFY(text.is_text());
        QCOMPARE(project.scene().keys().at(text.id).sorted(), std::vector<int>{0});
        QCOMPARE(text.text_data.x, 30.0);
        QCOMPARE(text.text_data.y, 40.0);
        QCOMPARE(text.text_data.color, QStringLiteral("#202020"));
        QVERIFY(project.add_text_layer());
        QCOMPARE(project.scene().layers().back().name, QStringLiteral("Text 2"));
        // With no position given, the layer keeps the default coordinates of TextData.
        QCOMPARE(project.scene().layers().back().text_data.x, TextData{}.x);

        // An unknown group id does not make the call fail: the layer is still added, only without
        // a group.
        QVERIFY(project.add_layer(QStringLiteral("raster"), std::nullopt, QStringLiteral("no such group")));
        QVERIFY(project.scene().layers().back().group_id.isEmpty());
    }

    // The stack starts as A, B, C with A in the group. The new member goes above A, and the whole
    // block then rises above B and C, which gives B, C, A, Drawing 1. Moving the block as one
    // keeps the members of the group adjacent.
    void adding_to_a_group_moves_its_block_on_top()
    {
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        const QString gid = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({id_of(project, QStringLiteral("A"))}, gid);
        QVERIFY(project.add_layer(QStringLiteral("raster"), std::nullopt, gid));
        QCOMPARE(stack_names(project),
                 (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("Drawing 1")}));
        QCOMPARE(project.scene().layers().back().group_id, gid);
        QCOMPARE(project.scene().active_group_id(), gid);
        QVERIFY(groups_contiguous(project));
    }

    void adding_stops_at_the_layer_bound()
    {
        RasterProject project(64, 64);
        // QVERIFY returns from the test function when it fails, so the loop cannot run forever if
        // a layer is refused before the bound is reached.
        while (project.scene().layers().size() < static_cast<std::size_t>(MAX_LAYER_COUNT))
            QVERIFY(project.add_layer());
        const QString active = project.scene().active_layer_id();
        // Cleared because the successful additions above set the flag; from here on, only a
        // refused call could set it again.
        project.set_modified(false);
        QVERIFY(!project.add_layer());
        QVERIFY(!project.add_text_layer());
        QCOMPARE(project.scene().layers().size(), std::size_t(MAX_LAYER_COUNT));
        QCOMPARE(project.scene().active_layer_id(), active);
        QVERIFY(!project.scene().modified);
        QVERIFY(project.duplicate_layers({active}).isEmpty());
    }

    // Rows for the naming of copies. The sources must repeat the beginning of the stack in the
    // same order, because the test uses only their number and takes layers by position.
    void copy_names_data()
    {
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("copies");
        QTest::newRow("first copy") << QStringList{"Ink"} << QStringList{"Ink"} << QStringList{"Ink Copy"};
        // The existing name differs from the wanted one only in letter case and still counts as
        // taken, so the second wording is used.
        QTest::newRow("copy taken") << QStringList{"Ink", "ink copy"} << QStringList{"Ink"}
                                    << QStringList{"Ink Duplicate"};
        // The candidates are tried in the order Copy, Duplicate, Copy 2, so the numbered form is
        // reached only once both plain forms are in use.
        QTest::newRow("both taken") << QStringList{"Ink", "Ink Copy", "Ink Duplicate"} << QStringList{"Ink"}
                                    << QStringList{"Ink Copy 2"};
        // A name that is blank after trimming falls back to the word Layer before the suffix is
        // added.
        QTest::newRow("blank name") << QStringList{"   "} << QStringList{"   "} << QStringList{"Layer Copy"};
        QTest::newRow("trimmed") << QStringList{" Ink "} << QStringList{" Ink "} << QStringList{"Ink Copy"};
        // The second source trims to the first's name: its copy takes the untrimmed form.
        QTest::newRow("collision within one call") << QStringList{"Ink", " Ink "} << QStringList{"Ink", " Ink "}
                                                   << QStringList{"Ink Copy", " Ink  Copy"};
        // Both copies are made in one call, and the second one moves on to the numbered form
        // rather than to Duplicate, unlike the row where the copy's name was already in the stack.
        QTest::newRow("same names twice") << QStringList{"Ink", "Ink"} << QStringList{"Ink", "Ink"}
                                          << QStringList{"Ink Copy", "Ink Copy 2"};
    }
    void copy_names()
    {
        QFETCH(QStringList, stack);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, copies);
        RasterProject project(64, 64);
        name_stack(project, stack);
        QStringList ids;
        // Layers are picked by index because a lookup by name could not tell apart two layers that
        // are both called Ink.
        for (qsizetype i = 0; i < sources.size(); ++i)
            ids << project.scene().layers()[static_cast<std::size_t>(i)].id;
        // The returned ids follow the order of the sources, which lets the names be compared as a
        // list.
        const QStringList created = project.duplicate_layers(ids);
        QStringList names;
        for (const QString& id : created)
            names << project.scene().layer(id)->name;
        QCOMPARE(names, copies);
    }

    // Gives one layer a non-default value for as many properties as possible, duplicates it, and
    // checks first that the copy has them all and then that changing the copy leaves the source
    // alone.
    void duplicates_carry_everything_and_share_nothing()
    {
        RasterProject project(64, 64);
        project.set_frame_range(project.scene().frame_start(), 20);
        name_stack(project, {QStringLiteral("Ink"), QStringLiteral("Top")});
        const QString id = id_of(project, QStringLiteral("Ink"));
        const QString gid = project.create_group();
        project.assign_layers_to_group({id}, gid);
        const Layer& source = *project.scene().layer(id);
        project.edit_layer(source.id, [&](Layer& l) { l.opacity = 0.4; });
        project.edit_layer(source.id, [&](Layer& l) { l.blend_mode = QStringLiteral("Screen"); });
        project.edit_layer(source.id, [&](Layer& l) { l.filter_name = QStringLiteral("Glow"); });
        project.edit_layer(source.id, [&](Layer& l) { l.color_adjustments.gamma = 2.0; });
        project.edit_layer(source.id, [&](Layer& l) { l.locked = false; });
        const QByteArray stored = red_png();
        // Frame 0 exists as encoded bytes, while frame 8 exists only as a decoded image. The copy
        // has to handle both states, since copying just the encoded store would lose frame 8.
        project.set_frame_encoded(0, id, stored);
        paint(project, id, 8, Qt::blue); // decoded and dirty, never encoded
        project.set_layer_transform_key(id, 4, LayerTransformState{5, 0, 1, 1, 0, 1});
        project.set_animation_interpolation(QStringLiteral("layer"), QStringLiteral("Linear"), id);
        QVERIFY(project.set_animation_loop(QStringLiteral("layer"), id, 0, 8));
        fill_caches(project);
        project.set_modified(false);

        // The id is given twice and mixed with an unknown one. Repeats and unknown ids are
        // skipped, so exactly one copy results.
        const QStringList created = project.duplicate_layers({id, id, QStringLiteral("ghost")});
        QCOMPARE(created.size(), 1);
        const QString copy_id = created.front();
        const Layer& copy = *project.scene().layer(copy_id);
        // The copy goes directly above its source, which also keeps it inside the group's block.
        QCOMPARE(project.scene().layer_index(copy_id), project.scene().layer_index(id) + 1);
        QCOMPARE(copy.name, QStringLiteral("Ink Copy"));
        QCOMPARE(copy.group_id, gid);
        QCOMPARE(copy.opacity, 0.4);
        QCOMPARE(copy.blend_mode, QStringLiteral("Screen"));
        QCOMPARE(copy.filter_name, QStringLiteral("Glow"));
        QCOMPARE(copy.color_adjustments.gamma, 2.0);
        // A copy is a new layer with its own id, so its revision starts at 0 whatever edits the
        // source has been through.
        QCOMPARE(copy.revision, 0);
        QCOMPARE(project.scene().active_layer_id(), copy_id);
        QCOMPARE(project.scene().active_group_id(), gid);
        QVERIFY(groups_contiguous(project));
        QVERIFY(project.scene().modified);
        QVERIFY(project.renderer().scene_cache().empty() && project.renderer().filter_cache().empty() && project.renderer().text_cache().empty());

        QCOMPARE(project.scene().keys().at(copy_id).sorted(), (std::vector<int>{0, 8}));
        QCOMPARE(project.encoded().get(FrameKey{0, copy_id}), stored);
        QVERIFY(project.nonempty().count(FrameKey{0, copy_id}));
        QVERIFY(project.nonempty().count(FrameKey{8, copy_id}));
        // Frame 8 has no stored bytes to fall back on, so the copy must carry the dirty mark for
        // commit_all to encode it. Frame 0 was copied together with its bytes and needs no mark.
        QVERIFY(project.dirty().count(FrameKey{8, copy_id}));
        QVERIFY(!project.dirty().count(FrameKey{0, copy_id}));
        QCOMPARE(project.decode(8, copy_id), project.decode(8, id));
        QCOMPARE(project.scene().layer_transform_keys().at(copy_id), project.scene().layer_transform_keys().at(id));
        QCOMPARE(project.scene().layer_interpolation().at(copy_id), QStringLiteral("Linear"));
        QCOMPARE(project.scene().animation_loop(QStringLiteral("layer"), copy_id)->end, 8);

        // Painting, keying and looping the copy leave the source as it was.
        const QRgb source_pixel = project.decode(8, id).pixel(2, 2);
        // If the two layers shared one image, this green square would also replace the blue one in
        // the source.
        paint(project, copy_id, 8, Qt::green);
        QCOMPARE(project.decode(8, id).pixel(2, 2), source_pixel);
        QVERIFY(project.decode(8, copy_id).pixel(2, 2) != source_pixel);
        // Frame 6 has no key in the source, so finding one there afterwards would mean that the
        // two layers share a key map.
        project.set_layer_transform_key(copy_id, 6, LayerTransformState{});
        QVERIFY(!project.scene().layer_transform_keys().at(id).count(6));
        project.set_animation_loop(QStringLiteral("layer"), copy_id, 0, 12);
        QCOMPARE(project.scene().animation_loop(QStringLiteral("layer"), id)->end, 8);
        // Committing the copy's strokes stores them under the copy only.
        project.commit_all();
        QCOMPARE(project.encoded().get(FrameKey{0, id}), stored);
        // Both layers now have their own stored bytes for frame 8, blue for the source and green
        // for the copy.
        QVERIFY(project.encoded().get(FrameKey{8, copy_id}) != project.encoded().get(FrameKey{8, id}));
    }

    // Duplicates a layer whose drawing is still only an entry in an archive. The copy takes over
    // the reference to that entry, so the pixels are not read until somebody decodes them.
    void duplicating_an_archived_layer_reads_nothing()
    {
        test::FakeArchives archives;
        const QString path = QStringLiteral("/virtual/scene.morvane2d");
        archives.archives[path] = {{QStringLiteral("frames/a.png"), red_png()}};
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        InsertionOrderedMap<FrameKey, QString> entries;
        entries.set(FrameKey{0, id}, QStringLiteral("frames/a.png"));
        // The second argument lists the frames that count as drawn. That lets the project know
        // frame 0 is not empty without opening the archive.
        project.load_drawings(LazyFrameStore(archives.source(path), entries), {FrameKey{0, id}});

        const QStringList created = project.duplicate_layers({id});
        QCOMPARE(created.size(), 1);
        // This has to be checked before the decode below, because decoding is what needs the
        // archive's contents.
        QCOMPARE(archives.opens, 0);
        QVERIFY(project.nonempty().count(FrameKey{0, created.front()}));
        QCOMPARE(project.decode(0, created.front()).pixelColor(5, 5), QColor(Qt::red));
    }

    void duplication_refuses_a_drawing_it_cannot_have()
    {
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("B")});
        const QString b = id_of(project, QStringLiteral("B"));
        project.mark_dirty(0, b); // marked drawn, yet neither decoded nor stored
        project.set_modified(false);
        // Layer A could be copied on its own, but B claims a drawing that cannot be found, and
        // this refuses the whole call. No partial result remains: the stack still has two layers
        // and the flag stays clear.
        QVERIFY(project.duplicate_layers({id_of(project, QStringLiteral("A")), b}).isEmpty());
        QCOMPARE(project.scene().layers().size(), std::size_t(2));
        QVERIFY(!project.scene().modified);
        // A key that holds nothing is copied as an empty key.
        project.load_drawings({}, {});
        const QStringList created = project.duplicate_layers({b});
        QCOMPARE(created.size(), 1);
        QVERIFY(!project.nonempty().count(FrameKey{0, created.front()}));
    }

    // There is room for two more layers and three are requested. Unlike a missing drawing, the
    // bound does not refuse the call: it makes the copies that fit, in the order of the request,
    // and leaves out the rest.
    void duplication_stops_at_the_bound()
    {
        RasterProject project(64, 64);
        while (project.scene().layers().size() < static_cast<std::size_t>(MAX_LAYER_COUNT - 2))
            project.add_layer();
        const QString first = project.scene().layers()[0].id;
        const QString second = project.scene().layers()[1].id;
        const QString third = project.scene().layers()[2].id;
        const QStringList created = project.duplicate_layers({first, second, third});
        QCOMPARE(created.size(), 2);
        QCOMPARE(project.scene().layers().size(), std::size_t(MAX_LAYER_COUNT));
        // The first source is at index 0, so its copy lands at 1. That pushes the second source
        // from 1 to 2, and its copy lands at 3.
        QCOMPARE(project.scene().layer_index(created[0]), 1);
        QCOMPARE(project.scene().layer_index(created[1]), 3);
        QVERIFY(project.duplicate_layers({QStringLiteral("ghost")}).isEmpty());
    }

    // Rows for the name after rasterizing: the first occurrence of Text, matched with its letter
    // case, becomes Rasterized Text. A name without that exact word stays as it is.
    void rasterizing_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("suffix") << "Title Text" << "Title Rasterized Text";
        QTest::newRow("first only, letter case kept") << "Text of Text" << "Rasterized Text of Text";
        QTest::newRow("lower case left") << "text box" << "text box";
        QTest::newRow("none") << "Caption" << "Caption";
    }
    void rasterizing_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        RasterProject project(64, 64);
        project.add_text_layer();
        // The name is set afterwards because add_text_layer chooses one itself.
        project.edit_layer(project.scene().layers().back().id, [&](Layer& r) { r.name = name; });
        // With no id given, the active layer is used, which is the text layer just added.
        QVERIFY(project.rasterize_text_layer());
        QCOMPARE(project.scene().layers().back().name, result);
    }

    // Turns a text layer with several keys into a raster layer and checks that its rendered text
    // becomes one drawing at the current frame, while its id and transform keys survive.
    void rasterizing_makes_one_drawn_key()
    {
        RasterProject project(128, 64);
        project.set_frame_range(project.scene().frame_start(), 30);
        project.set_current_frame(7);
        project.add_text_layer(QPointF(4, 4));
        const Layer& text = project.scene().layers().back();
        const QString id = text.id;
        project.edit_layer(text.id, [&](Layer& l) { l.text_data.text = QStringLiteral("Hello"); });
        project.edit_layer(text.id, [&](Layer& l) { l.text_data.font_size = 24; });
        project.edit_layer(text.id, [&](Layer& l) { l.alpha_locked = true; });
        // Neither key is at the current frame 7, so the test can tell replacing the keys from
        // adding one to them.
        project.set_layer_keys(id, {0, 20});
        project.set_layer_transform_key(id, 5, LayerTransformState{3, 0, 1, 1, 0, 1});
        project.touch_layer(id);
        // The expected pixels are taken while the layer is still text, and copy() makes a deep
        // copy, so the later conversion cannot alter them.
        const QImage rendered = project.render_text_layer(text).copy();
        // Saved as a plain number because the reference points at the live layer, whose revision
        // the conversion raises.
        const int revision = text.revision;
        // Inserted after the rendering and the edits above, so an empty cache at the end can only
        // come from the conversion.
        test::renderer_caches(project).scene_cache().insert(QStringLiteral("s"), empty_image(4, 4), 64);

        QVERIFY(project.rasterize_text_layer(id));
        const Layer& raster = *project.scene().layer(id);
        QVERIFY(raster.is_raster());
        QVERIFY(!raster.alpha_locked);
        QVERIFY(raster.revision > revision);
        QCOMPARE(project.scene().keys().at(id).sorted(), std::vector<int>{7});
        QCOMPARE(project.decode(7, id), rendered);
        QVERIFY(project.dirty().count(FrameKey{7, id}));
        QVERIFY(project.nonempty().count(FrameKey{7, id}));
        // The conversion leaves the pixels decoded and dirty. They get encoded bytes only when the
        // project is committed.
        QVERIFY(!project.encoded().contains(FrameKey{7, id}));
        // The key set at frame 5 and the one the layer already had both remain, so its motion is
        // not lost along with the text.
        QCOMPARE(project.scene().layer_transform_keys().at(id).size(), std::size_t(2));
        QVERIFY(project.renderer().scene_cache().empty());
        // Now an ordinary drawing: the paint protocol accepts it.
        paint(project, id, 7, Qt::black);
        // The layer is no longer text, so a second conversion is refused.
        QVERIFY(!project.rasterize_text_layer(id));
    }

    // Goes through the reasons to refuse: a layer that is not text, an unknown id, a locked layer
    // and a locked group.
    void rasterizing_refusals()
    {
        RasterProject project(64, 64);
        QVERIFY(!project.rasterize_text_layer()); // the active layer is a raster layer
        QVERIFY(!project.rasterize_text_layer(QStringLiteral("ghost")));
        project.add_text_layer();
        const QString id = project.scene().active_layer_id();
        project.edit_layer(project.scene().layers().back().id, [&](Layer& r) { r.locked = true; });
        QVERIFY(!project.rasterize_text_layer(id));
        // The layer's own lock is released so that the refusal below can come only from the
        // group's lock.
        project.edit_layer(project.scene().layers().back().id, [&](Layer& r) { r.locked = false; });
        const QString gid = project.create_group();
        project.assign_layers_to_group({id}, gid);
        project.edit_group(gid, [&](LayerGroup& r) { r.locked = true; });
        project.set_modified(false);
        QVERIFY(!project.rasterize_text_layer(id));
        QVERIFY(project.scene().layer(id)->is_text());
        QVERIFY(!project.scene().modified);
    }

    // A project never ends up with an empty stack here: deleting all layers puts one new raster
    // layer in their place, keyed at the current frame.
    void deleting_everything_leaves_a_fresh_layer()
    {
        RasterProject project(64, 64);
        project.set_frame_range(project.scene().frame_start(), 20);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("B")});
        project.set_current_frame(9);
        QStringList all;
        for (const Layer& layer : project.scene().layers())
            all << layer.id;
        // The unknown id and the repeated one are left out of the result, which lists each deleted
        // layer once in the order requested.
        QCOMPARE(project.delete_layers(all + QStringList{QStringLiteral("ghost"), all.front()}), all);
        QCOMPARE(stack_names(project), QStringList{QStringLiteral("Drawing 1")});
        QCOMPARE(project.scene().keys().at(project.scene().layers().front().id).sorted(), std::vector<int>{9});
        QCOMPARE(project.scene().active_layer_id(), project.scene().layers().front().id);
        // The replacement gets a new id, so data still held under a deleted id could not attach
        // itself to it.
        QVERIFY(!all.contains(project.scene().active_layer_id()));
        QVERIFY(project.delete_layers({QStringLiteral("ghost")}).isEmpty());
    }

    void deleting_moves_the_active_layer_data()
    {
        // The new active layer is the one that takes over the old position, limited to the top of
        // the remaining stack. Deleting C at index 2 leaves A, B, D, and D is now at 2. Deleting D
        // at index 3 leaves nothing there, so the choice falls back to C.
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("expected");
        // Stack bottom to top: A B C D.
        QTest::newRow("active at index 2") << QStringList{"C"} << "C" << "D";
        QTest::newRow("top layer") << QStringList{"D"} << "D" << "C";
        QTest::newRow("active not deleted: anchor is the last") << QStringList{"A", "B"} << "D" << "D";
        // B was at index 1, and of the remaining A and C, index 1 is C.
        QTest::newRow("active among several") << QStringList{"B", "D"} << "B" << "C";
    }
    void deleting_moves_the_active_layer()
    {
        QFETCH(QStringList, deleted);
        QFETCH(QString, active);
        QFETCH(QString, expected);
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        QStringList ids;
        for (const QString& name : deleted)
            ids << id_of(project, name);
        const QString deleted_id = ids.front();
        // Painting and committing gives the layer a stored drawing, so the checks at the end have
        // something that deletion must remove.
        paint(project, deleted_id, 0, Qt::red);
        project.commit_all();
        project.set_active_layer(id_of(project, active));
        QCOMPARE(project.delete_layers(ids), ids);
        QCOMPARE(project.scene().layer(project.scene().active_layer_id())->name, expected);
        QVERIFY(!project.scene().keys().count(deleted_id));
        QVERIFY(!project.encoded().contains(FrameKey{0, deleted_id}));
        QVERIFY(!project.nonempty().count(FrameKey{0, deleted_id}));
        QVERIFY(!project.scene().layer_transform_keys().count(deleted_id));
    }

    // Rows for moving the active layer one step. An ungrouped layer treats a whole group as one
    // step, while a member moves only within its group and is refused at the group's edge, even if
    // other layers lie beyond it.
    void moving_layers_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("stack");
        // Bottom to top: U1, G = (g1 g2 g3), U2, U3.
        QTest::newRow("ungrouped below the group jumps it") << "U1" << 1 << true
                                                            << QStringList{"g1", "g2", "g3", "U1", "U2", "U3"};
        QTest::newRow("bottom edge") << "U1" << -1 << false << QStringList{"U1", "g1", "g2", "g3", "U2", "U3"};
        QTest::newRow("top edge") << "U3" << 1 << false << QStringList{"U1", "g1", "g2", "g3", "U2", "U3"};
        // A direction of 0 counts as down: only values above zero move a layer up.
        QTest::newRow("ungrouped down past the group") << "U2" << 0 << true
                                                       << QStringList{"U1", "U2", "g1", "g2", "g3"} + QStringList{"U3"};
        QTest::newRow("ungrouped past one layer") << "U2" << 1 << true
                                                  << QStringList{"U1", "g1", "g2", "g3", "U3", "U2"};
        QTest::newRow("top member stays in the group") << "g3" << 1 << false
                                                       << QStringList{"U1", "g1", "g2", "g3", "U2", "U3"};
        QTest::newRow("bottom member stays in the group") << "g1" << -1 << false
                                                          << QStringList{"U1", "g1", "g2", "g3", "U2", "U3"};
        QTest::newRow("member swaps up") << "g1" << 1 << true << QStringList{"U1", "g2", "g1", "g3", "U2", "U3"};
        // Only the sign matters, not the size: -5 moves g3 down by a single place.
        QTest::newRow("member swaps down") << "g3" << -5 << true << QStringList{"U1", "g1", "g3", "g2", "U2", "U3"};
    }
    void moving_layers()
    {
        QFETCH(QString, active);
        QFETCH(int, direction);
        QFETCH(bool, moved);
        QFETCH(QStringList, stack);
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("U1"), QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3"),
                             QStringLiteral("U2"), QStringLiteral("U3")});
        const QString gid = project.create_group();
        project.assign_layers_to_group(
            {id_of(project, QStringLiteral("g1")), id_of(project, QStringLiteral("g2")), id_of(project, QStringLiteral("g3"))},
            gid);
        project.set_active_layer(id_of(project, active));
        test::renderer_caches(project).scene_cache().insert(QStringLiteral("s"), empty_image(4, 4), 64);
        project.set_modified(false);
        QCOMPARE(project.move_layer(direction), moved);
        QCOMPARE(stack_names(project), stack);
        // A move that is refused must neither mark the project as modified nor throw away the
        // cached composite, so both checks follow the expected result.
        QCOMPARE(project.scene().modified, moved);
        QCOMPARE(project.renderer().scene_cache().empty(), moved);
        QVERIFY(groups_contiguous(project));
    }

    void moving_without_an_active_layer()
    {
        RasterProject project(64, 64);
        project.set_active_layer(QStringLiteral("ghost"));
        QVERIFY(!project.move_layer(1));
    }

    // A new order is accepted only if it names each layer of the stack exactly once. Two rows have
    // the right length of three and still fail, so comparing the number of ids is not enough.
    void reordering_refusals_data()
    {
        QTest::addColumn<QStringList>("order"); // names, top first; "?" is no layer
        QTest::newRow("one missing") << QStringList{"C", "B"};
        QTest::newRow("one repeated") << QStringList{"C", "B", "B"};
        QTest::newRow("unknown id") << QStringList{"C", "B", "?"};
        QTest::newRow("too many") << QStringList{"C", "B", "A", "A"};
    }
    void reordering_refusals()
    {
        QFETCH(QStringList, order);
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QStringList ids;
        // The question mark stands for an id that belongs to no layer, so it is not looked up by
        // name.
        for (const QString& name : order)
            ids << (name == u"?" ? QStringLiteral("ghost") : id_of(project, name));
        project.set_modified(false);
        QVERIFY(!project.reorder_layers(ids));
        QCOMPARE(stack_names(project), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QVERIFY(!project.scene().modified);
    }

    void reordering_gathers_split_groups()
    {
        RasterProject project(64, 64);
        name_stack(project, {QStringLiteral("A"), QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("B")});
        const QString gid = project.create_group();
        project.assign_layers_to_group({id_of(project, QStringLiteral("g1")), id_of(project, QStringLiteral("g2"))}, gid);
        const auto ids = [&](const QStringList& names) {
            QStringList result;
            for (const QString& name : names)
                result << id_of(project, name);
            return result;
        };
        project.set_modified(false);
        // Top first: g2, A, g1, B splits the group; it gathers at g2, its topmost member.
        QVERIFY(project.reorder_layers(ids({QStringLiteral("g2"), QStringLiteral("A"), QStringLiteral("g1"),
                                            QStringLiteral("B")})));
        // Read bottom to top, the request is B, g1, A, g2. Lifting g1 to just below g2 gives B, A,
        // g1, g2, and the two members keep their relative order.
        QCOMPARE(stack_names(project), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("g1"),
                                                    QStringLiteral("g2")}));
        QVERIFY(project.scene().modified);
        QVERIFY(groups_contiguous(project));
    }
};

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included after
// it. It holds the meta-object code through which Qt Test finds the slots.
MORVANE_TEST_MAIN(LayerOpsTest)
#include "test_layer_ops.moc"
