/*
 * Drives the pose and shape library through a whole main window. A test sets up drawings, a
 * selection or a group, then emits a panel signal or runs a command, and reads the outcome from
 * the status bar, the library store, the layer's pixels and keys, and the depth of the undo stack.
 * The dialogs are replaced in init by functions that give prepared answers and record what was
 * asked or warned. The library index outlives a window, so init removes it before each test.
 */
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPainterPath>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "core/export/png_export.h"
#include "core/library/builtin_catalogue.h"
#include "core/library/user_library_store.h"
#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/library_commands.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"
#include "ui/library/pose_shape_library_panel.h"
#include "ui/windows/floating_tool_window.h"
#include "../main_window/window_fixtures.h"

using namespace morvane;
using namespace morvane::testing;

namespace {

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A transparent canvas with one box of `colour`.
QImage box_drawing(QSize canvas, QRect box, QColor colour)
{
    // Needs the fill because a new QImage starts with undefined contents.
    QImage image = filled(canvas.width(), canvas.height(), Qt::transparent);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is returned.
    QPainter(&image).fillRect(box, colour);
    return image;
}

QPainterPath rect_path(QRectF rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Gives the first item with exactly this name, or a null Json when there is none.
Json builtin(const QString& kind, const QString& name)
{
    for (const Json& item : builtin_items(kind))
        if (json_text(item["name"]) == name)
            return item;
    return Json();
}

} // namespace

class LibraryCommandsTest : public QObject {
    Q_OBJECT

private:
    AmpleMemory _memory;
    QTemporaryDir _dir;
    std::unique_ptr<MainWindow> _window;
    QStringList _asked_names;
    // While unset, the name prompt accepts the name it was offered. It therefore cannot stand for
    // a cancelled dialog.
    std::optional<QString> _name_answer;
    QStringList _warnings;
    QStringList _chosen_files;
    QString _chosen_file;

    RasterProject& project() const { return _window->project(); }
    QString layer() const { return project().scene().active_layer_id(); }
    LibraryCommands& commands() const { return *_window->families.find<LibraryCommands>(); }
    PoseShapeLibraryPanel& panel() const { return *_window->pose_shape_panel; }
    UserLibraryStore& store() const { return *panel().store; }
    QString status() const { return _window->_status_bar->currentMessage(); }
    // Gives what the frame displays, so on a held frame it is the drawing of an earlier key;
    // has_key tells whether the frame has a key of its own. The image is null when nothing is
    // displayed.
    QImage shown(int frame) const
    {
        const std::optional<QImage> image = project().display_image(frame, layer());
        return image ? image->convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    bool has_key(int frame) const { return project().scene().keys().at(layer()).contains(frame); }
    std::size_t undo_depth() const
    {
        return _window->families.find<HistoryController>()->undo_stack.size();
    }
    void draw(int frame, const QImage& image) { project().set_frame_encoded(frame, layer(), qimage_to_png(image)); }
    // Null unless the store holds exactly one shape, so a save that stored two does not pass for
    // one.
    Json only_shape() const
    {
        const std::vector<Json> shapes = store().items("shapes");
        return shapes.size() == 1 ? shapes.front() : Json();
    }

private Q_SLOTS:
    void init()
    {
        _window = window_with();
        // A test must not see the items saved by the one before it. The forced refresh then makes
        // the panel drop what it loaded when the window was built.
        QFile::remove(store().index_path());
        panel().refresh(true);
        _asked_names.clear();
        _name_answer.reset();
        _warnings.clear();
        // The prompts belong to this window's commands, so they have to be replaced again for each
        // new window, before a test can open a real dialog and wait for input.
        commands().prompts.item_name = [this](QWidget*, const QString& initial) {
            _asked_names << initial;
            return _name_answer ? _name_answer : std::optional<QString>(initial);
        };
        commands().prompts.warning = [this](QWidget*, const QString& title, const QString& text) {
            // Title and text are joined by a bar, so a single string comparison covers both.
            _warnings << title + '|' + text;
        };
        commands().prompts.open_files = [this](QWidget*, const QString&, const QString&) { return _chosen_files; };
        commands().prompts.open_file = [this](QWidget*, const QString&, const QString&) { return _chosen_file; };
        commands().prompts.save_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            return _chosen_file;
        };
    }
    void cleanup() { _window.reset(); }

