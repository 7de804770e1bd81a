/*
 * Drives the layer commands of a real main window and checks what they leave in the project, the
 * list rows, the panel, the status bar and the undo stack. Desk builds a fresh window with three
 * layers and one group and replaces the family's dialog callbacks with lambdas, so a command that
 * would wait for a user gets a prepared answer and its question lands in `asked`. A test sets up a
 * selection or a project value, then runs a command by name, works a widget or calls the family
 * directly. Project edits made directly by a test are followed by _sync_layers before it looks for
 * rows they added.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "canvas/raster_canvas.h"
#include "core/project/project_bounds.h"
#include "core/timeline/playback_controller.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/export/export_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/history/text_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/layer_list_sync.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"
#include "ui/timeline/timeline_widget.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::show_active;
using morvane::testing::window_with;

namespace {

// Reads what the status bar shows now. Statuses are how these tests tell a refused command from
// one that did its work.
QString status_of(MainWindow& window) { return window._status_bar->currentMessage(); }

// A window whose project holds A (bottom), B and C (top), B and C in group G, the list rebuilt;
// the dialogs answer from the fields below.
struct Desk {
    // The members have default initializers or default constructors, so the window exists before
    // this body runs. The callbacks capture `this`, so a Desk must stay where it was built; the
    // cases therefore take it by reference. The rows end up as 0 the header of G, 1 C, 2 B and 3
    // A, while the scene's layers run the other way, with A at the front and C at the back.
    Desk()
    {
        LayerCommands& f = family();
        // An empty optional stands for a cancelled dialog. The answer starts as Hero, so naming a
        // group succeeds unless a case resets it. The text offered in the dialog is recorded as
        // well, which lets a case check the suggested name.
        f.prompts.text = [this](QWidget*, const QString& title, const QString& label, const QString& text) {
            asked << title + QLatin1Char('|') + label + QLatin1Char('|') + text;
            return text_answer;
        };
        // The answer starts empty, so a test that expects a choice to be made must set item_answer
        // first. The choices are recorded joined by commas, which shows their order and any
        // repeated name.
        f.prompts.item = [this](QWidget*, const QString& title, const QString&, const QStringList& items) {
            asked << title + QLatin1Char('|') + items.join(QLatin1Char(','));
            return item_answer;
        };
        // color_answer starts as an invalid QColor, which is what a cancelled colour dialog
        // returns.
        f.prompts.color = [this](QWidget*, const QColor&, const QString& title) {
            asked << title;
            return color_answer;
        };
        f.prompts.information = [this](QWidget*, const QString& title, const QString& text) {
            asked << title + QLatin1Char('|') + text;
        };
        // A new window's project already holds one layer. It is renamed rather than added to, so
        // the stack has exactly three layers and A is at the bottom.
        a = project().scene().layers().front().id;
        project().edit_layer(a, [](Layer& l) { l.name = QStringLiteral("A"); });
        b = add(QStringLiteral("B"));
        c = add(QStringLiteral("C"));
        g = project().create_group(QStringLiteral("G"));
        project().assign_layers_to_group({b, c}, g);
        // The edits above went straight to the project. Without this rebuild the list would not
        // yet be known to show C and its group, and currentItem() below could be another row.
        f._sync_layers();
        // Only the current row (C) selected.
        list().clearSelection();
        // Commands act on the selected rows, so starting from one known selection makes counts
        // such as "1 selected layer" predictable.
        list().currentItem()->setSelected(true);
    }
    RasterProject& project() const { return window->project(); }
    LayerCommands& family() const { return *window->families.find<LayerCommands>(); }
    LayerListWidget& list() const { return *window->properties->layer_list; }
    QString add(const QString& name) const
    {
        // Relies on add_layer making the new layer the active one, so the id must be read before
        // anything else changes the active layer.
        project().add_layer();
        const QString id = project().scene().active_layer_id();
        project().edit_layer(id, [&](Layer& l) { l.name = name; });
        return id;
    }
    // Finds a row by its prefixed id, not by its text, because labels carry flags and indents and
    // two groups may share a name. The result is -1 when no row has the id, as for a layer inside
    // a collapsed group.
    int row_of(const QString& row_id) const
    {
        for (int row = 0; row < list().count(); ++row)
            if (list().item(row)->data(ROW_ID_ROLE).toString() == row_id)
                return row;
        return -1;
    }
    void select(const QStringList& row_ids) const
    {
        // Changes the selection but not the current row, so the two can differ: after selecting A,
        // the current row may still be C. The ids must have rows, since item(-1) is null and is
        // dereferenced here.
        list().clearSelection();
        for (const QString& id : row_ids)
            list().item(row_of(id))->setSelected(true);
    }
    QStringList labels() const
    {
        QStringList texts;
        for (int row = 0; row < list().count(); ++row)
            texts.append(list().item(row)->text());
        return texts;
    }
    // Dereferences the lookup, so the id must still exist. A test that expects a layer to be gone
    // asks the scene directly and checks for null.
    const Layer& layer(const QString& id) const { return *project().scene().layer(id); }

    std::unique_ptr<MainWindow> window = window_with();
    QStringList asked;
    std::optional<QString> text_answer = QStringLiteral("Hero");
    std::optional<QString> item_answer;
    QColor color_answer;
    QString a, b, c, g;
};

// The prefixes match what the list stores under ROW_ID_ROLE. Project calls take the bare id, while
// row_of and select need the prefixed one.
QString layer_row(const QString& id) { return QStringLiteral("layer:") + id; }
QString group_row(const QString& id) { return QStringLiteral("group:") + id; }

} // namespace

class TestLayerCommands : public QObject {
    Q_OBJECT

    morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // Qt Test calls this slot before each test function, so settings saved by one test cannot
    // shape the window built by the next.
    void init() { morvane::testing::clear_settings(); }

    // Each command from the same starting stack: what it leaves and what it says.
    void commands_and_statuses()
    {
        // `act` runs the command, `status` is the exact message expected afterwards, and `holds`
        // checks the project or window. A status of "marker" means that the command must say
        // nothing.
        struct Case {
            const char* name;
            std::function<void(Desk&)> act;
            const char* status;
            std::function<bool(Desk&)> holds;
        };
        const Case cases[] = {
            {"add raster while a group is selected",
             [](Desk& w) {
                 // Set directly, without selecting the header, to show that adding a layer clears
                 // the group target and leaves the new layer outside G. It goes on top, hence row
                 // 0. The three starting layers were renamed, so the default name comes out as
                 // Drawing 1.
                 w.family().selected_group_id = w.g;
                 w.window->commands.run(QStringLiteral("add_layer"));
             },
             "Raster layer added",
             [](Desk& w) {
                 const Layer& top = w.project().scene().layers().back();
                 return top.name == u"Drawing 1" && top.group_id.isEmpty() && w.family().selected_group_id.isEmpty()
                     && w.list().currentRow() == 0;
             }},
            {"add text",
             [](Desk& w) { w.window->commands.run(QStringLiteral("add_text_layer")); },
             "Text layer added",
             [](Desk& w) {
                 const Layer& top = w.project().scene().layers().back();
                 // Adding text also switches the canvas to the text tool; the layer limit test
                 // relies on this to show that a refused addition leaves the tool alone.
                 return top.is_text() && top.text_data.x == 384.0 && top.text_data.y == 270.0
                     && w.window->canvas->tool_mode() == u"text";
             }},
            {"group from two layers of different groups",
             [](Desk& w) {
                 // A is in no group and B is in G. Both must end up in the new group, so B leaves
                 // G while C stays there. One group exists already, and the name offered is Group
                 // 2.
                 w.select({layer_row(w.a), layer_row(w.b)});
                 w.window->commands.run(QStringLiteral("add_group"));
             },
             "Layer group created with 2 selected layers",
             [](Desk& w) {
                 const QString hero = w.layer(w.a).group_id;
                 return w.asked == QStringList{QStringLiteral("Create Layer Group|Group name:|Group 2")}
                     && w.layer(w.b).group_id == hero && w.family().selected_group_id == hero
                     && w.project().scene().group(hero)->name == u"Hero";
             }},
            {"group from a selected group header takes its topmost member",
             [](Desk& w) {
                 // Making the header current also makes C, the topmost member of G, the active
                 // layer. The command then counts one layer and moves C alone; B keeps its group.
                 w.list().setCurrentRow(w.row_of(group_row(w.g)));
                 w.window->commands.run(QStringLiteral("add_group"));
             },
             "Layer group created with 1 selected layer",
             [](Desk& w) { return w.layer(w.c).group_id != w.g && w.layer(w.b).group_id == w.g; }},
            {"group cancelled",
             [](Desk& w) {
                 // A cancelled name dialog must leave both the groups and the status bar as they
                 // were.
                 w.text_answer.reset();
                 w.window->commands.run(QStringLiteral("add_group"));
             },
             "marker", [](Desk& w) { return w.project().scene().groups().size() == 1; }},
            {"move into a group when none exists asks for a new one",
             [](Desk& w) {
                 // With no group to offer, the command skips the choice and goes to the name
                 // dialog. The single entry in `asked` proves that no empty list was shown first.
                 w.project().delete_group(w.g);
                 w.family()._sync_layers();
                 w.window->commands.run(QStringLiteral("assign_active_to_group"));
             },
             "Layer group created with 1 selected layer",
             [](Desk& w) { return w.asked.size() == 1 && w.asked.front().startsWith(u"Create Layer Group"); }},
            {"move into the group they are in",
             [](Desk& w) {
                 // B already belongs to G, so choosing G has nothing to move and the status says
                 // so instead of reporting a move of zero layers.
                 w.item_answer = QStringLiteral("G");
                 w.select({layer_row(w.b)});
                 w.window->commands.run(QStringLiteral("assign_active_to_group"));
             },
             "Selected layers are already in G", [](Desk&) { return true; }},
            {"move into a group",
             [](Desk& w) {
                 w.item_answer = QStringLiteral("G");
                 w.select({layer_row(w.a)});
                 w.window->commands.run(QStringLiteral("assign_active_to_group"));
             },
             "Moved 1 selected layer to G", [](Desk& w) { return w.layer(w.a).group_id == w.g; }},
            {"ungroup from a group header",
             [](Desk& w) {
                 // As with grouping, a selected header stands for its topmost member only: C
                 // leaves G and B remains, so the group does not become empty.
                 w.list().setCurrentRow(w.row_of(group_row(w.g)));
                 w.window->commands.run(QStringLiteral("ungroup_active_layer"));
             },
             "Removed 1 selected layer from groups",
             [](Desk& w) { return w.layer(w.c).group_id.isEmpty() && w.layer(w.b).group_id == w.g; }},
            {"ungroup what is in no group",
             [](Desk& w) {
                 w.select({layer_row(w.a)});
                 w.window->commands.run(QStringLiteral("ungroup_active_layer"));
             },
             "None of the selected layers are inside a group", [](Desk&) { return true; }},
            {"delete the active group",
             [](Desk& w) {
                 // No group row is selected here; the group to delete is found through the active
                 // layer, which is a member of G.
                 w.project().set_active_layer(w.c);
                 w.window->commands.run(QStringLiteral("delete_active_group"));
             },
             "Removed 1 group; member layers were preserved",
             [](Desk& w) { return w.project().scene().groups().empty() && w.layer(w.b).group_id.isEmpty(); }},
            {"delete a group with none",
             [](Desk& w) {
                 // With the group gone, C is still active but belongs to none, so there is nothing
                 // for the command to delete.
                 w.project().delete_group(w.g);
                 w.window->commands.run(QStringLiteral("delete_active_group"));
             },
             "Select a group first", [](Desk&) { return true; }},
            {"delete with a group row and layer rows selected deletes only the groups",
             [](Desk& w) {
                 const QString other = w.project().create_group(QStringLiteral("Other"));
                 // The new group needs its row before select() can find it. It has no members, yet
                 // it is listed and counted in the "2 groups" of the status.
                 w.family()._sync_layers();
                 w.select({group_row(w.g), group_row(other), layer_row(w.a)});
                 w.window->commands.run(QStringLiteral("delete_layer"));
             },
             "Removed 2 groups; member layers were preserved",
             [](Desk& w) { return w.project().scene().layers().size() == 3; }},
            {"delete every layer",
             [](Desk& w) {
                 // A project is never left without layers by this command: all three go, the
                 // status counts three, and one new Drawing 1 takes their place.
                 w.select({layer_row(w.a), layer_row(w.b), layer_row(w.c)});
                 w.window->commands.run(QStringLiteral("delete_layer"));
             },
             "Deleted 3 layers",
             [](Desk& w) {
                 return w.project().scene().layers().size() == 1
                     && w.project().scene().layers().front().name == u"Drawing 1";
             }},
            {"duplicate selects the copies",
             [](Desk& w) {
                 w.select({layer_row(w.a), layer_row(w.b)});
                 w.window->commands.run(QStringLiteral("duplicate_layer"));
             },
             "Duplicated 2 layers with complete layer animation",
             [](Desk& w) {
                 // The selection moves to the two copies, so a following command acts on them and
                 // not on A and B. The stack grows from 3 to 5 layers.
                 const QStringList selected = selected_layer_ids(w.list(), w.project().scene(), false);
                 return selected.size() == 2 && !selected.contains(w.a) && !selected.contains(w.b)
                     && w.project().scene().layers().size() == 5;
             }},
            {"rasterize a raster layer",
             [](Desk& w) { w.window->commands.run(QStringLiteral("rasterize_text_layer")); },
             "Select an unlocked text layer to rasterize", [](Desk&) { return true; }},
            {"rasterize a text layer",
             [](Desk& w) {
                 // Added through the project, so it becomes the active layer that the command acts
                 // on. The label check at the end also shows that the command brought the list up
                 // to date by itself.
                 w.project().add_text_layer(QPointF(10, 10));
                 w.window->commands.run(QStringLiteral("rasterize_text_layer"));
             },
             "Text layer rasterized at the current frame",
             [](Desk& w) {
                 const Layer& top = w.project().scene().layers().back();
                 return top.is_raster() && top.name == u"Rasterized Text 1" && w.labels().front() == u"Rasterized Text 1";
             }},
            {"alpha lock",
             [](Desk& w) {
                 w.project().set_active_layer(w.a);
                 // The panel has to show A before its check box is clicked. The click then reaches
                 // A, and the flag appears in front of the name in the bottom row.
                 w.family()._sync_layers();
                 w.window->properties->alpha_lock_check->click();
             },
             "Alpha Lock enabled",
             [](Desk& w) { return w.layer(w.a).alpha_locked && w.labels().back() == QStringLiteral("[\u03B1] A"); }},
        };
        for (const Case& test : cases) {
            // A fresh window per case keeps groups, selections and recorded questions from leaking
            // into the next. QVERIFY2 returns from the function on failure, so the cases after a
            // failed one do not run.
            Desk w;
            // A known message set before the command makes silence testable, because the status
            // bar would otherwise hold whatever the setup left there.
            w.window->_status(QStringLiteral("marker"));
            test.act(w);
            QVERIFY2(status_of(*w.window) == QLatin1String(test.status),
                     qPrintable(QString::fromLatin1(test.name) + QStringLiteral(": ") + status_of(*w.window)));
            QVERIFY2(test.holds(w), test.name);
        }
    }

    // Two groups given one name: the older one is the target, by id.
    void same_named_groups()
    {
        Desk w;
        const QString newer = w.project().create_group(QStringLiteral("Other"));
        w.project().edit_group(newer, [](LayerGroup& group) { group.name = QStringLiteral("G"); });
        w.select({layer_row(w.a)});
        // The dialog hands back only a text, and both groups match it. Comparing A's group with
        // the id of the older one shows which match was taken; comparing names could not.
        w.item_answer = QStringLiteral("G");
        w.family()._assign_active_to_group();
        QCOMPARE(w.asked, QStringList{QStringLiteral("Move Selected Layers to Group|G,G")});
        QCOMPARE(w.layer(w.a).group_id, w.g);
    }

    void layer_limit_is_told()
    {
        Desk w;
        // Filled through the project, not through the command, so no dialog or status appears
        // until the limit has been reached.
        while (w.project().scene().layers().size() < std::size_t(MAX_LAYER_COUNT))
            w.project().add_layer();
        w.window->_status(QStringLiteral("marker"));
        // Kept to prove that a refused text layer does not switch the canvas to the text tool, as
        // a successful one does.
        const QString mode = w.window->canvas->tool_mode();
        for (const char* command : {"add_layer", "add_text_layer"}) {
            // Cleared per command, so that the comparison below sees one message from this command
            // alone.
            w.asked.clear();
            w.window->commands.run(QString::fromLatin1(command));
            QCOMPARE(w.asked, QStringList{QStringLiteral("Layer Limit|A project holds at most 256 layers.")});
            QCOMPARE(status_of(*w.window), QStringLiteral("marker"));
        }
        QCOMPARE(w.window->canvas->tool_mode(), mode);
        QCOMPARE(w.project().scene().layers().size(), std::size_t(MAX_LAYER_COUNT));
    }

    // Rename and visibility read the name from the editor, never from the label.
    void names_stay_whole()
    {
        Desk w;
        // Both names contain brackets that look like the flags shown in labels. Parsing the label
        // would cut "[A]" or "[WIP]" from the name, and the lock on C adds a real "[L]" beside
        // them.
        w.project().edit_group(w.g, [](LayerGroup& group) { group.name = QStringLiteral("Group [A]"); });
        w.project().edit_layer(w.c, [](Layer& l) {
            l.name = QStringLiteral("[WIP] Hero");
            l.locked = true;
        });
        w.family()._sync_layers();
        // Unchecking a row changes the item, which hides the group or layer. The handler must take
        // only the visibility from it and leave the name as it is.
        w.list().item(w.row_of(group_row(w.g)))->setCheckState(Qt::Unchecked);
        w.list().item(w.row_of(layer_row(w.c)))->setCheckState(Qt::Unchecked);
        QCOMPARE(w.project().scene().group(w.g)->name, QStringLiteral("Group [A]"));
        QVERIFY(!w.project().scene().group(w.g)->visible);
        QCOMPARE(w.layer(w.c).name, QStringLiteral("[WIP] Hero"));
        QVERIFY(!w.layer(w.c).visible);
        QVERIFY(w.project().scene().modified);

        // The rebuild waits for the next turn of the event loop.
        QCOMPARE(w.list().item(w.row_of(layer_row(w.c)))->data(ROW_NAME_ROLE).toString(), QStringLiteral("[WIP] Hero"));
        // Row 0 is the group header and row 1 is C. Four spaces mark a group member, then comes
        // the lock flag, then the name with its own brackets. QTRY_COMPARE runs the event loop
        // until the rebuild has happened.
        QTRY_COMPARE(w.labels().at(1), QStringLiteral("    [L] [WIP] Hero"));

        // An edit gives the bare name; an emptied one keeps the old name.
        w.list().item(w.row_of(layer_row(w.c)))->setData(ROW_EDITED_NAME_ROLE, QStringLiteral("  New title "));
        QCOMPARE(w.layer(w.c).name, QStringLiteral("New title"));
        // Waits for the rebuilt row, which no longer carries an edited name. The next edit then
        // starts from a clean item and cannot be mixed up with the first.
        QTRY_VERIFY(!w.list().item(w.row_of(layer_row(w.c)))->data(ROW_EDITED_NAME_ROLE).isValid());
        w.list().item(w.row_of(layer_row(w.c)))->setData(ROW_EDITED_NAME_ROLE, QString());
        QCOMPARE(w.layer(w.c).name, QStringLiteral("New title"));
    }

    void a_refused_drop_shows_the_project_again()
    {
        Desk w;
        // Collapsing hides the rows of B and C but keeps the layers in the project, and it also
        // makes G the selected group.
        w.family()._toggle_group_collapsed(w.g);
        QCOMPARE(w.labels(), (QStringList{QStringLiteral("\u25B8 G"), QStringLiteral("A")}));
        QCOMPARE(w.family().selected_group_id, w.g);
        QVERIFY(w.project().scene().group(w.g)->collapsed);
        // The user dragged A above the header; the list names only A and is refused.
        delete w.list().takeItem(1);
        // takeItem gives the row to the caller, hence the delete above. The signal names one of
        // three layers, so accepting it would lose track of the hidden B and C. The list is
        // rebuilt from the project, and A's row returns.
        Q_EMIT w.list().order_changed({w.a});
        QCOMPARE(w.labels(), (QStringList{QStringLiteral("\u25B8 G"), QStringLiteral("A")}));
        QCOMPARE(w.project().scene().layers().front().id, w.a);
        // An accepted one is taken.
        w.family()._toggle_group_collapsed(w.g);
        // The signal lists ids from the top row down, while the scene stores layers from the
        // bottom up. A is first here and so ends at the back of the scene's layers. The group is
        // opened first, so that B and C are listed too.
        Q_EMIT w.list().order_changed({w.a, w.c, w.b});
        QCOMPARE(w.project().scene().layers().back().id, w.a);
    }

    void selecting_rows()
    {
        Desk w;
        w.list().setCurrentRow(w.row_of(group_row(w.g)));
        QCOMPARE(w.family().selected_group_id, w.g);
        // Selecting a header still leaves a layer active, the topmost member of the group; the
        // selected and active group ids tell that the group is meant.
        QCOMPARE(w.project().scene().active_layer_id(), w.c);
        QCOMPARE(w.project().scene().active_group_id(), w.g);
        // Blend mode and alpha lock are not offered for a group, so their controls are disabled
        // while its header is current.
        QVERIFY(!w.window->properties->blend_combo->isEnabled());
        QVERIFY(!w.window->properties->alpha_lock_check->isEnabled());
        // Opacity and lock act on the group; the lock shows as its flag.
        w.window->properties->opacity_slider->setValue(40);
        // The slider works in percent and the project stores a fraction: 40 becomes 0.4. The value
        // goes to the group, not to the active layer C.
        QCOMPARE(w.project().scene().group(w.g)->opacity, 0.4);
        w.window->properties->lock_check->click();
        QVERIFY(w.project().scene().group(w.g)->locked);
        QVERIFY(!w.layer(w.c).locked);
        // A group's lock flag follows its name, while a layer's flags stand before it.
        QCOMPARE(w.labels().front(), QStringLiteral("\u25BE G  [L]"));

        w.list().setCurrentRow(w.row_of(layer_row(w.a)));
        QVERIFY(w.family().selected_group_id.isEmpty());
        QCOMPARE(w.project().scene().active_layer_id(), w.a);
        QVERIFY(w.project().scene().active_group_id().isEmpty());
        QVERIFY(w.window->properties->blend_combo->isEnabled());
        // The box was checked for the group a moment ago. Unchecked now, it shows that the panel
        // was loaded again from A.
        QVERIFY(!w.window->properties->lock_check->isChecked());
        w.window->properties->blend_combo->setCurrentText(QStringLiteral("Multiply"));
        QCOMPARE(w.layer(w.a).blend_mode, QStringLiteral("Multiply"));
        // Moving the active layer up jumps over the whole group.
        w.window->commands.run(QStringLiteral("move_layer_up"));
        // A starts below B and C. One step takes the order from A, B, C to B, C, A, because
        // stopping between B and C would split the group.
        QCOMPARE(w.project().scene().layers().back().id, w.a);
        QCOMPARE(w.labels().front(), QStringLiteral("A"));
    }

    void filter_strength_waits_for_the_preview()
    {
        Desk w;
        LayerCommands& f = w.family();
        QSlider* slider = w.window->properties->filter_strength;
        const int revision = w.layer(w.c).revision;
        // Thirty steps imitate a drag. The strength is stored at once, so 80 gives 0.8, while the
        // preview stays pending on a timer that the test gives no chance to fire.
        for (int value = 51; value <= 80; ++value)
            slider->setValue(value);
        QCOMPARE(w.layer(w.c).filter_strength, 0.8);
        QCOMPARE(f._pending_filter_layer_id, w.c);
        QVERIFY(f._layer_filter_timer->isActive());
        const int stepped = w.layer(w.c).revision;
        QVERIFY(stepped > revision);
        // An export's preparation finishes the preview at once.
        w.window->exporter->_prepare_export_state();
        QVERIFY(f._pending_filter_layer_id.isEmpty());
        // Finishing the preview adds exactly one revision, whatever the number of slider steps. It
        // also clears the pending layer, so the second flush below finds nothing to do and the
        // revision stays put.
        QCOMPARE(w.layer(w.c).revision, stepped + 1);
        f._flush_layer_filter_preview();
        QCOMPARE(w.layer(w.c).revision, stepped + 1);
    }

    void filter_colour()
    {
        Desk w;
        w.color_answer = QColor(QStringLiteral("#12ab9f"));
        w.window->properties->filter_color_button->click();
        QCOMPARE(w.asked, QStringList{QStringLiteral("Layer Filter Color")});
        // The colour is stored in upper case, although it was given in lower case.
        QCOMPARE(w.layer(w.c).filter_color, QStringLiteral("#12AB9F"));
        // An invalid colour means that the dialog was cancelled, and the stored one must survive
        // it.
        w.color_answer = QColor();
        w.window->properties->filter_color_button->click();
        QCOMPARE(w.layer(w.c).filter_color, QStringLiteral("#12AB9F"));
    }

    void text_style_is_one_record()
    {
        Desk w;
        w.project().add_text_layer(QPointF(10, 10));
        const QString text = w.project().scene().active_layer_id();
        // The panel must show the new text layer before its values are read; otherwise the style
        // would describe something else and more than the font size could change.
        w.family()._sync_layers();
        HistoryController& history = *w.window->families.find<HistoryController>();
        QVariantMap style = w.window->properties->text_style_values();
        style[QStringLiteral("font_size")] = 40.0;
        // Called directly, so the rules for locked and raster layers are tested in the handler
        // itself and do not depend on disabled controls.
        w.family()._text_style_changed(style);
        QCOMPARE(w.layer(text).text_data.font_size, 40.0);
        // One record in total also shows that adding the text layer through the project pushed
        // none.
        QCOMPARE(history.undo_stack.size(), std::size_t(1));
        QVERIFY(history.undo_stack.back().command.holds<TextUndoCommand>());
        QVERIFY(w.family()._thumbnail_timer->isActive());
        // The same values again change nothing and push nothing.
        w.family()._text_style_changed(style);
        QCOMPARE(history.undo_stack.size(), std::size_t(1));
        // Takes the size from 40 back to 72 and empties the undo stack. The refused calls below
        // must leave it empty.
        history.undo();
        QCOMPARE(w.layer(text).text_data.font_size, 72.0);
        // A locked text layer or a raster layer takes no style.
        w.project().edit_layer(text, [](Layer& l) { l.locked = true; });
        w.family()._text_style_changed(style);
        w.project().set_active_layer(w.a);
        w.family()._text_style_changed(style);
        QCOMPARE(w.layer(text).text_data.font_size, 72.0);
        QCOMPARE(history.undo_stack.size(), std::size_t(0));
    }

    void deferred_rebuild_waits_for_the_user()
    {
        Desk w;
        LayerCommands& f = w.family();
        // Only the flag is set, so the deferral can be tested without frames advancing.
        w.window->playback->playing = true;
        const int before = w.list().count();
        w.project().add_layer();
        QVERIFY(f._thumbnail_timer->isActive());
        f._sync_layers_deferred();
        // During playback the list keeps its old rows and the timer is left running, so the
        // rebuild is put off, not dropped. Once playback has ended, the same call adds the missing
        // row at once.
        QCOMPARE(w.list().count(), before);
        QCOMPARE(f._thumbnail_timer->interval(), 180);
        QVERIFY(f._thumbnail_timer->isActive());
        w.window->playback->playing = false;
        f._sync_layers_deferred();
        QCOMPARE(w.list().count(), before + 1);
        // QTimer::start() without an argument reuses the stored interval, so this shows that the
        // immediate rebuild did not change it.
        f._thumbnail_timer->start();
        QCOMPARE(f._thumbnail_timer->interval(), 180);
        // The end of a scrub redraws what the scrub passed over.
        f._thumbnail_timer->stop();
        Q_EMIT w.window->timeline_widget->scrub_finished();
        QVERIFY(f._thumbnail_timer->isActive());
    }

    // A reopened project starts its revisions again: nothing of the old one's thumbnails stays.
    void replacement_empties_the_cache()
    {
        Desk w;
        LayerCommands& f = w.family();
        // A planted entry for a layer that no project holds. Only emptying the cache on
        // replacement removes it, as no layer would ever replace it.
        f._layer_thumbnail_cache.insert({.layer_id = QStringLiteral("old")}, QIcon(), QStringLiteral("normal"));
        f.selected_group_id = w.g;
        // Must exceed 1, or finding one entry after the replacement would not prove that anything
        // was dropped. The one left belongs to the new project's single layer.
        const std::size_t before = f._layer_thumbnail_cache.size();
        w.window->session->replace(std::make_unique<RasterProject>(320, 200));
        QVERIFY(f.selected_group_id.isEmpty());
        QCOMPARE(f._layer_thumbnail_cache.size(), std::size_t(1));
        QVERIFY(before > 1);
        QCOMPARE(w.labels(), QStringList{QStringLiteral("Drawing 1")});
    }

    // The list's own keys beat the window's shortcuts while it has the focus.
    void list_keys_beat_window_shortcuts()
    {
        Desk w;
        QVERIFY(show_active(*w.window));
        // The list can take the keyboard focus only while its page is showing, and the keys below
        // must reach it with the window active.
        w.window->properties->tabs->setCurrentWidget(w.window->properties->layers_page);
        w.project().set_current_frame(5);
        w.list().setFocus();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w.list().setCurrentRow(w.row_of(group_row(w.g)));
        QTest::keyClick(&w.list(), Qt::Key_Left);
        QVERIFY(w.project().scene().group(w.g)->collapsed);
        QTest::keyClick(&w.list(), Qt::Key_Right);
        QVERIFY(!w.project().scene().group(w.g)->collapsed);
        QCOMPARE(w.project().scene().current_frame(), 5);
        // Sets the current row as well as the selection, so the key acts on A under either
        // reading. Left and Right above acted on the group header, folding and unfolding it.
        w.list().setCurrentRow(w.row_of(layer_row(w.a)));
        w.select({layer_row(w.a)});
        QTest::keyClick(&w.list(), Qt::Key_Delete);
        // Asks the scene and not Desk::layer, which would dereference the null returned for a
        // deleted layer.
        QVERIFY(!w.project().scene().layer(w.a));
        QCOMPARE(status_of(*w.window), QStringLiteral("Deleted 1 layer"));
    }
};

// Builds a QApplication because the tests create widgets. The class with Q_OBJECT is defined in
// this source file, so its generated moc code is included below, after the definition it needs.
MORVANE_TEST_MAIN_WITH(QApplication, TestLayerCommands)
#include "test_layer_commands.moc"
