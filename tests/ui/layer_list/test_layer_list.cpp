/*
 * Checks the layer list from its label text up to its thumbnails. Most list tests build a Stack,
 * edit its project, call rebuild to turn the scene into rows and then read the rows or send mouse
 * and key events, with signal spies counting the requests that come back. The list does not follow
 * the project by itself here, so an edit shows only after the next rebuild. The thumbnail tests
 * work on a project and an icon cache without a list, and compare single pixels or the number of
 * cached icons.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/panels/layer_list_sync.h"
#include "ui/panels/layer_list_thumbnails.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

namespace {

// QListWidget keeps dropEvent protected; making it public lets a test hand over a finished drop
// without running a real drag.
struct OpenList : LayerListWidget {
    using LayerListWidget::dropEvent;
};

// A (bottom), B and C (top), B and C in group G; the list shown, one row tall enough to press.
struct Stack {
    // A new project already has one layer, which becomes A, so the stack from bottom to top is A,
    // B, C. The rows are left unfilled: a test first sets the active layer, flags or collapse
    // state and then calls rebuild. The list has to be shown at a real size because press works
    // from the rows' laid-out rectangles.
    Stack()
    {
        a = project.scene().layers().front().id;
        project.edit_layer(a, [](Layer& l) { l.name = QStringLiteral("A"); });
        b = add(QStringLiteral("B"));
        c = add(QStringLiteral("C"));
        g = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({b, c}, g);
        list.resize(300, 400);
        list.show();
    }
    // Relies on add_layer making the new layer the active one; that is how its id is found.
    QString add(const QString& name)
    {
        project.add_layer();
        const QString id = project.scene().active_layer_id();
        project.edit_layer(id, [&](Layer& l) { l.name = name; });
        return id;
    }
    // With no group given, the active layer decides which row becomes current. The empty icons
    // keep drawing and caching out of the row tests.
    void rebuild(const QString& selected_group = {})
    {
        rebuild_layer_rows(list, project.scene(), selected_group, [](const Layer&) { return QIcon(); });
    }
    QStringList labels() const
    {
        QStringList texts;
        for (int row = 0; row < list.count(); ++row)
            texts.append(list.item(row)->text());
        return texts;
    }
    // At `x` from the row's leading edge: its left edge, or its right edge right to left.
    void press(int row, double x, QEvent::Type type = QEvent::MouseButtonPress)
    {
        // Works for both directions by measuring from the leading edge. For a row from 0 with
        // width 300, x = 22 is pressed at 22 left to right and at 278 right to left. The sum of
        // left and width is used because QRect::right() is one less than that.
        const QRect rect = list.visualItemRect(list.item(row));
        const double at_x =
            list.layoutDirection() == Qt::RightToLeft ? rect.left() + rect.width() - x : rect.left() + x;
        const QPointF at(at_x, rect.center().y());
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Item views take their mouse input through the viewport, so the event goes there, in
        // viewport coordinates.
        QApplication::sendEvent(list.viewport(), &event);
    }

    RasterProject project{320, 200};
    OpenList list;
    QString a, b, c, g;
};

// Renders the icon at the tile's own size, so x and y count tile pixels from 0 to 51 and 0 to 33.
QColor pixel(const QIcon& icon, int x, int y) { return icon.pixmap(LAYER_THUMBNAIL_SIZE).toImage().pixelColor(x, y); }

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test makes its own project, list or cache, so none depends on what
// ran before it.
class TestLayerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- Labels and rows ------------------------------------------------------------------

    void layer_labels_data()
    {
        // A grouped layer is indented by four spaces. Its flags share one bracket in the fixed
        // order L, R, alpha, T, and without flags there is no bracket at all. Grouped, locked and
        // alpha locked together give "    [L α] Drawing 2".
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("reference");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("no flags") << false << false << false << false << false << QStringLiteral("Drawing 2");
        QTest::newRow("grouped, locked, alpha")
            << true << true << false << true << false << QStringLiteral("    [L \u03B1] Drawing 2");
        QTest::newRow("all four in order")
            << false << true << true << true << true << QStringLiteral("[L R \u03B1 T] Drawing 2");
        QTest::newRow("grouped text") << true << false << false << false << true << QStringLiteral("    [T] Drawing 2");
    }

    void layer_labels()
    {
        QFETCH(bool, grouped);
        QFETCH(bool, locked);
        QFETCH(bool, reference);
        QFETCH(bool, alpha);
        QFETCH(bool, text);
        QFETCH(QString, label);
        Layer layer;
        layer.name = QStringLiteral("Drawing 2");
        // No project holds this group: the indent depends on the id being non-empty, not on
        // finding the group.
        layer.group_id = grouped ? QStringLiteral("group_x") : QString();
        layer.locked = locked;
        layer.reference = reference;
        layer.alpha_locked = alpha;
        layer.layer_type = QString::fromLatin1(text ? TEXT_LAYER : RASTER_LAYER);
        QCOMPARE(layer_row_label(layer), label);
    }

    // The second argument says whether the group has layers. The arrow points down when open and
    // right when collapsed, and a tag follows the name after two spaces.
    void group_labels()
    {
        LayerGroup group;
        group.name = QStringLiteral("Hero");
        QCOMPARE(group_row_label(group, true), QStringLiteral("\u25BE Hero"));
        group.collapsed = true;
        group.locked = true;
        QCOMPARE(group_row_label(group, true), QStringLiteral("\u25B8 Hero  [L]"));
        // The lock flag is not shown on an empty group.
        QCOMPARE(group_row_label(group, false), QStringLiteral("\u25B8 Hero  [Empty]"));
    }

    // Rows run from the top of the stack down, with the group's header above its members, so the
    // open list is G, C, B, A. Collapsing drops the member rows and moves A from row 3 to row 1.
    // The check mark mirrors the layer's visibility.
    void rows_follow_the_stack_and_collapse()
    {
        Stack s;
        s.rebuild();
        QCOMPARE(s.labels(), (QStringList{QStringLiteral("\u25BE G"), QStringLiteral("    C"), QStringLiteral("    B"),
                                          QStringLiteral("A")}));
        const QListWidgetItem* header = s.list.item(0);
        QCOMPARE(header->data(ROW_ID_ROLE).toString(), QStringLiteral("group:") + s.g);
        // The bare name is kept apart from the label with its arrow and tags, so renaming need not
        // parse the label.
        QCOMPARE(header->data(ROW_NAME_ROLE).toString(), QStringLiteral("G"));
        QCOMPARE(header->data(ROW_COLLAPSED_ROLE).toBool(), false);
        QVERIFY(header->font().bold());
        QVERIFY(!(header->flags() & Qt::ItemIsDragEnabled));
        QVERIFY(header->flags() & Qt::ItemIsEditable);
        const QListWidgetItem* top = s.list.item(1);
        QCOMPARE(top->data(ROW_ID_ROLE).toString(), QStringLiteral("layer:") + s.c);
        QVERIFY(top->flags() & Qt::ItemIsDragEnabled);
        // Only the header carries a collapsed value; on a layer row the role is unset rather than
        // false, which tells the two kinds of row apart.
        QVERIFY(!top->data(ROW_COLLAPSED_ROLE).isValid());
        QCOMPARE(top->checkState(), Qt::Checked);

        s.project.edit_group(s.g, [](LayerGroup& group) { group.collapsed = true; });
        s.project.edit_layer(s.a, [](Layer& l) { l.visible = false; });
        s.rebuild();
        QCOMPARE(s.labels(), (QStringList{QStringLiteral("\u25B8 G"), QStringLiteral("A")}));
        QCOMPARE(s.list.item(1)->checkState(), Qt::Unchecked);
    }

    void empty_groups_come_last_newest_first()
    {
        Stack s;
        const QString older = s.project.create_group(QStringLiteral("Old"));
        s.project.create_group(QStringLiteral("New"));
        s.project.edit_group(older, [](LayerGroup& group) { group.locked = true; });
        s.rebuild();
        // The first four rows are G, C, B and A, so the empty groups start at row 4. Old is
        // locked, yet its label shows only the empty tag.
        QCOMPARE(s.labels().mid(4), (QStringList{QStringLiteral("\u25BE New  [Empty]"),
                                                 QStringLiteral("\u25BE Old  [Empty]")}));
    }

    // Which row is current after a rebuild.
    void current_row_rule()
    {
        // With the group open the rows are header 0, C 1, B 2 and A 3; collapsed, they are header
        // 0 and A 1. The expected row numbers below follow from these two layouts.
        Stack s;
        s.project.set_active_layer(s.b);
        s.rebuild();
        QCOMPARE(s.list.currentRow(), 2);
        // The selected group's header wins over the active layer's own row.
        s.rebuild(s.g);
        QCOMPARE(s.list.currentRow(), 0);
        // A collapsed group stands for its active member, whether topmost or not.
        s.project.edit_group(s.g, [](LayerGroup& group) { group.collapsed = true; });
        // B is not the topmost member and C is, so both have to lead to the header at row 0 while
        // their own rows are hidden.
        for (const QString& member : {s.b, s.c}) {
            s.project.set_active_layer(member);
            s.rebuild();
            QCOMPARE(s.list.currentRow(), 0);
        }
        // A layer whose group is gone is indented but current by its own row.
        s.project.set_active_layer(s.a);
        s.rebuild();
        QCOMPARE(s.list.currentRow(), 1);
    }

    // A rebuild keeps selected layer rows selected and leaves the current row, here C at row 1,
    // without a change signal. A selected header is dropped when it is not the current row.
    void selection_survives_a_rebuild()
    {
        Stack s;
        s.project.set_active_layer(s.c);
        s.rebuild();
        s.list.item(0)->setSelected(true);
        s.list.item(2)->setSelected(true);
        s.list.item(3)->setSelected(true);
        QSignalSpy current(&s.list, &QListWidget::currentRowChanged);
        s.rebuild();
        QCOMPARE(current.count(), 0);
        QVERIFY(!s.list.item(0)->isSelected());
        QVERIFY(s.list.item(1)->isSelected()); // current
        QVERIFY(s.list.item(2)->isSelected());
        QVERIFY(s.list.item(3)->isSelected());
        // The ids come in row order from the top, not in the order in which the rows were
        // selected.
        QCOMPARE(selected_layer_ids(s.list, s.project.scene()), (QStringList{s.c, s.b, s.a}));
        s.list.clearSelection();
        // With nothing selected the result falls back on C, which is both the active layer and the
        // current row. Passing false turns the fallback off, for callers that must tell an empty
        // selection from a single layer.
        QCOMPARE(selected_layer_ids(s.list, s.project.scene()), QStringList{s.c});
        QVERIFY(selected_layer_ids(s.list, s.project.scene(), false).isEmpty());
    }

    void row_ids_parse()
    {
        // Only the first colon separates the kind from the id, so an id may contain colons itself.
        // Text without a prefix counts as a layer id, and an empty string names no row.
        QCOMPARE(parse_row_id(QStringLiteral("layer:a:b")).id, QStringLiteral("a:b"));
        QVERIFY(parse_row_id(QStringLiteral("group:g")).kind == RowKind::Group);
        const RowRef bare = parse_row_id(QStringLiteral("layer_1"));
        QVERIFY(bare.kind == RowKind::Layer);
        QCOMPARE(bare.id, QStringLiteral("layer_1"));
        QVERIFY(parse_row_id(QString()).kind == RowKind::None);
    }

    // --- The widget's own behaviour -------------------------------------------------------

    void drop_lists_the_shown_layers()
    {
        // The shown rows are the header of G, A and the header of the empty group. B and C are
        // hidden by the collapse, so the reported order holds A alone: it lists neither headers
        // nor hidden members, and a receiver has to place those itself.
        Stack s;
        s.project.edit_group(s.g, [](LayerGroup& group) { group.collapsed = true; });
        s.project.create_group(QStringLiteral("Empty"));
        s.rebuild();
        QSignalSpy order(&s.list, &LayerListWidget::order_changed);
        // A drop that moves nothing still reports the whole shown order.
        QMimeData data;
        // The drop lands on the middle of A's own row.
        const QPoint at = s.list.visualItemRect(s.list.item(1)).center();
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        s.list.dropEvent(&drop);
        QCOMPARE(order.count(), 1);
        QCOMPARE(order.at(0).at(0).toStringList(), QStringList{s.a});
    }

    void arrow_zone_data()
    {
        // The zone includes both its ends, 22 and 54; the rows half a pixel outside pin the two
        // limits.
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("21.5") << 21.5 << false;
        QTest::newRow("22") << 22.0 << true;
        QTest::newRow("54") << 54.0 << true;
        QTest::newRow("54.5") << 54.5 << false;
    }

    void arrow_zone()
    {
        QFETCH(double, x);
        QFETCH(bool, toggles);
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            Stack s;
            s.list.setLayoutDirection(direction);
            // Starts with A current at row 3, so the press on the header has to change the current
            // row exactly once.
            s.project.set_active_layer(s.a);
            s.rebuild();
            QSignalSpy toggled(&s.list, &LayerListWidget::group_toggle_requested);
            QSignalSpy current(&s.list, &QListWidget::currentRowChanged);
            s.press(0, x);
            QCOMPARE(toggled.count(), toggles ? 1 : 0);
            if (toggles)
                QCOMPARE(toggled.at(0).at(0).toString(), s.g);
            // Either way the group row became current first.
            QCOMPARE(current.count(), 1);
            QCOMPARE(s.list.currentRow(), 0);
            // The same press on a layer row never toggles.
            s.press(1, x);
            // The count stays at what the header press left, 1 or 0, since the spy keeps its
            // earlier entries.
            QCOMPARE(toggled.count(), toggles ? 1 : 0);
        }
        // Right to left the arrow sits at the right end: the left end's zone is no arrow there.
        Stack s;
        s.list.setLayoutDirection(Qt::RightToLeft);
        s.rebuild();
        QSignalSpy toggled(&s.list, &LayerListWidget::group_toggle_requested);
        const QRect rect = s.list.visualItemRect(s.list.item(0));
        // Sent directly rather than through press, which would mirror the position. From the left
        // edge, 30 lies within 22 to 54, but right to left the zone is measured from the other
        // end.
        QMouseEvent left_end(QEvent::MouseButtonPress, QPointF(rect.left() + 30, rect.center().y()), QPointF(),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.list.viewport(), &left_end);
        QCOMPARE(toggled.count(), 0);
    }

    void double_clicks()
    {
        Stack s;
        s.rebuild();
        QSignalSpy toggled(&s.list, &LayerListWidget::group_toggle_requested);
        // In the arrow zone the press and the double click each toggle: the group ends as it was.
        s.press(0, 30);
        s.press(0, 30, QEvent::MouseButtonDblClick);
        QCOMPARE(toggled.count(), 2);
        // Away from the arrow a double click on a header toggles too, taking the count from 2 to
        // 3, and must not open the rename editor.
        s.press(0, 150, QEvent::MouseButtonDblClick);
        QCOMPARE(toggled.count(), 3);
        QVERIFY(!s.list.isPersistentEditorOpen(s.list.item(0)) && !s.list.findChild<QLineEdit*>());
        // A layer row opens the rename editor on the bare name.
        s.project.edit_layer(s.b, [](Layer& l) { l.locked = true; });
        s.rebuild();
        // The press has to come first: Qt handles a double click on a row that was not pressed
        // before as a plain press, and no editor would open.
        s.press(2, 150);
        s.press(2, 150, QEvent::MouseButtonDblClick);
        QCOMPARE(toggled.count(), 3);
        auto* editor = s.list.findChild<QLineEdit*>();
        QVERIFY(editor);
        // The locked layer's label carries an L tag and an indent, but the editor must offer
        // neither, or they would end up in the name.
        QCOMPARE(editor->text(), QStringLiteral("B"));
    }

    // Both names contain brackets that look like flag tags. They have to pass through the editor
    // unchanged in either direction, which rules out cutting tags off the text.
    void rename_editor_hands_back_the_bare_name()
    {
        Stack s;
        s.project.edit_group(s.g, [](LayerGroup& group) { group.name = QStringLiteral("Group [A]"); });
        s.rebuild();
        QSignalSpy changed(&s.list, &QListWidget::itemChanged);
        s.list.setCurrentRow(0);
        s.list.editItem(s.list.item(0));
        auto* editor = s.list.findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Group [A]"));
        editor->setText(QStringLiteral("[WIP] Hero"));
        // Stands in for the user finishing the edit: the view answers the delegate's signal by
        // writing the editor's text to the item. One change signal means that one rename reaches
        // the listener once.
        Q_EMIT s.list.itemDelegate()->commitData(editor);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.list.item(0)->data(ROW_EDITED_NAME_ROLE).toString(), QStringLiteral("[WIP] Hero"));
    }

    void keys_data()
    {
        // Space toggles a group in either state it is tried in here, while Right only opens and
        // Left only closes, so each arrow key does nothing on a group already in that state. Space
        // on a layer row sends no toggle request.
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("space on a group") << false << 0 << int(Qt::Key_Space) << true;
        QTest::newRow("right on a collapsed group") << true << 0 << int(Qt::Key_Right) << true;
        QTest::newRow("left on an open group") << false << 0 << int(Qt::Key_Left) << true;
        QTest::newRow("right on an open group") << false << 0 << int(Qt::Key_Right) << false;
        QTest::newRow("left on a collapsed group") << true << 0 << int(Qt::Key_Left) << false;
        QTest::newRow("space on a layer") << false << 1 << int(Qt::Key_Space) << false;
    }

    void keys()
    {
        QFETCH(bool, collapsed);
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(bool, toggles);
        Stack s;
        s.project.edit_group(s.g, [collapsed](LayerGroup& group) { group.collapsed = collapsed; });
        s.rebuild();
        s.list.setCurrentRow(row);
        QSignalSpy toggled(&s.list, &LayerListWidget::group_toggle_requested);
        QTest::keyClick(&s.list, Qt::Key(key));
        QCOMPARE(toggled.count(), toggles ? 1 : 0);
    }

    // The list is empty, so there is no current row, and the request is sent all the same. Whoever
    // receives it decides what is to be deleted.
    void delete_key_without_a_current_row()
    {
        LayerListWidget list;
        QSignalSpy deleted(&list, &LayerListWidget::delete_requested);
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(deleted.count(), 1);
    }

    // --- The page -------------------------------------------------------------------------

    void page_controls_and_requests()
    {
        // The panel stands alone, without a window or project, so these are its starting values
        // and the requests it sends by itself.
        PropertiesPanel panel;
        QCOMPARE(panel.add_raster_button->objectName(), QStringLiteral("addRasterLayerButton"));
        QCOMPARE(panel.delete_selection_button->text(), QStringLiteral("-"));
        QCOMPARE(panel.layer_list->iconSize(), QSize(52, 34));
        QCOMPARE(panel.layer_list->dragDropMode(), QAbstractItemView::InternalMove);
        QCOMPARE(panel.layer_list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(panel.opacity_slider->value(), 0);
        QCOMPARE(panel.filter_strength->value(), 50);
        QCOMPARE(panel.filter_combo->count(), 8);
        QCOMPARE(panel.blend_combo->itemText(3), QStringLiteral("Overlay"));
        QSignalSpy moves(&panel, &PropertiesPanel::move_layer_requested);
        panel.move_up_button->click();
        panel.move_down_button->click();
        QCOMPARE(moves.count(), 2);
        // Up is +1 and down is -1, counted in the stack's direction, where higher is nearer the
        // top; row numbers in the list run the other way.
        QCOMPARE(moves.at(0).at(0).toInt(), 1);
        QCOMPARE(moves.at(1).at(0).toInt(), -1);
        QSignalSpy deletes(&panel, &PropertiesPanel::delete_layer_requested);
        panel.delete_selection_button->click();
        // The button and the Delete key in the list end in the same request of the panel.
        QTest::keyClick(panel.layer_list, Qt::Key_Delete);
        QCOMPARE(deletes.count(), 2);
        QSignalSpy strength(&panel, &PropertiesPanel::filter_strength_requested);
        panel.filter_strength->setValue(80);
        QCOMPARE(strength.count(), 1);
    }

    // --- Thumbnails -----------------------------------------------------------------------

    void thumbnail_geometry_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("placed");
        // The picture is scaled to fit 52 x 34 and centred, with fractions dropped. For 1920 x
        // 1080 the width limits the scale, 52 / 1920, so the height is 29.25, taken as 29, and the
        // top is (34 - 29) / 2 = 2. For 500 x 1000 the height limits it: the width is 17 and the
        // left is 17.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(0, 2, 52, 29);
        QTest::newRow("500x1000") << QSize(500, 1000) << QRect(17, 0, 17, 34);
        QTest::newRow("small is scaled up") << QSize(10, 10) << QRect(9, 0, 34, 34);
    }

    void thumbnail_geometry()
    {
        QFETCH(QSize, source);
        QFETCH(QRect, placed);
        QCOMPARE(layer_thumbnail_rect(source), placed);
        QImage drawing(source, QImage::Format_ARGB32_Premultiplied);
        drawing.fill(Qt::red);
        const QImage tile = layer_thumbnail_tile(drawing);
        QCOMPARE(tile.size(), QSize(52, 34));
        QCOMPARE(tile.pixelColor(placed.topLeft()), QColor(Qt::red));
        QCOMPARE(tile.pixelColor(placed.bottomRight()), QColor(Qt::red));
        // The pixel just outside the placed picture has to show the tile's background; this is
        // skipped where the picture touches that edge.
        if (placed.top() > 0)
            QCOMPARE(tile.pixelColor(placed.left(), placed.top() - 1), QColor(QStringLiteral("#2A2D31")));
        if (placed.left() > 0)
            QCOMPARE(tile.pixelColor(placed.left() - 1, placed.top()), QColor(QStringLiteral("#2A2D31")));
    }

    void thumbnails_follow_their_key()
    {
        RasterProject project(1920, 1080);
        LayerThumbnailCache cache;
        const QString id = project.scene().active_layer_id();
        // Gives the layer a key of one colour on the frame. The edit is closed before the lambda
        // returns, so the drawing is complete when a thumbnail is asked for.
        const auto draw = [&](int frame, Qt::GlobalColor colour) {
            project.set_current_frame(frame);
            PixelEdit edit = project.begin_edit(id, frame);
            edit.image().fill(colour);
            edit.close();
        };
        draw(0, Qt::red);
        draw(10, Qt::blue);
        project.set_current_frame(0);
        const QIcon first = cache.thumbnail(project, *project.scene().layer(id));
        QCOMPARE(pixel(first, 26, 17), QColor(Qt::red));
        // A 16:9 picture starts at tile row 2, so row 0 shows background above it.
        QCOMPARE(pixel(first, 26, 0), QColor(QStringLiteral("#2A2D31")));
        // Within the held drawing the icon is reused; on the next key a new one is drawn.
        project.set_current_frame(5);
        cache.thumbnail(project, *project.scene().layer(id));
        // Frame 5 shows the drawing of key 0, so the icon is filed under the drawing's key and not
        // under the current frame.
        QCOMPARE(cache.size(), std::size_t(1));
        project.set_current_frame(10);
        QCOMPARE(pixel(cache.thumbnail(project, *project.scene().layer(id)), 26, 17), QColor(Qt::blue));
        QCOMPARE(cache.size(), std::size_t(2));
        // Opacity is no part of it, but the edit touched the layer.
        project.edit_layer(id, [](Layer& l) { l.opacity = 0.2; });
        QCOMPARE(pixel(cache.thumbnail(project, *project.scene().layer(id)), 26, 17), QColor(Qt::blue));
        // The picture is the same blue, yet there is a third entry: the key changes with an edit
        // of the layer, even one the thumbnail does not show. The older entries stay until the
        // cache is trimmed.
        QCOMPARE(cache.size(), std::size_t(3));
    }

    // Point-wise adjustments and filters after scaling give the picture of the full-size ones.
    void filters_show_in_the_thumbnail_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("invert");
        QTest::newRow("colour tint") << QStringLiteral("Color Tint") << false;
        QTest::newRow("inverted") << QStringLiteral("None") << true;
        QTest::newRow("blur") << QStringLiteral("Blur") << false;
        QTest::newRow("shadow, inverted") << QStringLiteral("Shadow") << true;
    }

    void filters_show_in_the_thumbnail()
    {
        QFETCH(QString, filter);
        QFETCH(bool, invert);
        RasterProject project(640, 360);
        const QString id = project.scene().active_layer_id();
        {
            PixelEdit edit = project.begin_edit(id, 0);
            QPainter painter(&edit.image());
            // The left half is opaque, the upper right quarter half transparent and the lower
            // right quarter empty, so the filters meet full, partial and zero alpha.
            painter.fillRect(QRect(0, 0, 320, 360), QColor(40, 160, 90));
            painter.fillRect(QRect(320, 0, 320, 180), QColor(200, 30, 30, 128));
            // The painter has to let go of the image before the edit that owns it is closed.
            painter.end();
            edit.close();
        }
        project.edit_layer(id, [&](Layer& l) {
            l.filter_name = filter;
            l.filter_strength = 0.7;
            l.color_adjustments.invert = invert;
        });
        const Layer& layer = *project.scene().layer(id);
        // The reference takes the slow way: filter the 640 x 360 picture first, then scale it to a
        // tile. The cached thumbnail has to match it pixel for pixel.
        const QImage expected = layer_thumbnail_tile(project.filtered_image(*project.display_image(0, id), layer, 0));
        LayerThumbnailCache cache;
        const QImage shown = cache.thumbnail(project, layer).pixmap(LAYER_THUMBNAIL_SIZE).toImage();
        // Both sides are read in the icon's own format, so a difference in storage alone cannot
        // fail the comparison.
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < 52; ++x)
                QCOMPARE(shown.pixel(x, y), expected.convertToFormat(shown.format()).pixel(x, y));
    }

    void text_layer_thumbnail_ignores_the_frame()
    {
        RasterProject project(1920, 1080);
        project.add_text_layer(QPointF(100, 100));
        const QString id = project.scene().active_layer_id();
        LayerThumbnailCache cache;
        cache.thumbnail(project, *project.scene().layer(id));
        project.set_current_frame(30);
        cache.thumbnail(project, *project.scene().layer(id));
        // A text layer has no drawing per frame, so frames 0 and 30 share one entry.
        QCOMPARE(cache.size(), std::size_t(1));
        // A layer without a key yet gives the plain tile.
        project.add_layer();
        project.set_current_frame(0);
        const QIcon blank = cache.thumbnail(project, project.scene().active_layer());
        QCOMPARE(pixel(blank, 26, 17), QColor(QStringLiteral("#2A2D31")));
    }

    // The limit is applied on each insert: 300 inserts leave 256 at the normal level, and a single
    // insert at a tighter level cuts the cache to 64 or 24. A return to normal brings nothing
    // back; the next insert just makes 25.
    void bound_follows_the_memory_level()
    {
        LayerThumbnailCache cache;
        for (int i = 0; i < 300; ++i)
            cache.insert({.layer_id = QString::number(i)}, QIcon(), QStringLiteral("normal"));
        QCOMPARE(cache.size(), std::size_t(256));
        cache.insert({.layer_id = QStringLiteral("c")}, QIcon(), QStringLiteral("constrained"));
        QCOMPARE(cache.size(), std::size_t(64));
        cache.insert({.layer_id = QStringLiteral("k")}, QIcon(), QStringLiteral("critical"));
        QCOMPARE(cache.size(), std::size_t(24));
        cache.insert({.layer_id = QStringLiteral("n")}, QIcon(), QStringLiteral("normal"));
        QCOMPARE(cache.size(), std::size_t(25));
        // With true the trim goes down to 24 although the level is normal.
        cache.trim(QStringLiteral("normal"), true);
        QCOMPARE(cache.size(), std::size_t(24));
    }
};

// The tests create widgets, hence QApplication. The moc include below is needed because the
// Q_OBJECT class is declared in this source file.
MORVANE_TEST_MAIN_WITH(QApplication, TestLayerList)
#include "test_layer_list.moc"