    void show_command_opens_the_window()
    {
        QVERIFY(!_window->pose_shape_dock->isVisible());
        QVERIFY(_window->commands.run("show_pose_shape_library"));
        QVERIFY(_window->pose_shape_dock->isVisible());
        QCOMPARE(_window->pose_shape_dock->windowTitle(), QStringLiteral("Pose & Shape Library"));
    }

    void saved_shape_applies_on_a_held_frame_with_undo()
    {
        // Follows a shape from selection to store and back onto another frame. The box is saved
        // from key 0, that key is then repainted green, and the shape is applied on frame 6, which
        // has no key of its own.
        const QSize canvas(1920, 1080);
        draw(0, box_drawing(canvas, QRect(100, 50, 40, 30), Qt::blue));
        _window->canvas->set_selection(rect_path(QRectF(100, 50, 40, 30)));
        panel().save_shape_requested(QStringLiteral("  Box "));
        QCOMPARE(status(), QStringLiteral("Saved reusable shape: Box"));
        // The given name is trimmed and used as it is; the name dialog opens only when the name is
        // empty.
        QVERIFY(_asked_names.isEmpty());
        const Json shape = only_shape();
        const Json& meta = shape["metadata"];
        // The picture is cropped to the selection, 40 pixels wide, and the metadata remembers
        // where on the canvas it was cut and how large the canvas was. Applying needs both to put
        // it back in place.
        QCOMPARE(meta["sourceX"].get<int>(), 100);
        QCOMPARE(meta["sourceY"].get<int>(), 50);
        QCOMPARE(meta["savedWidth"].get<int>(), 40);
        QCOMPARE(meta["sourceWidth"].get<int>(), 1920);
        QCOMPARE(json_text(meta["sourceLayer"]), project().scene().active_layer().name);
        // The unforced refresh after the save saw the new index.
        panel().kind->setCurrentIndex(panel().kind->findData("shapes"));
        QTRY_COMPARE(panel().gallery->count(), 1);

        // Frame 6 holds the green drawing of key 0.
        draw(0, filled(1920, 1080, Qt::green));
        project().set_current_frame(6);
        QVERIFY(!has_key(6));
        // Read after the setup, so that only the steps added by the apply are counted.
        const std::size_t depth = undo_depth();
        panel().apply_shape_requested(shape);
        QCOMPARE(status(), QStringLiteral("Applied shape to selected layer: ") + project().scene().active_layer().name);
        // Applying on a held frame makes a key there that starts from the held drawing. Pixel
        // (120, 60) lies in the box, x 100 to 139 and y 50 to 79, and turns blue, while (10, 10)
        // keeps the green taken over from key 0.
        QVERIFY(has_key(6));
        QCOMPARE(shown(6).pixel(120, 60), qRgb(0, 0, 255));
        QCOMPARE(shown(6).pixel(10, 10), qRgb(0, 255, 0));
        // The new key and the painting form one undo step, so a single undo removes both and the
        // frame shows key 0 again.
        QCOMPARE(undo_depth(), depth + 1);

        QVERIFY(_window->commands.run("undo"));
        QVERIFY(!has_key(6));
        QCOMPARE(shown(6).pixel(120, 60), qRgb(0, 255, 0));
        QVERIFY(_window->commands.run("redo"));
        QVERIFY(has_key(6));
        QCOMPARE(shown(6).pixel(120, 60), qRgb(0, 0, 255));
        QCOMPARE(shown(6).pixel(10, 10), qRgb(0, 255, 0));
    }

