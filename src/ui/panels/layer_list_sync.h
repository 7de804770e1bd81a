#pragma once

// How the layer list is rebuilt from the project: its labels, the rows top of the stack first
// (group headers before their topmost member, collapsed members hidden, empty groups last), the
// current row and the selection kept, and what the commands read back from the rows.

#include <functional>

#include <QIcon>
#include <QString>
#include <QStringList>

class QListWidget;

namespace morvane {

class SceneModel;
struct Layer;
struct LayerGroup;

// "▸ Name" or "▾ Name", then "  [L]" for a locked group with members or "  [Empty]" for one
// without.
QString group_row_label(const LayerGroup& group, bool has_members);
// Four spaces for a grouped layer, then "[L R α T] " with the flags it has, then the name.
QString layer_row_label(const Layer& layer);

// Throws every row away and builds them again with the list's signals blocked; `thumbnail` draws
// the icon of each shown layer row.
void rebuild_layer_rows(QListWidget& list, const SceneModel& scene, const QString& selected_group_id,
                        const std::function<QIcon(const Layer&)>& thumbnail);

// The existing layers of the selected rows in row order; none selected gives the active layer
// when `fallback_active`.
QStringList selected_layer_ids(const QListWidget& list, const SceneModel& scene, bool fallback_active = true);
// The existing groups of the selected group rows in row order.
QStringList selected_group_ids(const QListWidget& list, const SceneModel& scene);

} // namespace morvane
