/*
 * Drives a real pose and shape library panel over a temporary folder and checks its rows, status
 * text, buttons, signals and icons. The panel fills its gallery in timer-driven batches, so a test
 * puts items into the store, starts a rebuild and adds the pending batches by hand before it looks
 * at the rows. Typing and shape pictures finish later, and those tests wait on the event loop
 * instead. Hooks on the panel stand in for the delete question and the row menu, so nothing blocks
 * on a user.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "core/library/builtin_catalogue.h"
#include "core/util/numeric.h"
#include "support/test_environment.h"
#include "ui/library/pose_shape_library_panel.h"

using namespace morvane;

namespace {

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Every pending batch added at once.
void fill(PoseShapeLibraryPanel& panel)
{
    // With nothing pending this only stops the timer and leaves the status as the rebuild set it.
    // That is why an empty source reads "No matching items", not "0 item(s)".
    panel.batch_timer->stop();
    while (panel.pending_count() > 0)
        panel._add_batch();
}

// Picks a source by its item data, such as "shapes", not by its label. No refresh is called, so
// the panel itself has to start the rebuild when the index changes; choosing the source already
// shown starts nothing.
void show_kind(PoseShapeLibraryPanel& panel, const QString& kind)
{
    panel.kind->setCurrentIndex(panel.kind->findData(kind));
    fill(panel);
}

QStringList shown_names(const PoseShapeLibraryPanel& panel)
{
    QStringList names;
    for (int i = 0; i < panel.gallery->count(); ++i)
        names << panel.gallery->item(i)->text();
    return names;
}

} // namespace

// Qt Test calls init before and cleanup after each test function and each of its data rows, so
// every row starts with an empty library and a new panel.
class LibraryPanelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PoseShapeLibraryPanel> _panel;

    PoseShapeLibraryPanel& panel() { return *_panel; }
    void save_poses(int count)
    {
        for (int i = 0; i < count; ++i)
            panel().store->save_pose(QStringLiteral("Pose %1").arg(i), QStringLiteral("layer"), Json::object());
    }

private Q_SLOTS:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _panel = std::make_unique<PoseShapeLibraryPanel>(nullptr, _dir->filePath("library"), _dir->filePath("thumbs"));
        fill(panel());
    }
    void cleanup()
    {
        // The panel goes first, because destroying the QTemporaryDir deletes the folder its store
        // works in.
        _panel.reset();
        _dir.reset();
    }

    void sources_and_their_controls()
    {
        QCOMPARE(panel().kind->count(), 11);
        QCOMPARE(panel().kind->itemData(0).toString(), QStringLiteral("poses"));
        QCOMPARE(panel().kind->itemData(1).toString(), QStringLiteral("shapes"));
        QCOMPARE(panel().kind->itemText(10), QStringLiteral("Emoji"));
        QCOMPARE(panel().save->text(), QStringLiteral("Save Current Pose"));
        QCOMPARE(panel().status->text(), QStringLiteral("No matching items"));
        // The panel is never shown, so isVisible would be false for its children. isHidden tells
        // whether a widget was hidden itself, which is what changes with the source.
        QVERIFY(!panel().target->isHidden());
        QVERIFY(panel().import_images_button->isHidden());

        show_kind(panel(), "shapes");
        QCOMPARE(panel().save->text(), QStringLiteral("Save Selected Shape"));
        QVERIFY(panel().target->isHidden());
        QVERIFY(!panel().import_images_button->isHidden());
        QVERIFY(!panel().delete_button->isHidden());

        show_kind(panel(), "builtin_comic_symbols");
        for (const QWidget* hidden : {static_cast<QWidget*>(panel().target), static_cast<QWidget*>(panel().name),
                                      static_cast<QWidget*>(panel().save), static_cast<QWidget*>(panel().delete_button)})
            QVERIFY(hidden->isHidden());
        QVERIFY(panel().findChild<QFrame*>("InsetPanel")->isHidden());
        QVERIFY(panel().gallery->count() > 0);
        QVERIFY(!panel().apply_button->isEnabled());
        panel().gallery->setCurrentRow(0);
        QVERIFY(panel().apply_button->isEnabled());
        QVERIFY(!panel().delete_button->isEnabled());
    }

    // Expected names stand newest first: the test saves Smile, Strasse, Big Grin, so the
    // unfiltered row lists them backwards.
    void search_folds_the_query_fully_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("capitals") << "SMILE" << QStringList{"Smile"};
        // Full case folding turns a sharp s into "ss", so this query becomes "strasse"; plain
        // lower-casing would keep the letter and miss the pose. The lone letter below becomes
        // "ss", which neither Smile nor Big Grin contains.
        QTest::newRow("sharp s finds ss") << QString::fromUtf8("STRA\u00DFE") << QStringList{"Strasse"};
        QTest::newRow("lone sharp s") << QString::fromUtf8("\u00DF") << QStringList{"Strasse"};
        QTest::newRow("spaces only show all") << "   " << QStringList{"Big Grin", "Strasse", "Smile"};
        QTest::newRow("trimmed") << "  grin " << QStringList{"Big Grin"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void search_folds_the_query_fully()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        for (const char* name : {"Smile", "Strasse", "Big Grin"})
            panel().store->save_pose(name, "layer", Json::object());
        panel().search->setText(search);
        panel().refresh(true);
        fill(panel());
        QCOMPARE(shown_names(panel()), shown);
        QCOMPARE(panel().status->text(),
                 shown.isEmpty() ? QStringLiteral("No matching items") : QStringLiteral("%1 item(s)").arg(shown.size()));
    }

    void typing_rebuilds_once_after_the_last_key()
    {
        for (const char* name : {"Smile", "Frown"})
            panel().store->save_pose(name, "layer", Json::object());
        panel().refresh(true);
        fill(panel());
        QSignalSpy fired(panel().filter_timer, &QTimer::timeout);
        for (const char* typed : {"f", "fr", "fro", "frow", "frown"}) {
            panel().search->setText(typed);
            // A rebuild per key would show here: "f" matches Frown alone, so the count could not
            // stay at 2.
            QCOMPARE(panel().gallery->count(), 2);
        }
        QCOMPARE(panel().filter_timer->interval(), LIBRARY_FILTER_DELAY_MS);
        QVERIFY(panel().filter_timer->isActive());
        // The event loop runs here and not during the typing above, so the timer cannot fire
        // earlier. The timeout starts the rebuild, whose batches still have to be added.
        QVERIFY(fired.wait(2000));
        fill(panel());
        QCOMPARE(fired.count(), 1);
        QCOMPARE(shown_names(panel()), QStringList{"Frown"});
    }

    void batches_per_turn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("first");
        QTest::newRow("poses") << "poses" << 28;
        QTest::newRow("shapes") << "shapes" << 8;
        QTest::newRow("built-in") << "builtin_comic_symbols" << 12;
    }
    void batches_per_turn()
    {
        QFETCH(QString, kind);
        QFETCH(int, first);
        // 30 poses and 10 shapes exceed the first batches of 28 and 8, so 2 of either are left and
        // the batch timer must still run. The built-in row does not depend on these saves.
        save_poses(30);
        for (int i = 0; i < 10; ++i)
            panel().store->save_shape(QStringLiteral("Shape %1").arg(i), solid(10, 10, Qt::red));
        panel().kind->setCurrentIndex(panel().kind->findData(kind));
        panel().refresh(true);
        QCOMPARE(panel().gallery->count(), 0);
        QCOMPARE(panel().status->text(), QStringLiteral("Loading library\u2026"));
        panel()._add_batch();
        QCOMPARE(panel().gallery->count(), first);
        QCOMPARE(panel().status->text(), QStringLiteral("Loading\u2026 %1 items").arg(first));
        QVERIFY(panel().batch_timer->isActive());
        QCOMPARE(panel().batch_timer->interval(), 1);
        fill(panel());
        const int total = panel().gallery->count();
        QCOMPARE(panel().status->text(), QStringLiteral("%1 item(s)").arg(total));
        QCOMPARE(total, static_cast<int>(panel().store->items(kind).size()));
    }

    // After one batch 2 of the 30 poses are still pending. Switching to the empty shapes source
    // has to drop them, or the extra _add_batch would put poses into the shapes gallery. That
    // extra call, with nothing pending, also turns the status into "0 item(s)".
    void a_new_rebuild_drops_the_old_one()
    {
        save_poses(30);
        panel().refresh(true);
        panel()._add_batch();
        show_kind(panel(), "shapes");
        panel()._add_batch();
        QCOMPARE(panel().gallery->count(), 0);
        QCOMPARE(panel().status->text(), QStringLiteral("0 item(s)"));
    }

    void unforced_refresh_follows_the_signature()
    {
        save_poses(2);
        panel().refresh(true);
        fill(panel());
        // A rebuild makes new items, so the same pointer together with an idle timer shows that
        // the unforced refresh did nothing.
        const QListWidgetItem* before = panel().gallery->item(0);
        panel().refresh();
        QVERIFY(!panel().batch_timer->isActive());
        QCOMPARE(panel().gallery->item(0), before);

        // A save changes the index's time and size.
        panel().store->save_pose("Another", "camera", Json::object());
        panel().refresh();
        fill(panel());
        QCOMPARE(panel().gallery->count(), 3);

        // An empty gallery is always rebuilt.
        panel().search->setText("zzz");
        panel().refresh(true);
        // This stops the batch timer, so finding it active below can only come from the unforced
        // refresh, although the signature has not changed.
        fill(panel());
        panel().refresh();
        QVERIFY(panel().batch_timer->isActive());
    }

    void signature_sees_a_rewrite_within_the_same_second()
    {
        save_poses(1);
        const QString index = panel().store->index_path();
        // 100 ms and 900 ms fall into the same whole second, and the file size stays equal. A
        // signature holding whole seconds would therefore miss the second write.
        const QDateTime second = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const auto rewrite = [&](char letter, int ms) {
            QFile file(index);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            bytes[bytes.indexOf("Pose 0") + 5] = letter;
            file.seek(0);
            file.write(bytes);
            QVERIFY(file.setFileTime(second.addMSecs(ms), QFileDevice::FileModificationTime));
        };
        rewrite('A', 100);
        const LibrarySignature first = panel().signature();
        rewrite('B', 900);
        const LibrarySignature second_write = panel().signature();
        QCOMPARE(second_write.size, first.size);
        QVERIFY(second_write != first);

        QFile::remove(index);
        QCOMPARE(panel().signature(), (LibrarySignature{"poses", 0, 0, ""}));
        // For a built-in source the catalogue version takes the place of the index time, and the
        // size is 0. The query is stored trimmed and folded, so padding or letter case does not
        // make a new signature.
        show_kind(panel(), "builtin_mouth");
        panel().search->setText(QString::fromUtf8(" Stra\u00DFe "));
        QCOMPARE(panel().signature(), (LibrarySignature{"builtin_mouth", BUILTIN_LIBRARY_VERSION, 0, "strasse"}));
    }

    void current_row_survives_a_rebuild()
    {
        save_poses(40);
        panel().refresh(true);
        fill(panel());
        // Row 33 lies past the first batch of 28, so the selection can return only once the second
        // batch has added its item. The id identifies it, as the rebuild replaces the row objects.
        panel().gallery->setCurrentRow(33);
        const QString id = panel().gallery->currentItem()->data(Qt::UserRole).toString();
        panel().refresh(true);
        fill(panel());
        QVERIFY(panel().gallery->currentItem());
        QCOMPARE(panel().gallery->currentItem()->data(Qt::UserRole).toString(), id);
    }

    void delete_question_defaults_to_cancel()
    {
        panel().store->save_pose("Wave", "layer", Json::object());
        panel().refresh(true);
        fill(panel());
        panel().gallery->setCurrentRow(0);
        QString asked;
        // Called with the finished box in place of showing it; a click on one of its buttons is
        // the answer that delete_current acts on.
        panel().ask_delete = [&asked](QMessageBox& box) {
            asked = box.windowTitle() + '|' + box.text();
            QCOMPARE(box.textFormat(), Qt::PlainText);
            // Enter takes the default.
            box.defaultButton()->click();
        };
        QVERIFY(!panel().delete_current());
        QCOMPARE(asked, QString::fromUtf8("Delete Library Item|Delete \u201CWave\u201D from the reusable library?"));
        QCOMPARE(panel().store->items("poses").size(), std::size_t{1});

        panel().ask_delete = [](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                if (box.buttonRole(button) == QMessageBox::DestructiveRole && button->text() == "Delete")
                    button->click();
        };
        QVERIFY(panel().delete_current());
        QVERIFY(panel().store->items("poses").empty());
        fill(panel());
        QCOMPARE(panel().gallery->count(), 0);
    }

    void row_menu_offers_what_the_source_allows()
    {
        panel().store->save_pose("Wave", "camera", Json::object());
        panel().refresh(true);
        fill(panel());
        QStringList offered;
        panel().run_menu = [&offered](QMenu& menu, const QPoint&) -> QAction* {
            offered.clear();
            for (QAction* action : menu.actions())
                offered << action->text();
            return menu.actions().first();
        };
        QSignalSpy poses(&panel(), &PoseShapeLibraryPanel::apply_pose_requested);
        QSignalSpy shapes(&panel(), &PoseShapeLibraryPanel::apply_shape_requested);
        panel().resize(430, 650);
        panel().show_row_menu(panel().gallery->visualItemRect(panel().gallery->item(0)).center());
        QCOMPARE(offered, (QStringList{"Apply", "Delete"}));
        QCOMPARE(poses.count(), 1);
        QCOMPARE(json_text(poses.at(0).at(0).value<Json>()["target"]), QStringLiteral("camera"));

        show_kind(panel(), "builtin_speech_balloons");
        panel().show_row_menu(panel().gallery->visualItemRect(panel().gallery->item(1)).center());
        QCOMPARE(offered, QStringList{"Apply"});
        QCOMPARE(shapes.count(), 1);
        QVERIFY(json_truthy(shapes.at(0).at(0).value<Json>()["builtin"]));

        // Cleared first, since the entries of the previous menu would otherwise still be there; a
        // point outside the rows must open none.
        offered.clear();
        panel().show_row_menu(QPoint(-50, -50));
        QVERIFY(offered.isEmpty());
    }

    // A click on Save is checked by its signal: the name goes out trimmed, while the field keeps
    // its spaces. A pose request adds the target's data, a shape request carries the name alone.
    void save_asks_for_the_shown_kind()
    {
        QSignalSpy poses(&panel(), &PoseShapeLibraryPanel::save_pose_requested);
        QSignalSpy shapes(&panel(), &PoseShapeLibraryPanel::save_shape_requested);
        panel().name->setText("  Jump ");
        panel().target->setCurrentIndex(panel().target->findData("group"));
        panel().save->click();
        QCOMPARE(poses.count(), 1);
        QCOMPARE(poses.at(0), (QVariantList{"Jump", "group"}));
        show_kind(panel(), "shapes");
        panel().save->click();
        QCOMPARE(shapes.at(0), QVariantList{"Jump"});
        QCOMPARE(panel().name->text(), QStringLiteral("  Jump "));
    }

    void shape_icons()
    {
        const Json kept = panel().store->save_shape("Red", solid(300, 100, Qt::red));
        Json missing = kept;
        missing["id"] = "shape_gone";
        missing["file"] = "shape_0123456789abcdef0123456789abcdef.png";
        // Not kept in the cache folder yet: decoded on a worker, the bare backdrop meanwhile.
        const auto centre = [this](const Json& item) {
            return panel()._shape_icon(item).pixmap(LIBRARY_ICON_SIZE).toImage().pixel(56, 41);
        };
        const QRgb backdrop = QColor("#1A1D22").rgb();
        // No event loop has run yet, so a result handed back through it cannot have arrived.
        // QTRY_COMPARE then runs the loop and asks for the icon again until the red picture is
        // there.
        QCOMPARE(centre(kept), backdrop);
        QTRY_COMPARE(centre(kept), qRgb(255, 0, 0));
        const QImage icon = panel()._shape_icon(kept).pixmap(LIBRARY_ICON_SIZE).toImage();
        QCOMPARE(icon.size(), LIBRARY_ICON_SIZE);
        // 300 x 100 fits as 112 x 37, centred on the backdrop.
        QCOMPARE(icon.pixel(56, 41), qRgb(255, 0, 0));
        // The picture is 37 rows high around row 41, so it starts near row 23 and row 5 shows the
        // backdrop.
        QCOMPARE(icon.pixel(56, 5), QColor("#1A1D22").rgb());
        // A missing file's empty icon stays cached too.
        panel()._shape_icon(missing);
        // The two entries are the red shape and the missing one. Waiting for the count comes
        // first, because the empty icon is known only after the worker has tried the file.
        QTRY_COMPARE(panel().thumbnail_count(), std::size_t{2});
        QVERIFY(panel()._shape_icon(missing).isNull());
        Json built_in = builtin_items("builtin_mouth").front();
        QVERIFY(!panel()._shape_icon(built_in).isNull());

        // A new panel finds the kept picture at once, without decoding the shape again.
        QVERIFY(QFile::remove(QDir(panel().store->shapes_dir()).filePath(json_text(kept["file"]))));
        PoseShapeLibraryPanel again(nullptr, _dir->filePath("library"), _dir->filePath("thumbs"));
        QCOMPARE(again._shape_icon(kept).pixmap(LIBRARY_ICON_SIZE).toImage().pixel(56, 41), qRgb(255, 0, 0));
    }

    void gallery_rows_get_their_pictures_as_they_arrive()
    {
        for (int i = 0; i < 3; ++i)
            panel().store->save_shape(QStringLiteral("Shape %1").arg(i), solid(40, 40, Qt::blue));
        show_kind(panel(), "shapes");
        QCOMPARE(panel().gallery->count(), 3);
        // Reads the icon held by the row, not a fresh _shape_icon, so the panel has to hand a
        // finished picture to its row without another refresh.
        const auto centre = [this](int row) {
            return panel().gallery->item(row)->icon().pixmap(LIBRARY_ICON_SIZE).toImage().pixel(56, 41);
        };
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(centre(i), qRgb(0, 0, 255));
    }

    void names_are_shown_as_plain_text()
    {
        panel().store->save_pose("Wave", "layer", Json::object());
        // A bundle's name is kept as it came.
        QFile index(panel().store->index_path());
        QVERIFY(index.open(QIODevice::ReadOnly));
        QByteArray bytes = index.readAll();
        index.close();
        bytes.replace("\"Wave\"", "\"<b>bold</b>\"");
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(bytes);
        index.close();
        panel().refresh(true);
        fill(panel());
        QCOMPARE(panel().gallery->item(0)->text(), QStringLiteral("<b>bold</b>"));
        // Qt shows a tooltip that looks like HTML as rich text, so the name is escaped there; the
        // list item draws plain text and gets the name unchanged.
        QCOMPARE(panel().gallery->item(0)->toolTip(), QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, LibraryPanelTest)
#include "test_library_panel.moc"