    void saving_a_shape_needs_visible_selected_pixels_data()
    {
        QTest::addColumn<QPainterPath>("selection");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no selection") << QPainterPath() << "Select the shape on the active layer before saving";
        // The canvas is 1920 x 1080, so nothing of this selection is on it. Such a save is refused
        // without a message, unlike the other two cases.
        QTest::newRow("outside the canvas") << rect_path(QRectF(3000, 3000, 10, 10)) << "";
        QTest::newRow("only transparent pixels")
            << rect_path(QRectF(500, 500, 50, 50)) << "The selected area has no visible shape";
    }
    void saving_a_shape_needs_visible_selected_pixels()
    {
        QFETCH(QPainterPath, selection);
        QFETCH(QString, expected);
        draw(0, box_drawing(QSize(1920, 1080), QRect(100, 50, 40, 30), Qt::blue));
        _window->canvas->set_selection(selection);
        // Removes any earlier message, so an empty status means that the save itself reported
        // nothing.
        _window->_status_bar->clearMessage();
        panel().save_shape_requested(QString());
        QCOMPARE(status(), expected);
        QVERIFY(store().items("shapes").empty());
        // The pixels are checked before the name is asked for: nobody is asked to name a shape
        // that cannot be saved.
        QVERIFY(_asked_names.isEmpty());
    }

    void elliptical_selection_saves_soft_edges_and_asks_for_a_name()
    {
        draw(0, filled(1920, 1080, Qt::red));
        QPainterPath ellipse;
        // The saved picture takes the ellipse's bounding size, 101 x 61. Its corner lies outside
        // the ellipse and is transparent, and (50, 30) is the centre and opaque.
        ellipse.addEllipse(QRectF(200, 200, 101, 61));
        _window->canvas->set_selection(ellipse);
        panel().save_shape_requested(QString());
        QCOMPARE(_asked_names, QStringList{project().scene().active_layer().name});
        const QImage image = store().shape_image(only_shape());
        QCOMPARE(image.size(), QSize(101, 61));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(50, 30)), 255);
        bool soft = false;
        // Row 30 is the ellipse's widest, where the curve reaches the left edge. An antialiased
        // mask leaves at least one partly transparent pixel among the first 20; a hard mask would
        // give only 0 and 255.
        for (int x = 0; x < 20 && !soft; ++x) {
            const int alpha = qAlpha(image.pixel(x, 30));
            soft = alpha > 0 && alpha < 255;
        }
        QVERIFY(soft);

