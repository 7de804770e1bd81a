/*
 * Turns the scene's layers and groups into rows of a QListWidget and reads the user's selection
 * back as ids. A row carries its identity as item data, prefixed "group:" or "layer:", so nothing
 * depends on row numbers or label text surviving a rebuild. The rebuild saves the selected layer
 * ids, clears and refills the list with signals blocked, then picks the current row and reselects
 * by id. Ids read from rows are checked against the scene, because the rows can be older than the
 * project.
 */
#include "ui/panels/layer_list_sync.h"

#include <algorithm>
#include <set>

#include <QListWidget>
#include <QSignalBlocker>

#include "core/project/scene_model.h"
#include "ui/panels/layer_list_widget.h"

namespace morvane {

namespace {

// Without ItemIsDragEnabled, which layer_row adds, Qt starts no drag from a group header.
// ItemIsDropEnabled is absent from both kinds of row.
constexpr Qt::ItemFlags GROUP_ROW_FLAGS =
    Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEditable;

// Appends at the end, so the caller finds the new row at count() - 1, and the list takes
// ownership. The plain name is stored beside the decorated label so it can be read without the
// arrow and marks.
QListWidgetItem* group_row(QListWidget& list, const LayerGroup& group, bool has_members)
{
    auto* item = new QListWidgetItem(group_row_label(group, has_members));
    item->setData(ROW_ID_ROLE, QStringLiteral("group:") + group.id);
    item->setData(ROW_NAME_ROLE, group.name);
    item->setData(ROW_COLLAPSED_ROLE, group.collapsed);
    item->setFlags(GROUP_ROW_FLAGS);
    item->setCheckState(group.visible ? Qt::Checked : Qt::Unchecked);
    QFont font = list.font();
    font.setBold(true);
    item->setFont(font);
    item->setToolTip(QStringLiteral("Click the arrow to open or close this group"));
    list.addItem(item);
    return item;
}

QListWidgetItem* layer_row(QListWidget& list, const Layer& layer, const QIcon& icon)
{
    auto* item = new QListWidgetItem(icon, layer_row_label(layer));
    item->setData(ROW_ID_ROLE, QStringLiteral("layer:") + layer.id);
    item->setData(ROW_NAME_ROLE, layer.name);
    item->setFlags(GROUP_ROW_FLAGS | Qt::ItemIsDragEnabled);
    item->setCheckState(layer.visible ? Qt::Checked : Qt::Unchecked);
    list.addItem(item);
    return item;
}

} // namespace

QString group_row_label(const LayerGroup& group, bool has_members)
{
    // A collapsed, locked group "Ink" with members gives "▸ Ink  [L]". Without members it gives "▸
    // Ink  [Empty]", as the lock mark is left out for an empty group.
    QString label = (group.collapsed ? QStringLiteral("\u25B8 ") : QStringLiteral("\u25BE ")) + group.name;
    if (!has_members)
        label += QStringLiteral("  [Empty]");
    else if (group.locked)
        label += QStringLiteral("  [L]");
    return label;
}

QString layer_row_label(const Layer& layer)
{
    // A locked text layer "Title" inside a group becomes "    [L T] Title"; with no flags the
    // brackets are left out too.
    QStringList flags;
    if (layer.locked)
        flags.append(QStringLiteral("L"));
    if (layer.reference)
        flags.append(QStringLiteral("R"));
    if (layer.alpha_locked)
        flags.append(QStringLiteral("\u03B1"));
    if (layer.is_text())
        flags.append(QStringLiteral("T"));
    QString label = layer.group_id.isEmpty() ? QString() : QStringLiteral("    ");
    if (!flags.isEmpty())
        label += QLatin1Char('[') + flags.join(QLatin1Char(' ')) + QStringLiteral("] ");
    return label + layer.name;
}

void rebuild_layer_rows(QListWidget& list, const SceneModel& scene, const QString& selected_group_id,
                        const std::function<QIcon(const Layer&)>& thumbnail)
{
    // Has to come before clear(), which destroys the items. Passing false keeps the active layer
    // from being reselected when no layer row was selected.
    const QStringList kept = selected_layer_ids(list, scene, false);
    // Lasts until the function returns, so restoring the current row and the selection is as
    // silent as the refill.
    const QSignalBlocker blocker(&list);
    list.clear();

    const LayerGroup* selected_group = selected_group_id.isEmpty() ? nullptr : scene.group(selected_group_id);
    const Layer& active = scene.active_layer();
    int current = -1;
    std::set<QString> headed;
    const std::vector<Layer>& layers = scene.layers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const Layer& layer = *it;
        const LayerGroup* group = layer.group_id.isEmpty() ? nullptr : scene.group(layer.group_id);
        // insert() succeeds only the first time, so a group gets one header even if its members
        // are not adjacent. With A (in G), B, C (in G) stored bottom to top, the rows are G, C, B,
        // A.
        if (group && headed.insert(group->id).second) {
            group_row(list, *group, true);
            // A collapsed group stands for its members; the selected group's row always wins.
            if (group == selected_group || (group->collapsed && active.group_id == group->id))
                current = list.count() - 1;
        }
        // Comes after the header is added, so a collapsed group still shows; its hidden members
        // never ask for a thumbnail.
        if (group && group->collapsed)
            continue;
        layer_row(list, layer, thumbnail(layer));
        if (!selected_group && layer.id == active.id)
            current = list.count() - 1;
    }
    // Groups not headed above have no layers. The selected one is recognised by address, which
    // relies on scene.group() pointing into this same vector.
    const std::vector<LayerGroup>& groups = scene.groups();
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (headed.count(it->id))
            continue;
        group_row(list, *it, false);
        if (&*it == selected_group)
            current = list.count() - 1;
    }

    if (list.count() == 0)
        return;
    // Falls back to the top row if nothing matched. Done before the reselection below, since
    // setting the current row may itself change the selection.
    list.setCurrentRow(current < 0 ? 0 : current);
    for (int row = 0; row < list.count(); ++row) {
        const RowRef ref = row_ref(list.item(row));
        if (ref.kind == RowKind::Layer && kept.contains(ref.id))
            list.item(row)->setSelected(true);
    }
}

// Walks the rows instead of asking for selectedItems(), which promises no order. The result can be
// empty even with `fallback_active`, if the active id names no existing layer.
QStringList selected_layer_ids(const QListWidget& list, const SceneModel& scene, bool fallback_active)
{
    QStringList ids;
    for (int row = 0; row < list.count(); ++row) {
        const QListWidgetItem* item = list.item(row);
        const RowRef ref = row_ref(item);
        if (item->isSelected() && ref.kind == RowKind::Layer && scene.layer(ref.id) && !ids.contains(ref.id))
            ids.append(ref.id);
    }
    if (ids.isEmpty() && fallback_active) {
        const QString active = scene.active_layer_id();
        if (scene.layer(active))
            ids.append(active);
    }
    return ids;
}

// Has no fallback: an empty result means that no existing group is selected.
QStringList selected_group_ids(const QListWidget& list, const SceneModel& scene)
{
    QStringList ids;
    for (int row = 0; row < list.count(); ++row) {
        const QListWidgetItem* item = list.item(row);
        const RowRef ref = row_ref(item);
        if (item->isSelected() && ref.kind == RowKind::Group && scene.group(ref.id) && !ids.contains(ref.id))
            ids.append(ref.id);
    }
    return ids;
}

} // namespace morvane