        // A cancelled name dialog saves nothing.
        _name_answer = std::optional<QString>();
        // The usual prompt returns the offered name when it has no answer, so a cancel needs a
        // prompt of its own that returns no value.
        commands().prompts.item_name = [](QWidget*, const QString&) { return std::optional<QString>(); };
        panel().save_shape_requested(QString());
        QCOMPARE(store().items("shapes").size(), std::size_t{1});
    }

    void applying_refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text layer") << "text" << "Select a raster layer before applying a saved shape";
        QTest::newRow("locked group") << "locked" << "Active layer is locked";
        QTest::newRow("missing picture") << "missing" << "The saved shape asset is unavailable";
        QTest::newRow("wholly outside the frame") << "outside" << "";
    }
    // Each refusal has to leave the project as it was: no undo step, and no key on frame 3 made in
    // advance for a painting that never comes.
    void applying_refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        Json shape = store().save_shape("Dot", filled(10, 10, Qt::black));
        if (setup == "text") {
            QVERIFY(project().add_text_layer());
        } else if (setup == "locked") {
            // The lock is on the group while the layer's own flag stays clear, so the check has to
            // look at the group as well.
            const QString group = project().create_group();
            QCOMPARE(project().assign_layers_to_group({layer()}, group), 1);
            QVERIFY(project().edit_group(group, [](LayerGroup& g) { g.locked = true; }));
        } else if (setup == "missing") {
            // No saved picture has this file name, while the rest of the item stays valid.
            shape["file"] = "shape_0123456789abcdef0123456789abcdef.png";
        } else {
            // The shape would start at x = 5000 on a canvas 1920 wide, so no pixel of it can land.
            shape["metadata"] = {{"sourceWidth", 1920}, {"sourceHeight", 1080}, {"sourceX", 5000}, {"sourceY", 0}};
        }
        project().set_current_frame(3);
        _window->_status_bar->clearMessage();
        const std::size_t depth = undo_depth();
        panel().apply_shape_requested(shape);
        QCOMPARE(status(), expected);
        QCOMPARE(undo_depth(), depth);
        // In the text case the new text layer is the active one, so the question about raster keys
        // is left out.
        if (setup != "text")
            QVERIFY(!has_key(3));
    }

    void alpha_lock_keeps_the_shape_inside_existing_pixels()
    {
        // Opaque pixels fill x 0 to 959. The shape covers x 900 to 1099, so it may colour 950 but
        // has to leave 1000 transparent.
        draw(0, box_drawing(QSize(1920, 1080), QRect(0, 0, 960, 1080), Qt::white));
        QVERIFY(project().edit_layer(layer(), [](Layer& l) { l.alpha_locked = true; }));
        Json shape = store().save_shape("Wide", filled(200, 10, Qt::blue));
        shape["metadata"] = {{"sourceWidth", 1920}, {"sourceHeight", 1080}, {"sourceX", 900}, {"sourceY", 500}};
        panel().apply_shape_requested(shape);
        QCOMPARE(shown(0).pixel(950, 505), qRgb(0, 0, 255));
        QCOMPARE(qAlpha(shown(0).pixel(1000, 505)), 0);
    }

    void symbols_go_into_a_top_level_layer_of_their_own()
    {
        const QString group = project().create_group();
        QCOMPARE(project().assign_layers_to_group({layer()}, group), 1);
        // Set by hand, as if the group's header were selected. Inserting the symbol has to clear
        // it, since the new layer stands outside the group and becomes the active one.
        _window->families.find<LayerCommands>()->selected_group_id = group;
        const std::size_t layers = project().scene().layers().size();
        const Json balloon = builtin("builtin_speech_balloons", "Speech Balloon Classic");
        QVERIFY(is_symbol_item(balloon));
        panel().apply_shape_requested(balloon);
        QCOMPARE(project().scene().layers().size(), layers + 1);
        const Layer& added = project().scene().active_layer();
        QCOMPARE(added.name, QStringLiteral("Speech Balloon Classic"));
        QVERIFY(added.group_id.isEmpty());
        QVERIFY(_window->families.find<LayerCommands>()->selected_group_id.isEmpty());
        QCOMPARE(status(), QStringLiteral("Inserted comic symbol layer: Speech Balloon Classic"));
        // The row is there right after the insert, without the test asking for a rebuild.
        QCOMPARE(_window->properties->layer_list->findItems("Speech Balloon Classic", Qt::MatchContains).size(), 1);
        // 420 x 320 centred on 1920 x 1080.
        const QImage drawn = shown(project().scene().current_frame());
        QVERIFY(qAlpha(drawn.pixel(960, 540)) > 0);
        // The left edge is 960 - 210 = 750, so 740 is 10 pixels outside the balloon.
        QCOMPARE(qAlpha(drawn.pixel(740, 540)), 0);

        // A mouth is no symbol: it paints into the active raster layer.
        const Json mouth = builtin("builtin_mouth", "Smile");
        QVERIFY(!is_symbol_item(mouth));
        panel().apply_shape_requested(mouth);
        // The count is still one above the start: the mouth went into the balloon's layer, which
        // is active since the insert.
        QCOMPARE(project().scene().layers().size(), layers + 1);
        QVERIFY(status().startsWith("Applied shape to selected layer: "));
    }

    void poses_save_and_apply_with_undo()
    {
        project().set_current_frame(12);
        panel().save_pose_requested(QString(), QStringLiteral("camera"));
        // An empty name brings up the dialog, and the offered name is made from the current frame,
        // 12.
        QCOMPARE(_asked_names, QStringList{"Pose 12"});
        QCOMPARE(status(), QStringLiteral("Saved reusable pose: Pose 12"));
        const std::vector<Json> poses = store().items("poses");
        QCOMPARE(poses.size(), std::size_t{1});
        QCOMPARE(json_text(poses.front()["target"]), QStringLiteral("camera"));

        Json pose = Json::object();
        pose["name"] = "Lean";
        pose["target"] = "layer";
        // Names only two of the values. The comparison below builds its expected state from the
        // same Json, so the values left out have to match the defaults.
        pose["values"] = {{"translateX", 30.0}, {"rotation", 15.0}};
        project().set_current_frame(7);
        const std::size_t depth = undo_depth();
        panel().apply_pose_requested(pose);
        QCOMPARE(status(), QStringLiteral("Applied pose: Lean"));
        QCOMPARE(undo_depth(), depth + 1);
        const auto& track = project().scene().layer_transform_keys().at(layer());
        // The pose becomes a transform key on the current frame, 7, and undo has to take that key
        // away again.
        QVERIFY(track.contains(7));
        QCOMPARE(project().scene().layer_transform_state(layer(), 7).to_json(),
                 LayerTransformState::from_json(pose["values"]).to_json());
        QVERIFY(_window->commands.run("undo"));
        QVERIFY(!project().scene().layer_transform_keys().at(layer()).contains(7));
    }

    void group_poses_need_a_group()
    {
        // The name is given here, so no dialog opens; the one entry in _asked_names below comes
        // from the second call.
        panel().save_pose_requested(QStringLiteral("Hop"), QStringLiteral("group"));
        QCOMPARE(status(), QStringLiteral("Select a group before saving a group pose"));
        QVERIFY(store().items("poses").empty());
        // The name is asked for before the group is looked for.
        panel().save_pose_requested(QString(), QStringLiteral("group"));
        QCOMPARE(_asked_names.size(), 1);

        Json pose = {{"target", "group"}, {"values", Json::object()}};
        const std::size_t depth = undo_depth();
        panel().apply_pose_requested(pose);
        QCOMPARE(status(), QStringLiteral("Select a group before applying a group pose"));
        QCOMPARE(undo_depth(), depth);
    }

    void picture_import_reports_failures()
    {
        _chosen_files.clear();
        for (int i = 0; i < 10; ++i)
            _chosen_files << _dir.filePath(QStringLiteral("missing_%1.png").arg(i));
        _window->_status_bar->clearMessage();
        panel()._add_batch();
        // The call runs at once in the same thread, so its effects can be checked on the next
        // line.
        QVERIFY(QMetaObject::invokeMethod(&panel(), "import_images_requested"));
        QCOMPARE(_warnings.size(), 1);
        const QStringList lines = _warnings.front().split('\n');
        QCOMPARE(lines.first(), QStringLiteral("Import Shape Images|Some images could not be imported safely."));
        // The first line holds title and heading, then comes a blank line, 8 of the 10 failed
        // files and a closing line that counts the other 2: 11 lines in all.
        QCOMPARE(lines.size(), 2 + 8 + 1);
        QCOMPARE(lines.at(2), QStringLiteral("missing_0.png: The selected image does not exist"));
        QCOMPARE(lines.last(), QStringLiteral("And 2 more file(s)"));
        // With nothing imported the panel stays on the kind it was showing and the status says
        // nothing. After a successful import it switches to the shapes, so that the new pictures
        // are in view.
        QCOMPARE(panel().current_kind(), QStringLiteral("poses"));
        QVERIFY(status().isEmpty());

        const QString good = _dir.filePath("good.png");
        QVERIFY(filled(30, 20, Qt::magenta).save(good));
        _chosen_files = {good};
        QVERIFY(QMetaObject::invokeMethod(&panel(), "import_images_requested"));
        QCOMPARE(status(), QStringLiteral("Imported 1 custom shape image(s)"));
        QCOMPARE(panel().current_kind(), QStringLiteral("shapes"));
    }

    void bundle_names_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // A missing or different extension gives way to .mvlib, while .MVLIB is accepted in any
        // case and left as typed. Only the file name counts: the dot in the folder v1.2 is no
        // extension, nor is the leading dot of a hidden file.
        QTest::newRow("no extension") << "/tmp/lib" << "/tmp/lib.mvlib";
        QTest::newRow("zip replaced") << "/tmp/lib.zip" << "/tmp/lib.mvlib";
        QTest::newRow("upper case kept") << "/tmp/lib.MVLIB" << "/tmp/lib.MVLIB";
        QTest::newRow("dotted folder") << "/tmp/v1.2/lib" << "/tmp/v1.2/lib.mvlib";
        QTest::newRow("hidden file") << "/tmp/.lib" << "/tmp/.lib.mvlib";
    }
    void bundle_names()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(library_bundle_path(chosen), written);
    }

    // Exports to a path without an extension and imports the result into the same library. The
    // imported pose is added beside the one already there, so the count becomes 2.
    void bundles_round_trip()
    {
        store().save_pose("Wave", "layer", Json::object());
        store().save_shape("Dot", filled(8, 8, Qt::black));
        _chosen_file = _dir.filePath("exported");
        QVERIFY(_window->commands.run("export_pose_shape_library"));
        QCOMPARE(status(), QStringLiteral("Exported 1 pose(s) and 1 shape(s)"));
        QVERIFY(QFile::exists(_chosen_file + ".mvlib"));

        _chosen_file += ".mvlib";
        QVERIFY(_window->commands.run("import_pose_shape_library"));
        QCOMPARE(status(), QStringLiteral("Imported 1 pose(s) and 1 shape(s)"));
        QCOMPARE(store().items("poses").size(), std::size_t{2});

        const QString broken = _dir.filePath("broken.mvlib");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a zip");
        file.close();
        _chosen_file = broken;
        // The command counts as run even when the import fails; the failure shows in the warning.
        // The library keeps its 2 poses.
        QVERIFY(_window->commands.run("import_pose_shape_library"));
        QCOMPARE(_warnings.size(), 1);
        QVERIFY(_warnings.front().startsWith("Import Library|The library could not be imported safely.\n\n"));
        QCOMPARE(store().items("poses").size(), std::size_t{2});

        // A file stands where the folder would be.
        _chosen_file = broken + "/out.mvlib";
        // The parent of the chosen path is a plain file, so the export cannot create its output
        // there.
        QVERIFY(_window->commands.run("export_pose_shape_library"));
        QCOMPARE(_warnings.size(), 2);
        QVERIFY(_warnings.last().startsWith("Export Library|The library could not be exported.\n\n"));
    }

    void store_repairs_are_shown()
    {
        QFile index(store().index_path());
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("{ not json");
        // Closing writes the buffered text to disk, where the save below has to find it.
        index.close();
        panel().save_pose_requested(QStringLiteral("After"), QStringLiteral("layer"));
        // The damaged index causes one warning, and the save goes through nevertheless.
        QCOMPARE(_warnings.size(), 1);
        QVERIFY2(_warnings.front().startsWith("Pose & Shape Library|The library index could not be read."),
                 qPrintable(_warnings.front()));
        QCOMPARE(status(), QStringLiteral("Saved reusable pose: After"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, LibraryCommandsTest)
#include "test_library_commands.moc"
